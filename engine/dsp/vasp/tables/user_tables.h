#pragma once
// User wavetables: the spectra stored with a sound, and the set of fifteen
// embedded for the factory presets that name them by key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vasp/vasp_state.h"
#include "dsp/vasp/wavetable.h"
#include "services/text/base64.h"

namespace quelvor {

// Standard base64 with "=" padding; none for any other text.
inline std::optional<std::string> base64_decode(std::string_view text) { return text::decode_base64_padded(text); }
inline std::string base64_encode(std::string_view bytes) { return text::encode_base64_padded(bytes); }

// Frames 1..32 of harmonics 1..1023 (a zero counts as one); entries the data
// does not reach stay silent. The frames are not yet normalised.
std::vector<FrameSpectrum> decode_user_table(const UserTable& table);

// Decoded, normalised and built. [main-thread] costly: one build per call.
WavetablePtr build_user_wavetable(const UserTable& table);

// A copy of the embedded table stored under exactly `key` (the name with "_"
// for each blank: "Rivet_Gun"), or none. [thread-safe] read once on first use.
std::optional<UserTable> find_builtin_user_table(std::string_view key);

// The keys of the embedded set in byte order (empty when it is unreadable).
std::vector<std::string> builtin_user_table_keys();

// The embedded set's JSON text as the resampling rounds make it; the data
// file is this text, so a test can check that it still reproduces.
std::string make_builtin_user_tables_text();

}  // namespace quelvor
