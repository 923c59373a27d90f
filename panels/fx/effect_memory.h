#pragma once
// What the effect panels keep between frames, and the song record they read
// tempo and key from. One EffectPanelMemory per editor of an effect built-in,
// made with the editor and never reset while it lives.
// [main-thread] The UI thread's alone; the taps and the song record are
// shared by reference count and may be kept by panels beyond a frame.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "builtin/meter_taps.h"
#include "dsp/eq/eq_band.h"
#include "fx/taps.h"
#include "services/json/json.h"
#include "services/tempo/tempo_map.h"

namespace quelvor::panel {

// What the host's song looks like to an effect panel of a plug-in.
struct SongRecord {
    std::string source = "plugin";
    std::string key = "C";
    std::string scale = "major";
    SongTiming timing;  // no tempo points: the record's tempo throughout
    double sample_rate = 48000.0;
    double tempo = 120.0;
    std::uint32_t numerator = 4, denominator = 4;
    double start = 0.0, length = 8.0;
    bool playing_is_host = true;
};
std::shared_ptr<SongRecord> make_song_record(double tempo, double sample_rate);

// The record shared while tempo and sample rate stay bit-for-bit the same.
struct SongCache {
    std::shared_ptr<SongRecord> song;
    double tempo = 0.0;
    double sample_rate = 0.0;
};
std::shared_ptr<SongRecord> cached_song(SongCache& cache, double tempo, double sample_rate);

// A drag on the EQ graph, from its start over a handle to its release.
struct EqDrag {
    std::uint8_t band = 0;
    std::uint64_t gesture = 0;    // from the drag serial; its writes carry "ui-" and it
    double last_flush = 0.0;      // GUI time of the last write
    float press_x = 0.0f, press_y = 0.0f;
    float handle_x = 0.0f, handle_y = 0.0f;  // the grabbed handle at the press
    EqBandSettings at_press;
    json::Value pending = json::Value::object();  // staged writes, key to number
    std::uint8_t kind = 0;        // 0 the band's handle, 1 its dynamic-range handle
    std::uint8_t listen = 0;      // 1 once this drag set "solo_band"
};

struct EqPanelState {
    std::optional<std::uint8_t> selected_band;
    std::optional<std::uint8_t> menu_band;  // under the pointer at the last right-click
    std::string target;                     // the command context's target text seen last
    std::optional<EqDrag> drag;
    double menu_freq = 1000.0, menu_gain = 0.0;
    double last_graph_time = -1.0;  // GUI time the graph was last hovered or dragged; -1 never
    std::uint64_t wheel_gesture = 0;
    double last_wheel_time = -1.0;
    float range = 12.0f;  // the graph's half height in dB: 3, 6, 12 or 30
    bool show_input = true, show_output = true;
};

// The pitch corrector's NOTE readout, eased and held between frames.
struct TuneReadout {
    float note = 0.0f, cents = 0.0f, correction = 0.0f;
    float hold = 0.0f;  // seconds the readout keeps showing after the voice stops
};

struct EffectPanelMemory {
    EqPanelState eq;
    // The panel-memory part the panels receive.
    SpectrumAnalyser input_analyser = new_spectrum_analyser();
    SpectrumAnalyser output_analyser = new_spectrum_analyser();
    std::shared_ptr<DelayBank> taps;
    float amp_held_level = 0.0f;
    float clipper_drive = 0.0f;            // the clipper's shown drive level, between frames
    float scope_peak = 0.0f;               // the imager's smoothed vectorscope peak
    std::array<float, 12> pad_glow = {};   // the drum pads' glows, 0 at start
    // The pitch view of the voice shifter and the pitch corrector (one of them runs in a plug-in).
    float pitch_view_centre = 0.0f, pitch_view_span = 0.0f;  // semitones; span 0: not set yet
    TuneReadout tune_readout;
    std::array<float, 2> panel_values = {};  // smoothed meter values of the colour panels
    SongCache song;
};

}  // namespace quelvor::panel
