#pragma once
// The short texts people read for wavetable synth values: a row's value with
// its unit or label, a route's amount in its destination's terms, envelope,
// macro and effect-unit lines, the chain order and search words.
// [thread-safe] Pure functions over the fixed row lists.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vasp/presets/patch_values.h"

namespace quelvor {

inline constexpr std::size_t vasp_fx_unit_count = 17;

// The unit ids in rack order.
std::span<const std::string_view> vasp_fx_unit_ids();

// About three significant digits: 0-3 decimals by magnitude, halves away from zero.
double display_round(double v);
// The shortest plain decimal form that reads back to the same value.
std::string plain_number(double v);
// plain_number(display_round(v)).
std::string display_number(double v);

// A row above 500 stops the program.
std::string vasp_value_text(std::size_t row, double value);
std::string vasp_mod_amount_text(std::size_t row, double amount);
// Envelope index 0-3.
std::string envelope_summary_text(const VaspPatch& patch, std::size_t envelope);

// Macro index 0-3.
std::vector<std::string> macro_target_names(const VaspPatch& patch, std::size_t macro);
std::string macro_targets_label(const VaspPatch& patch, std::size_t macro);
// The panels' name for the same label.
inline std::string mod_sources_label(const VaspPatch& patch, std::size_t macro) { return macro_targets_label(patch, macro); }
std::vector<std::string> macro_texts(const VaspPatch& patch);

std::string fx_unit_summary(const VaspPatch& patch, std::size_t unit);
// One text per switched-on unit of the order.
std::vector<std::string> fx_unit_summaries(const VaspPatch& patch, std::span<const std::size_t> order);
bool fx_pos_less(const VaspPatch& patch, std::size_t a, std::size_t b);
std::array<std::size_t, vasp_fx_unit_count> fx_chain_order(const VaspPatch& patch);
std::string unknown_fx_unit_text(std::string_view name);

// Blank-separated words, each as its loose key (possibly empty).
std::vector<std::string> search_words(std::string_view text);

}  // namespace quelvor
