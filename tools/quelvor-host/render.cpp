// render: plays notes, MIDI and parameter automation through a plug-in in
// host-sized blocks and writes its main output as a 32-bit float WAV.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "events_in.h"
#include "host.h"
#include "rt_check.h"
#include "text/number_text.h"
#include "verbs.h"
#include "wav.h"

namespace qhost {

namespace {

// Input events of one block. Storage is reserved up front.
struct InEvents {
    // Fixed 64-byte slots hold events of different types one after another; only the first count
    // entries belong to the current block.
    std::vector<std::array<std::uint8_t, 64>> slots;
    std::size_t count = 0;
    // The list hands this object's own address to the plug-in as ctx. A copied or moved InEvents
    // would still point at the old object, so it has to stay where it was built.
    clap_input_events_t list{this, size, get};

    // 4096 slots of 64 bytes take 256 KiB once. The vector is not resized afterwards, so push
    // allocates nothing and pointers returned by get stay valid through the process call.
    InEvents() { slots.resize(4096); }
    void clear() { count = 0; }
    template <class E>
    void push(const E& e) {
        // An event type that outgrows a slot stops the build here instead of overrunning the slot
        // in the copy below.
        static_assert(sizeof(E) <= 64);
        // Once the block holds 4096 events, further ones are left out; the storage does not grow.
        if (count == slots.size()) return;
        std::memcpy(slots[count++].data(), &e, sizeof(E));
    }
    static uint32_t size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const InEvents*>(l->ctx)->count);
    }
    // A CLAP event begins with its header, so the start of a slot can be returned as a header
    // pointer and the plug-in casts it on by type. An index at or past count yields null, which
    // keeps slots left over from earlier blocks out of reach.
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
        auto* self = static_cast<const InEvents*>(l->ctx);
        if (i >= self->count) return nullptr;
        return reinterpret_cast<const clap_event_header_t*>(self->slots[i].data());
    }
};

// Output events: copied into fixed slots without allocating, so that the
// real-time check sees only the plug-in's own allocations.
struct OutEvents {
    std::vector<std::array<std::uint8_t, 64>> slots;
    std::size_t count = 0;
    std::size_t dropped = 0;
    clap_output_events_t list{this, try_push};

    OutEvents() { slots.resize(4096); }
    // Refuses a null event, one larger than a slot, or one that finds the list full, and tells the
    // plug-in so by returning false.
    static bool try_push(const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<OutEvents*>(l->ctx);
        if (e == nullptr || e->size > 64 || self->count == self->slots.size()) {
            ++self->dropped;
            return false;
        }
        // Copies as many bytes as the event itself declares, so the plug-in may reuse its own
        // storage as soon as the call returns.
        std::memcpy(self->slots[self->count++].data(), e, e->size);
        return true;
    }
    // There is no range check here: the caller keeps i below count, as the report loop in
    // run_render does.
    const clap_event_header_t* at(std::size_t i) const {
        return reinterpret_cast<const clap_event_header_t*>(slots[i].data());
    }
};

struct Options {
    std::string path, id, out, notes, midi, input, state_in, state_out;
    // A negative seconds means no length was asked for, and it is then worked out from the
    // performance. An input_sine of 0 means no test tone.
    double rate = 48000, tempo = 120, seconds = -1, tail = 1.0, input_sine = 0, start_beat = 0;
    std::uint32_t block = 256;
    bool midi_notes = false, rt_check = false, threaded = false, offline = false, stopped = false, vary = false;
    bool realtime = false;  // the audio thread keeps the pace of a sound card
    std::vector<std::string> params;
};

// CLAP carries beats and seconds as fixed-point integers with 31 fractional bits. 1.5 beats
// becomes 1.5 * 2147483648 = 3221225472; rounding instead of truncating keeps the error within
// half a unit.
clap_beattime beattime(double beats) { return static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR)); }
clap_sectime sectime(double secs) { return static_cast<clap_sectime>(std::llround(secs * CLAP_SECTIME_FACTOR)); }

}  // namespace

