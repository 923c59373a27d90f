// The one place that maps built-in ids to their constructors.
#include "builtin/builtin.h"

#include <array>

#include "dsp/buscomp/buscomp.h"
#include "dsp/chorus/chorus.h"
#include "dsp/click/click.h"
#include "dsp/clipper/clipper.h"
#include "dsp/compressor/compressor.h"
#include "dsp/deesser/deesser.h"
#include "dsp/echo/echo.h"
#include "dsp/fet/fet.h"
#include "dsp/flanger/flanger.h"
#include "dsp/gate/gate.h"
#include "dsp/halftime/halftime.h"
#include "dsp/imager/imager.h"
#include "dsp/limiter/limiter.h"
#include "dsp/multiband/multiband.h"
#include "dsp/opto/opto.h"
#include "dsp/orvando/orvando.h"
#include "dsp/phaser/phaser.h"
#include "dsp/resonance/resonance.h"
#include "dsp/rider/rider.h"
#include "dsp/space/reverb.h"
#include "dsp/transient/transient.h"
#include "dsp/tremolo/tremolo.h"
#include "dsp/tune/tune.h"
#include "dsp/vocoder/vocoder.h"
#include "dsp/utility/utility.h"
#include "dsp/voice/voice.h"

namespace quelvor {

namespace {

using Constructor = BuiltinPtr (*)();

struct FactoryRow {
    std::string_view id;
    Constructor make;  // null while the built-in is not part of the build
};

// Every accepted id, compared byte for byte; the former id "quenrick" builds
// the analog synth.
constexpr std::array<FactoryRow, 54> k_rows = {{
    {"eq", nullptr},
    {"compressor", new_compressor},
    {"gate", new_gate},
    {"deesser", new_deesser},
    {"saturator", nullptr},
    {"limiter", new_limiter},
    {"delay", new_delay},
    {"reverb", [] { return box_reverb(new_reverb()); }},
    {"amp", nullptr},
    {"hendrove", nullptr},
    {"multiband", new_multiband},
    {"imager", new_imager},
    {"transient", new_transient},
    {"chorus", new_chorus},
    {"tune", new_tune},
    {"synth", nullptr},
    {"vasp", nullptr},
    {"drums", nullptr},
    {"gurnick", nullptr},
    {"fenlowe", nullptr},
    {"pelk", nullptr},
    {"thessow", nullptr},
    {"lurra", nullptr},
    {"sampled", nullptr},
    {"vintrel", nullptr},
    {"click", new_click},
    {"fet", new_fet},
    {"opto", new_opto},
    {"buscomp", new_buscomp},
    {"clipper", new_clipper},
    {"utility", new_utility},
    {"mireth", nullptr},
    {"tubeeq", nullptr},
    {"retro", nullptr},
    {"bassenh", nullptr},
    {"voice", new_voice},
    {"resonance", new_resonance},
    {"rider", new_rider},
    {"halftime", new_halftime},
    {"orvando", new_orvando},
    {"pravolt", nullptr},
    {"vocoder", new_vocoder},
    {"phaser", new_phaser},
    {"flanger", [] { return box_flanger(new_flanger()); }},
    {"tremolo", new_tremolo},
    {"ott", nullptr},
    {"pump", nullptr},
    {"gater", nullptr},
    {"shimmer", nullptr},
    {"shifter", nullptr},
    {"autowah", nullptr},
    {"distortion", nullptr},
    {"bexlow", nullptr},
    {"quenrick", nullptr},
}};

const FactoryRow* find_row(std::string_view id) {
    for (const FactoryRow& row : k_rows)
        if (row.id.size() == id.size() && row.id == id) return &row;
    return nullptr;
}

}  // namespace

BuiltinPtr create_builtin(std::string_view id) {
    const FactoryRow* row = find_row(id);
    if (row == nullptr || row->make == nullptr) return nullptr;
    return row->make();
}

bool builtin_is_pending(std::string_view id) {
    const FactoryRow* row = find_row(id);
    return row != nullptr && row->make == nullptr;
}

}  // namespace quelvor
