#pragma once
// The parameter ids a VST3 host sees.
//
// Hosts keep ids 0x80000000 and above for themselves, so every id the wrapper
// shows lies below that: the plug-in's own parameters keep their CLAP ids
// where they can (projects recorded with the plug-in keep their automation),
// an id with the top bit set is shown with that bit cleared, and the hidden
// MIDI controller parameters sit in a block of their own under the limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quelvor::vst3 {

inline constexpr std::uint32_t k_host_ids_from = 0x80000000u;

// Hidden parameters that carry MIDI controllers, channel pressure and pitch
// bend from hosts that map them through IMidiMapping: one per controller
// number (0-127, after touch, pitch bend) and channel.
inline constexpr std::uint32_t k_midi_controllers = 130;
inline constexpr std::uint32_t k_midi_channels = 16;
inline constexpr std::uint32_t k_midi_param_base = 0x7FFFF000u;
inline constexpr std::uint32_t k_midi_param_end = k_midi_param_base + k_midi_controllers * k_midi_channels;
static_assert(k_midi_param_end <= k_host_ids_from);

inline bool is_midi_param(std::uint32_t id) { return id >= k_midi_param_base && id < k_midi_param_end; }
inline std::uint32_t midi_param_id(std::uint32_t channel, std::uint32_t controller) {
    return k_midi_param_base + channel * k_midi_controllers + controller;
}

// The id shown for one CLAP parameter id.
inline std::uint32_t shown_param_id(std::uint32_t clap_id) { return clap_id & ~k_host_ids_from; }

struct ShownIds {
    std::vector<std::uint32_t> ids;    // one per CLAP id, in order
    std::size_t collision = npos;      // the first parameter whose shown id is taken, or npos
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// The shown ids of a plug-in's parameter list. A shown id that repeats an
// earlier one or falls in the MIDI block is a collision.
ShownIds map_param_ids(std::span<const std::uint32_t> clap_ids);

}  // namespace quelvor::vst3
