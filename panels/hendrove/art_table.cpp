// The rig pictures and the brand mark, assembled into the program from data/hendrove/art.
#include <cstddef>
#include <string_view>

#include "hendrove/rig_art.h"
#include "services/embed_asm.h"

#ifndef QUELVOR_HENDROVE_ART
#error "QUELVOR_HENDROVE_ART names the folder of the rig pictures"
#endif

// Puts the bytes of one file into the program between two global labels and declares both labels
// to C++. The end label comes straight after the last byte of the file, and the zero byte behind
// it belongs to no picture. The C linkage keeps the C++ names unmangled so that they match the
// labels. sym becomes part of those labels, so it must be an identifier used only once.
#define HV_INCBIN(sym, file)                                                                   \
    asm(QV_EMBED_SECTION ".globl hv_art_" #sym "_b\n" QV_EMBED_HIDDEN("hv_art_" #sym "_b")       \
        ".globl hv_art_" #sym "_e\n" QV_EMBED_HIDDEN("hv_art_" #sym "_e")                       \
        ".balign 16\nhv_art_" #sym "_b:\n.incbin \"" QUELVOR_HENDROVE_ART "/" file              \
        "\"\nhv_art_" #sym "_e:\n.byte 0\n" QV_EMBED_END);                                    \
    extern "C" const char hv_art_##sym##_b[];                                                   \
    extern "C" const char hv_art_##sym##_e[];

// A picture needs a line here and a row in k_art. A row without its line does not compile, while a
// line without a row embeds bytes that the table does not list, as is the case for the mark.
HV_INCBIN(amp_bass_clean, "amp_bass_clean.webp")
HV_INCBIN(amp_bass_driven, "amp_bass_driven.webp")
HV_INCBIN(amp_bass_grit, "amp_bass_grit.webp")
HV_INCBIN(amp_cap, "amp_cap.webp")
HV_INCBIN(amp_clean, "amp_clean.webp")
HV_INCBIN(amp_crunch, "amp_crunch.webp")
HV_INCBIN(amp_edge, "amp_edge.webp")
HV_INCBIN(amp_fuzzamp, "amp_fuzzamp.webp")
HV_INCBIN(amp_high_gain, "amp_high_gain.webp")
HV_INCBIN(cab_b410, "cab_b410.webp")
HV_INCBIN(cab_b810, "cab_b810.webp")
HV_INCBIN(cab_c112, "cab_c112.webp")
HV_INCBIN(cab_c212, "cab_c212.webp")
HV_INCBIN(cab_c412, "cab_c412.webp")
HV_INCBIN(cab_ccap, "cab_ccap.webp")
HV_INCBIN(knob_black, "knob_black.webp")
HV_INCBIN(knob_chrome, "knob_chrome.webp")
HV_INCBIN(pedal_chorus, "pedal_chorus.webp")
HV_INCBIN(pedal_comp, "pedal_comp.webp")
HV_INCBIN(pedal_drive, "pedal_drive.webp")
HV_INCBIN(pedal_flanger, "pedal_flanger.webp")
HV_INCBIN(pedal_fuzz, "pedal_fuzz.webp")
HV_INCBIN(pedal_gate, "pedal_gate.webp")
HV_INCBIN(pedal_phaser, "pedal_phaser.webp")
HV_INCBIN(pedal_trem, "pedal_trem.webp")
HV_INCBIN(rack_delay, "rack_delay.webp")
HV_INCBIN(rack_eq, "rack_eq.webp")
HV_INCBIN(rack_reverb, "rack_reverb.webp")
HV_INCBIN(stage, "stage.webp")
HV_INCBIN(tex_alu, "tex_alu.webp")
HV_INCBIN(tex_tolex, "tex_tolex.webp")
HV_INCBIN(mark, "mark.png")

namespace quelvor::panel {

namespace {
// The length is the distance between the labels, so a file of 1000 bytes gives a view of 1000 and
// the closing zero is not counted. Nothing is copied.
#define HV_BYTES(sym) std::string_view(hv_art_##sym##_b, static_cast<std::size_t>(hv_art_##sym##_e - hv_art_##sym##_b))
// The text name and the symbol of a row are written separately, and the compiler does not check
// that they agree. The label distances are not constant expressions, so the table may be filled at
// program start; static initialisers in other files must not rely on it.
const ArtEntry k_art[] = {
    {"amp_bass_clean", HV_BYTES(amp_bass_clean)},
    {"amp_bass_driven", HV_BYTES(amp_bass_driven)},
    {"amp_bass_grit", HV_BYTES(amp_bass_grit)},
    {"amp_cap", HV_BYTES(amp_cap)},
    {"amp_clean", HV_BYTES(amp_clean)},
    {"amp_crunch", HV_BYTES(amp_crunch)},
    {"amp_edge", HV_BYTES(amp_edge)},
    {"amp_fuzzamp", HV_BYTES(amp_fuzzamp)},
    {"amp_high_gain", HV_BYTES(amp_high_gain)},
    {"cab_b410", HV_BYTES(cab_b410)},
    {"cab_b810", HV_BYTES(cab_b810)},
    {"cab_c112", HV_BYTES(cab_c112)},
    {"cab_c212", HV_BYTES(cab_c212)},
    {"cab_c412", HV_BYTES(cab_c412)},
    {"cab_ccap", HV_BYTES(cab_ccap)},
    {"knob_black", HV_BYTES(knob_black)},
    {"knob_chrome", HV_BYTES(knob_chrome)},
    {"pedal_chorus", HV_BYTES(pedal_chorus)},
    {"pedal_comp", HV_BYTES(pedal_comp)},
    {"pedal_drive", HV_BYTES(pedal_drive)},
    {"pedal_flanger", HV_BYTES(pedal_flanger)},
    {"pedal_fuzz", HV_BYTES(pedal_fuzz)},
    {"pedal_gate", HV_BYTES(pedal_gate)},
    {"pedal_phaser", HV_BYTES(pedal_phaser)},
    {"pedal_trem", HV_BYTES(pedal_trem)},
    {"rack_delay", HV_BYTES(rack_delay)},
    {"rack_eq", HV_BYTES(rack_eq)},
    {"rack_reverb", HV_BYTES(rack_reverb)},
    {"stage", HV_BYTES(stage)},
    {"tex_alu", HV_BYTES(tex_alu)},
    {"tex_tolex", HV_BYTES(tex_tolex)},
};
}  // namespace

std::span<const ArtEntry> hendrove_art_table() { return k_art; }
// Built from the labels on each call, so it does not depend on k_art.
std::string_view hendrove_mark_png() { return HV_BYTES(mark); }

}  // namespace quelvor::panel
