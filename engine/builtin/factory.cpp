// The one place that maps built-in ids to their constructors.
#include "builtin/builtin.h"
#include "dsp/pelk/engine.h"
#include "dsp/pravolt/pravolt_engine.h"
#include "dsp/vasp/engine.h"

#include <array>

#include "dsp/amp/amp.h"
#include "dsp/bassenh/bassenh.h"
#include "dsp/bexlow/bexlow.h"
#include "dsp/drums/drums.h"
#include "dsp/eq/eq.h"
#include "dsp/retro/retro.h"
#include "dsp/saturator/saturator.h"
#include "dsp/synth/synth.h"
#include "dsp/tubeeq/tubeeq.h"
#include "dsp/buscomp/buscomp.h"
#include "dsp/chorus/chorus.h"
#include "dsp/click/click.h"
#include "dsp/clipper/clipper.h"
#include "dsp/compressor/compressor.h"
#include "dsp/deesser/deesser.h"
#include "dsp/echo/echo.h"
#include "dsp/fet/fet.h"
#include "dsp/fenlowe/fenlowe.h"
#include "dsp/flanger/flanger.h"
#include "dsp/gate/gate.h"
#include "dsp/gurnick/sampler.h"
#include "dsp/sampled/player.h"
#include "dsp/halftime/halftime.h"
#include "dsp/hendrove/hendrove.h"
#include "dsp/imager/imager.h"
#include "dsp/limiter/limiter.h"
#include "dsp/lurra/lurra.h"
#include "dsp/mireth/mireth.h"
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
#include "dsp/vasp/fx/fx_unit_builtin.h"
#include "dsp/voice/voice.h"
#include "dsp/vintrel/processor.h"

namespace quelvor {

namespace {

using Constructor = BuiltinPtr (*)();

// One id and the function that builds its processor. The rows hold plain function pointers, so a
// lambda without captures can stand in where a constructor takes an argument ("ott") or its result
// goes through another call ("reverb"). Two ids may share a constructor, as "pelk" and "thessow"
// do. The table's size is written out and must change with its rows: one row too many fails to
// compile, while one too few leaves a default row with an empty id and a null constructor.
struct FactoryRow {
    std::string_view id;
    Constructor make;  // null while the built-in is not part of the build
};

// Every accepted id, compared byte for byte; the former id "quenrick" builds
// the analog synth.
constexpr std::array<FactoryRow, 54> k_rows = {{
    {"eq", new_eq},
    {"compressor", new_compressor},
    {"gate", new_gate},
    {"deesser", new_deesser},
    {"saturator", new_saturator},
    {"limiter", new_limiter},
    {"delay", new_delay},
    {"reverb", [] { return box_reverb(new_reverb()); }},
    {"amp", new_amp},
    {"hendrove", hendrove::new_hendrove},
    {"multiband", new_multiband},
    {"imager", new_imager},
    {"transient", new_transient},
    {"chorus", new_chorus},
    {"tune", new_tune},
    {"synth", new_synth},
    {"vasp", new_vasp_builtin},
    {"drums", new_drums},
    {"gurnick", new_gurnick},
    {"fenlowe", fenlowe::new_fenlowe},
    {"pelk", new_pelk},
    {"thessow", new_pelk},
    {"lurra", lurra::new_lurra},
    {"sampled", new_sampled},
    {"vintrel", new_vintrel_processor},
    {"click", new_click},
    {"fet", new_fet},
    {"opto", new_opto},
    {"buscomp", new_buscomp},
    {"clipper", new_clipper},
    {"utility", new_utility},
    {"mireth", mireth::new_mireth},
    {"tubeeq", new_tubeeq},
    {"retro", new_retro},
    {"bassenh", new_bassenh},
    {"voice", new_voice},
    {"resonance", new_resonance},
    {"rider", new_rider},
    {"halftime", new_halftime},
    {"orvando", new_orvando},
    {"pravolt", new_pravolt},
    {"vocoder", new_vocoder},
    {"phaser", new_phaser},
    {"flanger", [] { return box_flanger(new_flanger()); }},
    {"tremolo", new_tremolo},
    {"ott", [] { return new_fx_unit_builtin("ott"); }},
    {"pump", [] { return new_fx_unit_builtin("pump"); }},
    {"gater", [] { return new_fx_unit_builtin("gater"); }},
    {"shimmer", [] { return new_fx_unit_builtin("shimmer"); }},
    {"shifter", [] { return new_fx_unit_builtin("shifter"); }},
    {"autowah", [] { return new_fx_unit_builtin("autowah"); }},
    {"distortion", [] { return new_fx_unit_builtin("distortion"); }},
    {"bexlow", new_bexlow},
    {"quenrick", new_vintrel_processor},
}};

// Scans from the top, so the first of two equal ids would win. The match is exact: "EQ" does not
// find "eq". The result points into the constant table, so it stays valid and nobody frees it;
// null means the id has no row.
const FactoryRow* find_row(std::string_view id) {
    for (const FactoryRow& row : k_rows)
        if (row.id.size() == id.size() && row.id == id) return &row;
    return nullptr;
}

}  // namespace

BuiltinPtr create_builtin(std::string_view id) {
    const FactoryRow* row = find_row(id);
    // The row is tested before its constructor is read. Both cases return null here, and
    // builtin_is_pending tells them apart.
    if (row == nullptr || row->make == nullptr) return nullptr;
    // The caller owns the result through the unique_ptr.
    return row->make();
}

// True when the id has a row whose constructor is null. An id without a row gives false, and so
// does one that can be built, so false alone does not mean that create_builtin will succeed.
bool builtin_is_pending(std::string_view id) {
    const FactoryRow* row = find_row(id);
    return row != nullptr && row->make == nullptr;
}

}  // namespace quelvor
