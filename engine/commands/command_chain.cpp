// The one table that says which handler owns which command. Rows are asked
// in this order; a built-in's issue fills its row's handler (and includes its
// header) and touches nothing else here.
#include <array>
#include <string_view>

#include "commands/bexlow/bexlow_set.h"
#include "commands/dispatch.h"
#include "commands/eq/eq_command.h"
#include "commands/fenlowe/fenlowe_cmd.h"
#include "commands/gurnick/gurnick_commands.h"
#include "commands/hendrove/hendrove_commands.h"
#include "commands/lurra/lurra_set.h"
#include "commands/mireth/mireth_cmd.h"
#include "commands/pelk/pelk_cmd.h"
#include "commands/sampled/recording_commands.h"
#include "commands/sampled/sampled_commands.h"
#include "commands/sound_favorites.h"
#include "commands/synth_preset_save.h"
#include "commands/vasp/synth_patch.h"
#include "commands/vintrel/vintrel_patch.h"
#include "pravolt_cmd/pravolt_cmd.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

// The chain rows hold spans into these arrays, so the arrays need static storage; a local array
// would leave its row dangling. The size is deduced, so a name added here widens the row's span by
// itself. dispatch_command never reads the names: the handler must recognise each one too, and a
// name may stand in one array only.
constexpr std::array gurnick_names = {"gurnick_mix"sv, "gurnick_kits"sv, "gurnick_pad_set"sv, "gurnick_mic_set"sv,
                                      "gurnick_kit_load"sv, "gurnick_kit_save"sv, "gurnick_pack_install"sv,
                                      "gurnick_sample_assign"sv};
// The row for these names is bound to no built-in, so its handler is asked under any built-in once
// the drum-kit row has declined.
constexpr std::array hendrove_names = {"hendrove_ab"sv,   "hendrove_set"sv,  "hendrove_rig"sv,
                                       "hendrove_rigs"sv, "hendrove_save"sv, "hendrove_load"sv};
// This row has an empty built-in as well, so dispatch filters nothing here. Any limit to one
// built-in has to be made inside the handler.
constexpr std::array pelk_names = {"pelk"sv, "pelk_slice"sv};
// Bound to "fenlowe": under another built-in dispatch skips the row without calling the handler,
// so "fenlowe_status" on "vasp" ends as not handled.
constexpr std::array fenlowe_names = {"fenlowe_status"sv, "fenlowe_land"sv,   "fenlowe_clear"sv, "fenlowe_split"sv,
                                      "fenlowe_record"sv, "fenlowe_cancel"sv, "fenlowe_save"sv};
constexpr std::array lurra_names = {"lurra_set"sv};
constexpr std::array pravolt_names = {"pravolt_describe"sv, "pravolt_set"sv};
constexpr std::array mireth_names = {"mireth_reference_add"sv, "mireth_reference_remove"sv};
// Patch and save are separate arrays because a row carries one handler. Both rows share step 8,
// and the two rows of step 9 are split the same way.
constexpr std::array synth_patch_names = {"synth_patch"sv};
constexpr std::array synth_save_names = {"synth_preset_save"sv};
constexpr std::array vintrel_patch_names = {"vintrel_patch"sv};
constexpr std::array vintrel_save_names = {"vintrel_preset_save"sv};
constexpr std::array bexlow_names = {"bexlow_set"sv};
constexpr std::array eq_names = {"eq_band_add"sv};
// Step 12 spans four rows and only this one is bound to "sampled". Under "vasp" a "sampled_load"
// is never offered to this row's handler, while "sampled_instruments" still reaches the listing
// handler.
constexpr std::array sampled_names = {"sampled_load"sv, "sampled_articulation"sv};
constexpr std::array sampled_list_names = {"sampled_instruments"sv};
constexpr std::array sfz_names = {"sampled_import_sfz"sv};
constexpr std::array recording_names = {"sampled_recording_add"sv, "sampled_from_recording"sv,
                                        "sampled_recording_report"sv};
// Asked last, after the 17 other rows have declined, and under any built-in, even an empty id.
constexpr std::array sound_names = {"sound_list"sv, "sound_favorite"sv};

// Handlers still to come, by row:
//  - the SFZ row gets the arguments only, the recording row the name and the
//    arguments, never the context.
constexpr ChainStep chain[] = {
    {1, "", "drum-kit sampler", gurnick_names, handle_gurnick_command},
    {2, "", "amp rig", hendrove_names, hendrove::run_hendrove_command},
    {3, "", "vocal slicer (answers only for pelk)", pelk_names, run_pelk_command},
    {4, "fenlowe", "stem splitter", fenlowe_names, fenlowe_command},
    {5, "", "transcriber (answers only for lurra)", lurra_names, run_lurra_command},
    {6, "pravolt", "product instrument", pravolt_names, pravolt_command},
    {7, "mireth", "mix reference", mireth_names, mireth_command},
    {8, "vasp", "wavetable synth patch", synth_patch_names, synth_patch_command},
    {8, "vasp", "wavetable synth preset save", synth_save_names, synth_preset_save_command},
    {9, "vintrel", "analog synth patch", vintrel_patch_names, vintrel_patch_command},
    {9, "vintrel", "analog synth preset save", vintrel_save_names, vintrel_preset_save_command},
    {10, "bexlow", "chord set", bexlow_names, bexlow_command},
    {11, "eq", "EQ band", eq_names, eq_command},
    {12, "sampled", "sampled instrument", sampled_names, sampled_command},
    {12, "", "sampled instrument listing", sampled_list_names, sampled_list_command},
    {12, "", "SFZ import", sfz_names, sfz_import_command},
    {12, "", "recorded instruments", recording_names, recording_command},
    {13, "", "sound favourites", sound_names, sound_favorites_command},
};

}  // namespace

// The span views a constant table with static storage, so callers may keep it for the life of the
// program.
std::span<const ChainStep> command_chain() { return chain; }

}  // namespace quelvor