// Works in stages that depend on their order: options and events are checked before the plug-in is
// loaded, names and state are settled before it is activated, the audio loop fills a result
// allocated in advance, and files and the JSON report come last. Failures return through fail_out,
// so standard output carries JSON only for a finished render.
int run_render(const Args& args) {
    Options o;
    if (!args.positional(0, o.path))
        return usage(
            "render PLUGIN.clap --out FILE.wav [--id PLUGIN_ID] [--notes FILE | --midi FILE.mid] "
            "[--rate 48000] [--block 256] [--vary-blocks] [--tempo 120] [--start-beat B] [--stopped] "
            "[--seconds S] [--tail S] [--param NAME=VALUE[@BEAT]]... [--midi-notes] [--input FILE.wav | "
            "--input-sine HZ] [--state-in FILE] [--state-out FILE] [--rt-check] [--threaded] [--offline]");
    // The first list holds options that stand alone, the second those followed by a value. A new
    // stand-alone option must also be added to the list in Args::positional, or that method takes
    // the word after it for its value and may miss the plug-in path.
    std::string bad = args.unknown({"--midi-notes", "--rt-check", "--threaded", "--realtime", "--offline", "--stopped",
                                    "--vary-blocks"},
                                   {"--out", "--id", "--notes", "--midi", "--rate", "--block", "--tempo", "--seconds",
                                    "--tail", "--param", "--input", "--input-sine", "--state-in", "--state-out",
                                    "--start-beat"});
    if (!bad.empty()) return fail_out("unknown option " + bad);
    o.id = args.value("--id", "");
    o.out = args.value("--out", "");
    o.notes = args.value("--notes", "");
    o.midi = args.value("--midi", "");
    o.input = args.value("--input", "");
    o.state_in = args.value("--state-in", "");
    o.state_out = args.value("--state-out", "");
    o.rate = args.number("--rate", 48000);
    o.tempo = args.number("--tempo", 120);
    o.seconds = args.number("--seconds", -1);
    o.tail = args.number("--tail", 1.0);
    o.input_sine = args.number("--input-sine", 0);
    o.start_beat = args.number("--start-beat", 0);
    o.block = static_cast<std::uint32_t>(args.number("--block", 256));
    o.midi_notes = args.flag("--midi-notes");
    o.rt_check = args.flag("--rt-check");
    o.threaded = args.flag("--threaded");
    o.realtime = args.flag("--realtime");
    o.offline = args.flag("--offline");
    o.stopped = args.flag("--stopped");
    o.vary = args.flag("--vary-blocks");
    // --param may be given several times, so all its values are collected rather than the first.
    o.params = args.values("--param");
    if (o.block == 0 || o.block > 65536) return fail_out("--block must be 1 to 65536");
    // The pacing sleep sits in the audio loop, which has a thread of its own only with --threaded;
    // run inline, it would hold up the main-thread duties as well.
    if (o.realtime && !o.threaded) return fail_out("--realtime needs --threaded");
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too.
    if (!(o.rate >= 8000 && o.rate <= 768000)) return fail_out("--rate must be 8000 to 768000");
    // The tempo divides in the conversions from beats to seconds below, so zero must not get past
    // this point.
    if (!(o.tempo > 0)) return fail_out("--tempo must be positive");

    std::string error;
    Performance perf;
    // When both --notes and --midi are given, the note list wins and the MIDI file is not read.
    // With neither, the performance holds just the --param changes.
    if (!o.notes.empty()) {
        std::string text;
        if (!read_file(o.notes, text)) return fail_out("cannot read " + o.notes);
        if (!parse_note_list(text, o.tempo, perf, error)) return fail_out(error);
    } else if (!o.midi.empty()) {
        std::string text;
        if (!read_file(o.midi, text)) return fail_out("cannot read " + o.midi);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (!parse_midi_file(bytes, perf, error)) return fail_out(error);
    }
    for (const std::string& p : o.params) {
        // The name ends at the first equals sign and the value at the first @ after it.
        // "Cutoff=0.5@4" at tempo 120 gives value 0.5 at 4 * 60 / 120 = 2 seconds; without @BEAT
        // the change falls at time 0.
        auto eq = p.find('=');
        if (eq == std::string::npos) return fail_out("--param needs NAME=VALUE[@BEAT]");
        TimedEvent e;
        e.kind = TimedEvent::Kind::param;
        e.param = p.substr(0, eq);
        std::string rest = p.substr(eq + 1);
        auto at = rest.find('@');
        // When there is no @, at is npos and substr takes the whole rest as the value.
        auto value = quelvor::read_double(std::string_view(rest).substr(0, at));
        auto beat = at == std::string::npos ? std::optional<double>(0.0)
                                            : quelvor::read_double(std::string_view(rest).substr(at + 1));
        if (!value || !beat) return fail_out("--param needs NAME=VALUE[@BEAT]: " + p);
        e.value = *value;
        e.seconds = *beat * 60.0 / o.tempo;
        // Refuses negative, overlong and NaN times before the audio loop turns seconds into an
        // unsigned frame number, where a negative time would become a huge one.
        if (!(e.seconds >= 0.0 && e.seconds <= k_longest_render_seconds))
            return fail_out("--param " + p + ": the change lies beyond the longest render (3600 seconds)");
        perf.events.push_back(e);
    }
    // The parameter changes were appended behind the notes. The audio loop walks the events with a
    // single cursor and stops at the first one that lies later, so they must be in time order;
    // param_ids below is matched by index and relies on the order staying as it is from here on.
    sort_events(perf);

    Audio input;
    if (!o.input.empty() && !read_wav(o.input, input, error)) return fail_out(error);

    // Locals are destroyed in reverse order, so the instance goes before the host and the module
    // it was opened with.
    Module m;
    Host host;
    Instance in;
    if (!open_instance(o.path, o.id, m, host, in, error)) return fail_out(error);
    const clap_plugin_t* plug = in.plugin;
    // The plug-in's own calls are counted too (on Windows through its import
    // table); a check that could not see them would pass a faulty plug-in.
    std::optional<quelvor::testing::RtModuleWatch> rt_watch;
    if (o.rt_check && quelvor::testing::rt_check_available()) {
        // The watch needs the loaded module's entry, hence its place after open_instance. Being
        // declared after the module, it is also destroyed before it.
        rt_watch.emplace(static_cast<const void*>(m.entry()));
        if (!rt_watch->counting()) return fail_out("--rt-check cannot watch the calls of " + o.path);
    }

    // Parameter names to ids, once.
    std::vector<clap_id> param_ids(perf.events.size(), CLAP_INVALID_ID);
    // param_ids runs parallel to perf.events, and entries for notes and MIDI keep the invalid id.
    // Looking names up here makes an unknown name fail before any audio runs and leaves the audio
    // loop a plain index.
    for (std::size_t i = 0; i < perf.events.size(); ++i) {
        if (perf.events[i].kind != TimedEvent::Kind::param) continue;
        if (!in.find_param(perf.events[i].param, param_ids[i])) return fail_out("no parameter " + perf.events[i].param);
    }

    ojson report;
    // The state goes in before activation and before the first event, so --param changes act on
    // top of it.
    if (!o.state_in.empty()) {
        std::string bytes;
        if (!read_file(o.state_in, bytes)) return fail_out("cannot read " + o.state_in);
        report["state_loaded"] = in.load_state(bytes);
        if (!report["state_loaded"].get<bool>()) return fail_out("the plug-in refused the state in " + o.state_in);
    }
    // The report has an "offline" entry only if the option was given and the plug-in offers the
    // render extension; its value is the plug-in's own answer.
    if (o.offline && in.render != nullptr) report["offline"] = in.render->set(plug, CLAP_RENDER_OFFLINE);

    // Ports.
    std::vector<std::uint32_t> in_ch, out_ch;
    if (in.audio_ports != nullptr) {
        for (std::uint32_t i = 0; i < in.audio_ports->count(plug, true); ++i) {
            clap_audio_port_info_t p{};
            in.audio_ports->get(plug, i, true, &p);
            in_ch.push_back(p.channel_count);
        }
        for (std::uint32_t i = 0; i < in.audio_ports->count(plug, false); ++i) {
            clap_audio_port_info_t p{};
            in.audio_ports->get(plug, i, false, &p);
            out_ch.push_back(p.channel_count);
        }
    }
    // Notes go out as CLAP note events unless --midi-notes asks otherwise or the first input note
    // port lacks the CLAP dialect; then they are sent as raw MIDI. A plug-in that reports no input
    // note port leaves the option's choice standing.
    bool clap_notes = !o.midi_notes;
    if (in.note_ports != nullptr && in.note_ports->count(plug, true) > 0) {
        clap_note_port_info_t np{};
        in.note_ports->get(plug, 0, true, &np);
        if (!(np.supported_dialects & CLAP_NOTE_DIALECT_CLAP)) clap_notes = false;
    }

    // An explicit --seconds is taken as it is, without the tail. Otherwise a performance ending at
    // 10 s with the default tail of 1 s gives 11 s, which is 528000 frames at 48000.
    double total_seconds = o.seconds >= 0 ? o.seconds : perf.end_seconds + o.tail;
    // An input file can lengthen a render whose length was not given, but does not shorten it:
    // notes and tail of 3 s with a 5 s file make 5 s.
    if (!input.channels.empty() && o.seconds < 0)
        total_seconds = std::max(total_seconds, static_cast<double>(input.frames()) / input.rate);
    std::uint64_t total = 0;  // checked before the output is allocated
    if (!render_frames(total_seconds, o.rate, total, error)) return fail_out(error);

    // This one limit is promised to the plug-in at activation, sizes the buffers and caps the
    // varied block sizes. The three must agree, or a block could outrun its buffers.
    std::uint32_t max_block = o.block;
    if (!plug->activate(plug, o.rate, 1, max_block)) return fail_out("activate failed");

    // Buffers.
    auto make_bufs = [&](const std::vector<std::uint32_t>& chans, std::vector<std::vector<std::vector<float>>>& data,
                         std::vector<std::vector<float*>>& ptrs, std::vector<clap_audio_buffer_t>& bufs) {
        // Three layers are built per port: samples, a table of channel pointers into them, and the
        // CLAP buffer pointing at that table. The outer vectors reach their full size first,
        // because growing any layer later would leave the pointers above it dangling.
        data.resize(chans.size());
        ptrs.resize(chans.size());
        bufs.resize(chans.size());
        for (std::size_t p = 0; p < chans.size(); ++p) {
            data[p].assign(chans[p], std::vector<float>(max_block, 0.0f));
            ptrs[p].resize(chans[p]);
            for (std::size_t c = 0; c < chans[p]; ++c) ptrs[p][c] = data[p][c].data();
            // Only 32-bit data is offered, so the 64-bit pointer is null; latency and the constant
            // mask start at 0.
            bufs[p] = clap_audio_buffer_t{ptrs[p].data(), nullptr, chans[p], 0, 0};
        }
    };
    std::vector<std::vector<std::vector<float>>> in_data, out_data;
    std::vector<std::vector<float*>> in_ptrs, out_ptrs;
    std::vector<clap_audio_buffer_t> in_bufs, out_bufs;
    make_bufs(in_ch, in_data, in_ptrs, in_bufs);
    make_bufs(out_ch, out_data, out_ptrs, out_bufs);

    Audio result;
    result.rate = o.rate;
    std::size_t main_channels = out_ch.empty() ? 0 : out_ch[0];
    // The whole output is allocated as silence before the loop starts, so storing a block is a
    // plain copy at its position.
    result.channels.assign(main_channels, std::vector<float>(total, 0.0f));

    InEvents ev_in;
    OutEvents ev_out;
    ojson out_events = ojson::array();
    std::uint64_t out_event_count = 0;
    quelvor::testing::RtCounts rt_total;
    std::uint64_t blocks = 0, restarts = 0, callbacks = 0;
    std::atomic<bool> audio_done{false};
    ojson status_counts = ojson::object();
    // Sizes that --vary-blocks cycles through, mixing very small, odd and power-of-two blocks.
    // With --block 256 they come out as 1, 17, 64, 255, 256, 256, 256, 3.
    std::uint32_t vary_sizes[] = {1, 17, 64, 255, 256, 1000, 1024, 3};

    // Reading and clearing the request is one atomic step, made before the call. A request raised
    // while on_main_thread runs therefore stays set and is served the next time round.
    auto main_duties = [&]() {
        if (host.callback_requested.exchange(false)) {
            ++callbacks;
            plug->on_main_thread(plug);
        }
    };

    // The same loop runs on its own thread with --threaded and inline otherwise. Its results go
    // into locals of run_render without locks, so the main thread may read them only after the
    // loop has ended.
    auto audio_loop = [&]() {
        set_thread_role(Role::audio);
        plug->start_processing(plug);
        // pos is the absolute frame at which the current block starts, and next is the first event
        // not yet sent; both only move forward.
        std::uint64_t pos = 0;
        std::size_t next = 0;
        std::size_t vary_i = 0;
        const auto started = std::chrono::steady_clock::now();
        while (pos < total) {
            // The deadline is counted from the start of the loop, not from the previous block, so
            // a late block does not push back the ones after it. At 48000 Hz the block at frame
            // 48000 waits until one second after the start.
            if (o.realtime)
                std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(static_cast<double>(pos) / o.rate)));
            // The last block is cut to what remains: 528000 frames in blocks of 256 make 2062 full
            // blocks and one of 128.
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(o.block, total - pos));
            if (o.vary) n = std::min<std::uint32_t>(n, std::min(vary_sizes[vary_i++ % 8], max_block));
            ev_in.clear();
            ev_out.count = 0;
            while (next < perf.events.size()) {
                const TimedEvent& e = perf.events[next];
                // At 48000 Hz an event at 0.01 s is frame 480. In blocks of 256 it waits for the
                // block starting at 256 and gets offset 480 - 256 = 224.
                auto frame = static_cast<std::uint64_t>(std::llround(e.seconds * o.rate));
                // An event on the first frame after this block belongs to the next one. Those at
                // or beyond the end of the render are therefore not sent at all.
                if (frame >= pos + n) break;
                auto t = static_cast<std::uint32_t>(frame > pos ? frame - pos : 0);
                if (e.kind == TimedEvent::Kind::param) {
                    clap_event_param_value_t pv{};
                    pv.header = {sizeof pv, t, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                    pv.param_id = param_ids[next];
                    pv.cookie = nullptr;
                    // -1 is CLAP's wildcard for note, port, channel and key, so the change
                    // addresses the parameter as a whole rather than one voice.
                    pv.note_id = -1;
                    pv.port_index = -1;
                    pv.channel = -1;
                    pv.key = -1;
                    pv.value = e.value;
                    ev_in.push(pv);
                } else {
                    std::uint8_t hi = e.bytes[0] & 0xF0;
                    // MIDI lets a note-on with velocity 0 stand for a note-off, so it is sorted
                    // with the offs here; sent as a CLAP note-on it would start a note.
                    bool is_on = hi == 0x90 && e.bytes[2] > 0;
                    bool is_off = hi == 0x80 || (hi == 0x90 && e.bytes[2] == 0);
                    if (clap_notes && (is_on || is_off)) {
                        clap_event_note_t ne{};
                        ne.header = {sizeof ne, t, CLAP_CORE_EVENT_SPACE_ID,
                                     static_cast<uint16_t>(is_on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
                        ne.note_id = -1;
                        ne.port_index = 0;
                        ne.channel = static_cast<int16_t>(e.bytes[0] & 0x0F);
                        ne.key = e.bytes[1];
                        // CLAP velocities run from 0 to 1, so MIDI 127 becomes 1.0 and 64 about
                        // 0.504.
                        ne.velocity = e.bytes[2] / 127.0;
                        ev_in.push(ne);
                    } else {
                        clap_event_midi_t me{};
                        me.header = {sizeof me, t, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
                        me.port_index = 0;
                        me.data[0] = e.bytes[0];
                        // Messages shorter than three bytes, such as a program change, get zeros
                        // in the places they do not use.
                        me.data[1] = e.length > 1 ? e.bytes[1] : 0;
                        me.data[2] = e.length > 2 ? e.bytes[2] : 0;
                        ev_in.push(me);
                    }
                }
                ++next;
            }
            // Input audio.
            for (std::size_t p = 0; p < in_data.size(); ++p)
                for (std::size_t c = 0; c < in_data[p].size(); ++c)
                    for (std::uint32_t f = 0; f < n; ++f) {
                        float v = 0.0f;
                        // File or sine feeds the first input port; further ports get silence.
                        if (p == 0) {
                            std::uint64_t g = pos + f;
                            if (!input.channels.empty()) {
                                // Channels missing from the file repeat its last one, so a mono
                                // file feeds both sides of a stereo port. Past the end of the file
                                // the input is silent.
                                const auto& ch = input.channels[std::min(c, input.channels.size() - 1)];
                                if (g < ch.size()) v = ch[g];
                            } else if (o.input_sine > 0) {
                                // The phase comes from the absolute frame, so the tone runs on
                                // without a break across blocks of any size.
                                v = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * o.input_sine * static_cast<double>(g) / o.rate));
                            }
                        }
                        in_data[p][c][f] = v;
                    }
            // Clearing the outputs makes a plug-in that writes nothing yield silence instead of
            // the previous block again.
            for (auto& port : out_data)
                for (auto& ch : port) std::fill(ch.begin(), ch.begin() + n, 0.0f);
            // Transport.
            double secs = static_cast<double>(pos) / o.rate;
            // Time is computed afresh from pos, so no rounding error builds up from block to
            // block. With --start-beat 8 at tempo 120, half a second in is beat 9; in 4/4 that
            // gives bar_start 8 and bar_number 2.
            double beats = o.start_beat + secs * o.tempo / 60.0;
            clap_event_transport_t tr{};
            tr.header = {sizeof tr, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
            tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                       CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (o.stopped ? 0u : static_cast<std::uint32_t>(CLAP_TRANSPORT_IS_PLAYING));
            tr.song_pos_beats = beattime(beats);
            // The start beat is turned into seconds as well, so both timelines name the same
            // place.
            tr.song_pos_seconds = sectime(o.start_beat * 60.0 / o.tempo + secs);
            tr.tempo = o.tempo;
            tr.bar_start = beattime(std::floor(beats / 4.0) * 4.0);
            tr.bar_number = static_cast<int32_t>(std::floor(beats / 4.0));
            tr.tsig_num = 4;
            tr.tsig_denom = 4;

            clap_process_t proc{};
            proc.steady_time = static_cast<int64_t>(pos);
            proc.frames_count = n;
            proc.transport = &tr;
            proc.audio_inputs = in_bufs.data();
            proc.audio_inputs_count = static_cast<uint32_t>(in_bufs.size());
            proc.audio_outputs = out_bufs.data();
            proc.audio_outputs_count = static_cast<uint32_t>(out_bufs.size());
            proc.in_events = &ev_in.list;
            proc.out_events = &ev_out.list;
            clap_process_status st;
            if (o.rt_check) {
                // The scope opens right before process and is read right after it, so the host's
                // own allocations for the report below stay out of the counts.
                quelvor::testing::RtScope scope;
                st = plug->process(plug, &proc);
                auto c = scope.counts();
                rt_total.allocations += c.allocations;
                rt_total.frees += c.frees;
                rt_total.locks += c.locks;
            } else {
                st = plug->process(plug, &proc);
            }
            // JSON keys are strings, so the status number is turned into one. The loop carries on
            // whatever the status is, and the tally shows how often each occurred.
            std::string sk = std::to_string(st);
            status_counts[sk] = status_counts.value(sk, 0) + 1;
            // Only the first output port is kept, and only the n frames this block produced.
            for (std::size_t c = 0; c < main_channels; ++c)
                std::copy(out_data[0][c].begin(), out_data[0][c].begin() + n, result.channels[c].begin() + static_cast<std::ptrdiff_t>(pos));
            for (std::size_t i = 0; i < ev_out.count; ++i) {
                const clap_event_header_t* h = ev_out.at(i);
                ++out_event_count;
                // The listing stops at 256 entries to keep the report readable, and events from
                // other event spaces are skipped because their type numbers have other meanings.
                // Both are still in out_event_count.
                if (out_events.size() >= 256 || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
                ojson j;
                // Event times count from the start of the block; adding pos gives the frame within
                // the whole render.
                j["frame"] = pos + h->time;
                if (h->type == CLAP_EVENT_PARAM_VALUE) {
                    auto* pv = reinterpret_cast<const clap_event_param_value_t*>(h);
                    j["type"] = "param_value";
                    j["id"] = pv->param_id;
                    j["value"] = pv->value;
                } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
                    auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                    j["type"] = h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "gesture_begin" : "gesture_end";
                    j["id"] = g->param_id;
                } else if (h->type == CLAP_EVENT_MIDI) {
                    auto* me = reinterpret_cast<const clap_event_midi_t*>(h);
                    j["type"] = "midi";
                    j["data"] = {me->data[0], me->data[1], me->data[2]};
                } else if (h->type == CLAP_EVENT_NOTE_END) {
                    auto* ne = reinterpret_cast<const clap_event_note_t*>(h);
                    j["type"] = "note_end";
                    j["key"] = ne->key;
                } else {
                    j["type"] = h->type;
                }
                out_events.push_back(j);
            }
            pos += n;
            ++blocks;
            if (!o.threaded) {
                // Without a second thread this one plays both parts: it takes the main role for
                // the main-thread calls between blocks and returns to the audio role before the
                // next.
                set_thread_role(Role::main);
                main_duties();
                if (host.restart_requested.exchange(false)) {
                    ++restarts;
                    plug->stop_processing(plug);
                    plug->deactivate(plug);
                    plug->activate(plug, o.rate, 1, max_block);
                    set_thread_role(Role::audio);
                    plug->start_processing(plug);
                }
                set_thread_role(Role::audio);
            }
        }
        plug->stop_processing(plug);
        // Set only after stop_processing, so the main thread goes on answering callback requests
        // until the plug-in has stopped.
        audio_done.store(true);
    };

    if (o.threaded) {
        std::thread audio(audio_loop);
        while (!audio_done.load()) {
            main_duties();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The join makes the loop's writes to the result and counters visible here. The duties
        // then run once more for a request raised after the last poll.
        audio.join();
        set_thread_role(Role::main);
        main_duties();
    } else {
        audio_loop();
        set_thread_role(Role::main);
        main_duties();
    }

    // Latency and tail are asked for while the plug-in is still active; a missing extension is
    // reported as null, which differs from a value of 0.
    report["latency"] = in.latency ? ojson(in.latency->get(plug)) : ojson(nullptr);
    report["tail"] = in.tail ? ojson(in.tail->get(plug)) : ojson(nullptr);
    plug->deactivate(plug);
    // Deactivation may itself ask for a main-thread callback, which is answered before the state
    // is saved.
    main_duties();
    if (!o.state_out.empty()) {
        std::string bytes;
        bool ok = in.save_state(bytes);
        report["state_saved"] = ok;
        if (!ok) return fail_out("the plug-in could not save its state");
        if (!write_file(o.state_out, bytes, error)) return fail_out(error);
    }

    double peak = 0, sum = 0;
    bool finite = true;
    for (const auto& ch : result.channels)
        for (float v : ch) {
            // A NaN makes finite false and spoils the sum, but leaves the peak alone, since
            // comparing with it is false. An infinity shows in the peak as well.
            if (!std::isfinite(v)) finite = false;
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            sum += static_cast<double>(v) * v;
        }
    std::size_t samples = result.channels.size() * result.frames();
    if (!o.out.empty() && !write_wav_float(o.out, result, error)) return fail_out(error);

    ojson j;
    j["plugin"] = o.id;
    j["rate"] = o.rate;
    j["block"] = o.block;
    j["frames"] = total;
    j["blocks"] = blocks;
    j["channels"] = main_channels;
    j["peak"] = peak;
    // The mean runs over the samples of all channels together. Without an output port there are
    // none, and 0 avoids dividing by zero.
    j["rms"] = samples ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
    j["finite"] = finite;
    // Brings in what was gathered along the way, so entries for options that were not used are
    // absent rather than null.
    for (auto& [k, v] : report.items()) j[k] = v;
    j["restarts"] = restarts;
    j["main_thread_callbacks"] = callbacks;
    j["process_status"] = status_counts;
    j["output_event_count"] = out_event_count;
    j["output_events"] = out_events;
    if (o.rt_check)
        j["rt"] = {{"available", rt_watch.has_value()},
                   {"allocations", rt_total.allocations},
                   {"frees", rt_total.frees},
                   {"locks", rt_total.locks}};
    j["host_calls"] = host.calls_json();
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
}

}  // namespace qhost
