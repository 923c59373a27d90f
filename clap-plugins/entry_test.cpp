// The deliverables as a host sees them: the entry, the three factories, the
// descriptors and the instances' ports, extensions and parameter lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support/fixture.h"
#include "test_support/module.h"

namespace quelvor::clap {
namespace {

using namespace testing;

// Walks the descriptor's feature array up to its null terminator. Copying into strings makes the
// lists compare by text, not by pointer.
std::vector<std::string> features_of(const clap_plugin_descriptor_t* d) {
    std::vector<std::string> out;
    for (auto f = d->features; *f != nullptr; ++f) out.emplace_back(*f);
    return out;
}

// Fixture for the module built for the pravolt row. The module is a member, so it is loaded before
// SetUp runs, and a fatal failure in SetUp keeps the test body from running on a missing entry.
class PravoltModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mod.entry, nullptr);
        ASSERT_TRUE(mod.entry->init(k_pravolt_module.c_str()));
    }
    LoadedModule mod{k_pravolt_module};
};

TEST_F(PravoltModule, EntryAnswersExactlyThreeFactories) {
    const clap_plugin_entry_t& e = *mod.entry;
    EXPECT_EQ(e.clap_version.major, 1u);
    EXPECT_EQ(e.clap_version.minor, 2u);
    EXPECT_EQ(e.clap_version.revision, 10u);
    EXPECT_NE(e.get_factory("clap.plugin-factory"), nullptr);
    EXPECT_NE(e.get_factory("clap.plugin-factory-info-as-vst3/0"), nullptr);
    EXPECT_NE(e.get_factory("clap.plugin-factory-info-as-auv2.draft0"), nullptr);
    // Near misses of the known ids: another version suffix, other letter case, a trailing space,
    // the empty text. They must all get null, because factory ids match exactly.
    for (const char* id : {"clap.plugin-factory-info-as-vst3/1", "clap.preset-discovery-factory/2",
                           "CLAP.plugin-factory", "clap.plugin-factory ", "", "clap.plugin-invalidation-factory/1"})
        EXPECT_EQ(e.get_factory(id), nullptr) << id;
    EXPECT_EQ(e.get_factory(nullptr), nullptr);
    // Nothing is freed: init keeps working after deinit.
    EXPECT_TRUE(e.init(nullptr));
    e.deinit();
    // The entry ignores the path it is given. Each init selects the row again, which succeeds
    // because the same name is already the selected one.
    EXPECT_TRUE(e.init("/elsewhere"));
}

TEST_F(PravoltModule, OnePluginWithTheProductDescriptor) {
    const clap_plugin_factory_t* f = mod.factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_STREQ(d->id, "com.quelvor.pravolt");
    EXPECT_STREQ(d->name, "Pravolt");
    EXPECT_STREQ(d->vendor, "Quelvor");
    EXPECT_STREQ(d->version, "1.3.5");
    // The product page serves as manual and support address too, so the three fields must hold the
    // same text.
    EXPECT_STREQ(d->url, d->manual_url);
    EXPECT_STREQ(d->url, d->support_url);
    EXPECT_EQ(features_of(d), (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
    // A full stop followed by a space would mean a second sentence; the descriptor carries one at
    // most.
    EXPECT_EQ(std::strstr(d->description, ". "), nullptr);

    FixtureHost host;
    // vasp is a real row, but this module has pravolt selected, so its id is refused just like an
    // unknown one.
    EXPECT_EQ(f->create_plugin(f, host.get(), "com.quelvor.vasp"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.get(), "com.quelvor.nothing"), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "com.quelvor.pravolt"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.get(), nullptr), nullptr);
    // The trailing byte is not valid UTF-8, so the id must be refused, not matched on its readable
    // part.
    EXPECT_EQ(f->create_plugin(f, host.get(), "com.quelvor.pravolt\xFF"), nullptr);
    // Two instances may live side by side. They are separate objects, yet point to the one
    // descriptor the factory hands out, so a host can compare descriptors by address.
    const clap_plugin_t* a = f->create_plugin(f, host.get(), "com.quelvor.pravolt");
    const clap_plugin_t* b = f->create_plugin(f, host.get(), "com.quelvor.pravolt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->desc, d);
    a->destroy(a);
    b->destroy(b);
}

TEST_F(PravoltModule, InformationFactories) {
    auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
        mod.entry->get_factory("clap.plugin-factory-info-as-vst3/0"));
    EXPECT_STREQ(vst3->vendor, "Quelvor");
    EXPECT_EQ(vst3->email_contact, nullptr);
    const clap_plugin_info_as_vst3_t* info = vst3->get_vst3_info(vst3, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->vendor, "Quelvor");
    EXPECT_EQ(info->componentId, nullptr);
    EXPECT_STREQ(info->features, "Instrument|Synth");
    EXPECT_EQ(vst3->get_vst3_info(vst3, 1), nullptr);

    auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(
        mod.entry->get_factory("clap.plugin-factory-info-as-auv2.draft0"));
    EXPECT_STREQ(auv2->manufacturer_code, "Kqvr");
    EXPECT_STREQ(auv2->manufacturer_name, "Quelvor");
    clap_plugin_info_as_auv2_t au;
    // Filled with a known letter so that a refused call can be seen to leave the caller's struct
    // untouched: after index 1 fails, the first byte is still 'x'.
    std::memset(&au, 'x', sizeof au);
    EXPECT_FALSE(auv2->get_auv2_info(auv2, 1, &au));
    EXPECT_EQ(au.au_type[0], 'x');
    EXPECT_FALSE(auv2->get_auv2_info(auv2, 0, nullptr));
    ASSERT_TRUE(auv2->get_auv2_info(auv2, 0, &au));
    EXPECT_STREQ(au.au_type, "aumu");
    EXPECT_STREQ(au.au_subt, "Pvlt");
}

TEST_F(PravoltModule, ProductInstanceAsTheHostSeesIt) {
    const clap_plugin_factory_t* f = mod.factory();
    FixtureHost host;
    const clap_plugin_t* p = f->create_plugin(f, host.get(), "com.quelvor.pravolt");
    ASSERT_TRUE(p->init(p));
    for (const char* ext : {CLAP_EXT_TAIL, CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_RENDER, CLAP_EXT_LATENCY,
                            CLAP_EXT_NOTE_PORTS, CLAP_EXT_AUDIO_PORTS})
        EXPECT_NE(p->get_extension(p, ext), nullptr) << ext;
    // A trailing space must not match: extension ids are compared whole, as factory ids are.
    EXPECT_EQ(p->get_extension(p, "clap.tail "), nullptr);
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);

    auto* ports = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    // An instrument has no audio input, only one stereo main output. With no input to share a
    // buffer with, the output's in-place pair is the invalid id.
    EXPECT_EQ(ports->count(p, true), 0u);
    ASSERT_EQ(ports->count(p, false), 1u);
    clap_audio_port_info_t port;
    ASSERT_TRUE(ports->get(p, 0, false, &port));
    EXPECT_STREQ(port.name, "Output");
    EXPECT_EQ(port.flags, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, "stereo");
    EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);
    EXPECT_FALSE(ports->get(p, 1, false, &port));
    EXPECT_FALSE(ports->get(p, 0, false, nullptr));

    auto* notes = static_cast<const clap_plugin_note_ports_t*>(p->get_extension(p, CLAP_EXT_NOTE_PORTS));
    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    clap_note_port_info_t np;
    ASSERT_TRUE(notes->get(p, 0, true, &np));
    EXPECT_STREQ(np.name, "Notes");
    // Dialects are bit flags in CLAP: 1 is CLAP's own note events and 2 is MIDI, so 3 accepts
    // both. The preferred dialect names a single one, here CLAP.
    EXPECT_EQ(np.supported_dialects, 3u);
    EXPECT_EQ(np.preferred_dialect, 1u);
    EXPECT_FALSE(notes->get(p, 0, false, &np));

    auto* tail = static_cast<const clap_plugin_tail_t*>(p->get_extension(p, CLAP_EXT_TAIL));
    // The largest 32-bit signed value, which CLAP hosts read as an endless tail, so they do not
    // stop processing when the notes end.
    EXPECT_EQ(tail->get(p), 2147483647u);
    auto* latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    EXPECT_EQ(latency->get(p), 0u);
    auto* render = static_cast<const clap_plugin_render_t*>(p->get_extension(p, CLAP_EXT_RENDER));
    EXPECT_FALSE(render->has_hard_realtime_requirement(p));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));

    auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    ASSERT_EQ(params->count(p), 11u);
    const char* names[] = {"Tone", "Drive", "Pump", "Wide", "Echo", "Space", "Loops", "Level", "X", "Y", "Hold"};
    for (std::uint32_t i = 0; i < 11; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.cookie, nullptr);
        // 0x20 marks a parameter as automatable and 0x01 as stepped. Only the last one, Hold, is a
        // switch, so only index 10 carries both.
        EXPECT_EQ(info.flags, i == 10 ? 0x21u : 0x20u) << names[i];
        double v = -1;
        ASSERT_TRUE(params->get_value(p, info.id, &v));
        // A fresh instance must report its defaults before any event or state has reached it.
        EXPECT_EQ(v, info.default_value);
    }
    clap_param_info_t info;
    EXPECT_FALSE(params->get_info(p, 11, &info));
    ASSERT_TRUE(params->get_info(p, 10, &info));
    char text[64];
    ASSERT_TRUE(params->value_to_text(p, info.id, 1.0, text, sizeof text));
    EXPECT_STREQ(text, "On");
    // The buffer is dirtied first to show that the terminator is really written. A capacity of 1
    // has room for the terminator alone and still succeeds with cut text; a capacity of 0 has no
    // room even for that and fails.
    text[0] = 'x';
    ASSERT_TRUE(params->value_to_text(p, info.id, 1.0, text, 1));
    EXPECT_EQ(text[0], '\0');
    EXPECT_FALSE(params->value_to_text(p, info.id, 1.0, text, 0));
    EXPECT_FALSE(params->value_to_text(p, 12345, 1.0, text, sizeof text));
    double v = 0;
    // Parsing ignores the spaces around the word and its letter case, and takes "yes" for on
    // although the display text is "On".
    ASSERT_TRUE(params->text_to_value(p, info.id, " YES ", &v));
    EXPECT_EQ(v, 1.0);
    EXPECT_FALSE(params->text_to_value(p, info.id, "abc", &v));
    EXPECT_FALSE(params->get_value(p, 12345, &v));
    p->destroy(p);
}

// Fixture for the module that serves every row, so one factory can create any plug-in. The factory
// is fetched only after init has succeeded.
class AllRowsModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mod.entry, nullptr);
        ASSERT_TRUE(mod.entry->init(k_all_module.c_str()));
        f = mod.factory();
    }
    // Takes the bare row name, adds the id prefix and returns an initialised instance, or null
    // when the factory refuses the id. The caller must destroy the instance before the test ends,
    // while the host and the module still exist.
    const clap_plugin_t* create(const std::string& row) {
        const clap_plugin_t* p = f->create_plugin(f, host.get(), ("com.quelvor." + row).c_str());
        if (p != nullptr) p->init(p);
        return p;
    }
    template <class T>
    static const T* ext(const clap_plugin_t* p, const char* id) {
        // The cast is unchecked, so T must be the struct that belongs to the id. A null answer
        // stays null, which the port test uses to detect a missing extension.
        return static_cast<const T*>(p->get_extension(p, id));
    }
    LoadedModule mod{k_all_module};
    const clap_plugin_factory_t* f = nullptr;
    FixtureHost host;
};

TEST_F(AllRowsModule, EveryRowIsListed) {
    ASSERT_EQ(f->get_plugin_count(f), 50u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 50), nullptr);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->id, "com.quelvor.vasp");
    EXPECT_STREQ(f->get_plugin_descriptor(f, 4)->id, "com.quelvor.pravolt");
    const clap_plugin_descriptor_t* bexlow = f->get_plugin_descriptor(f, 9);
    EXPECT_EQ(features_of(bexlow), (std::vector<std::string>{"note-effect", "chords", "utility"}));
    const clap_plugin_descriptor_t* eq = f->get_plugin_descriptor(f, 20);
    EXPECT_STREQ(eq->name, "EQ");
    // The bytes E2 80 A6 are the UTF-8 ellipsis. The literal is split after them because a hex
    // escape takes every hex digit that follows, and would swallow "b24" too.
    EXPECT_STREQ(eq->description, "Parametric EQ with up to 24 bands (b1\xE2\x80\xA6" "b24).");
    EXPECT_EQ(features_of(eq)[0], "audio-effect");
    EXPECT_STREQ(f->get_plugin_descriptor(f, 5)->name, "Ulvan");

    auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(
        mod.entry->get_factory("clap.plugin-factory-info-as-auv2.draft0"));
    // One row for each Audio Unit type: "aumu" is an instrument, "aumi" a MIDI processor, "aumf"
    // an effect that also takes MIDI, "aufx" a plain effect. The index is the row's place in the
    // table.
    struct Case {
        std::uint32_t index;
        const char* type;
        const char* subtype;
    } cases[] = {{0, "aumu", "Vasp"}, {9, "aumi", "Bxlw"}, {19, "aumf", "Orvd"}, {20, "aufx", "Pequ"}, {49, "aufx", "Pump"}};
    for (const Case& c : cases) {
        clap_plugin_info_as_auv2_t au;
        ASSERT_TRUE(auv2->get_auv2_info(auv2, c.index, &au));
        EXPECT_STREQ(au.au_type, c.type);
        EXPECT_STREQ(au.au_subt, c.subtype);
    }
    auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
        mod.entry->get_factory("clap.plugin-factory-info-as-vst3/0"));
    EXPECT_STREQ(vst3->get_vst3_info(vst3, 20)->features, "Fx|EQ");
    EXPECT_EQ(vst3->get_vst3_info(vst3, 50), nullptr);
}

TEST_F(AllRowsModule, PortsOfEffectsAndNoteEffects) {
    struct Case {
        const char* row;
        std::uint32_t inputs;
        // Null when the row has only its main input; the checks of the second port are then
        // skipped.
        const char* second_input;
        const char* note_input;
        // False means the audio ports extension itself must be absent, not present with a count of
        // zero. Such a row is checked for a note output instead.
        bool audio_ports;
        std::uint32_t tail;
    } cases[] = {
        {"gate", 2, "Sidechain", "MIDI", true, 2147483647u},
        {"vocoder", 2, "Carrier", "Notes", true, 2147483647u},
        {"fet", 1, nullptr, "MIDI", true, 2147483647u},
        {"bexlow", 0, nullptr, "Notes", false, 0},
    };
    for (const Case& c : cases) {
        const clap_plugin_t* p = create(c.row);
        ASSERT_NE(p, nullptr) << c.row;
        auto* ports = ext<clap_plugin_audio_ports_t>(p, CLAP_EXT_AUDIO_PORTS);
        EXPECT_EQ(ports != nullptr, c.audio_ports) << c.row;
        if (ports) {
            ASSERT_EQ(ports->count(p, true), c.inputs) << c.row;
            clap_audio_port_info_t info;
            ASSERT_TRUE(ports->get(p, 0, true, &info));
            EXPECT_STREQ(info.name, "Input");
            // Main input and main output name each other by id 0, which lets the host pass one
            // buffer for both.
            EXPECT_EQ(info.in_place_pair, 0u);
            if (c.second_input) {
                ASSERT_TRUE(ports->get(p, 1, true, &info));
                EXPECT_STREQ(info.name, c.second_input);
                EXPECT_EQ(info.id, 1u);
                // The second input is not a main port and has no in-place partner: its signal only
                // steers the effect or feeds it, so its buffer must stay apart from the output.
                EXPECT_EQ(info.flags, 0u);
                EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
            }
            ASSERT_TRUE(ports->get(p, 0, false, &info));
            EXPECT_EQ(info.in_place_pair, 0u);
        }
        auto* notes = ext<clap_plugin_note_ports_t>(p, CLAP_EXT_NOTE_PORTS);
        clap_note_port_info_t np;
        ASSERT_TRUE(notes->get(p, 0, true, &np));
        EXPECT_STREQ(np.name, c.note_input) << c.row;
        if (!c.audio_ports) {
            ASSERT_TRUE(notes->get(p, 0, false, &np));
            EXPECT_STREQ(np.name, "Chords");
            // The chord output offers MIDI alone (bit value 2), unlike the instrument's note
            // input, which takes both dialects.
            EXPECT_EQ(np.supported_dialects, 2u);
        }
        EXPECT_EQ(ext<clap_plugin_tail_t>(p, CLAP_EXT_TAIL)->get(p), c.tail);
        p->destroy(p);
    }
}

TEST_F(AllRowsModule, ParameterListsOfOtherRows) {
    // Scans the list for the first parameter with this display name. Each entry read overwrites
    // out, so it holds the match only when the answer is true.
    auto param_named = [&](const clap_plugin_t* p, const char* name, clap_param_info_t& out) {
        auto* params = ext<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
        for (std::uint32_t i = 0; i < params->count(p); ++i)
            if (params->get_info(p, i, &out) && std::strcmp(out.name, name) == 0) return true;
        return false;
    };
    const clap_plugin_t* gate = create("gate");
    auto* params = ext<clap_plugin_params_t>(gate, CLAP_EXT_PARAMS);
    clap_param_info_t info;
    // The sidechain switch comes last in the list, so it is read at count - 1; the parameter set
    // of the same row ends with the key "sc_external".
    ASSERT_TRUE(params->get_info(gate, params->count(gate) - 1, &info));
    EXPECT_STREQ(info.name, "External Sidechain");
    // Hosts store parameter ids in projects and automation, so the number is pinned here: a change
    // would cut saved automation off from this parameter.
    EXPECT_EQ(info.id, 9333635u);
    gate->destroy(gate);

    const clap_plugin_t* vocoder = create("vocoder");
    params = ext<clap_plugin_params_t>(vocoder, CLAP_EXT_PARAMS);
    ASSERT_TRUE(params->get_info(vocoder, params->count(vocoder) - 1, &info));
    // The vocoder has a second input too, but it is the carrier, and its list does not end in the
    // external sidechain switch.
    EXPECT_STRNE(info.name, "External Sidechain");
    vocoder->destroy(vocoder);

    const clap_plugin_t* eq = create("eq");
    params = ext<clap_plugin_params_t>(eq, CLAP_EXT_PARAMS);
    ASSERT_TRUE(param_named(eq, "B1 Type", info));
    // 0x10000 marks an enumeration, added to stepped (0x01) and automatable (0x20), so hosts can
    // show the steps as a list of names.
    EXPECT_EQ(info.flags, 0x10021u);
    EXPECT_STREQ(info.module, "b1");  // 244 parameters: grouped by module
    char text[64];
    // A value between steps shows the name of the nearest one: 3.4 reads as step 3.
    ASSERT_TRUE(params->value_to_text(eq, info.id, 3.4, text, sizeof text));
    EXPECT_STREQ(text, "low cut");
    ASSERT_TRUE(params->value_to_text(eq, info.id, 9, text, sizeof text));
    EXPECT_STREQ(text, "tilt");
    double v = -1;
    // Case does not matter and an underscore may join the words, so key-style spelling finds the
    // step as well.
    ASSERT_TRUE(params->text_to_value(eq, info.id, "LOW_SHELF", &v));
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(param_named(eq, "B1 Freq", info));
    // The "k" scales the number, so 1.5 becomes 1500 in the parameter's own unit. The way back
    // prints two decimals and the same unit.
    ASSERT_TRUE(params->text_to_value(eq, info.id, "1.5 kHz", &v));
    EXPECT_EQ(v, 1500.0);
    ASSERT_TRUE(params->value_to_text(eq, info.id, 1500, text, sizeof text));
    EXPECT_STREQ(text, "1.50 kHz");
    ASSERT_TRUE(param_named(eq, "Output", info));  // "output_db": the unit word is dropped
    ASSERT_TRUE(params->value_to_text(eq, info.id, -6, text, sizeof text));
    EXPECT_STREQ(text, "-6.0 dB");
    eq->destroy(eq);

    // The classic compressors' stepped controls snap to their allowed values.
    const clap_plugin_t* fet = create("fet");
    params = ext<clap_plugin_params_t>(fet, CLAP_EXT_PARAMS);
    ASSERT_TRUE(param_named(fet, "Ratio", info));
    // Typed numbers go to the closer allowed ratio: 7 is one away from 8 and three from 4, so it
    // gives 8; 5 gives 4 by the same measure.
    ASSERT_TRUE(params->text_to_value(fet, info.id, "7", &v));
    EXPECT_EQ(v, 8.0);
    ASSERT_TRUE(params->text_to_value(fet, info.id, "5", &v));
    EXPECT_EQ(v, 4.0);
    fet->destroy(fet);

    const clap_plugin_t* vasp = create("vasp");
    params = ext<clap_plugin_params_t>(vasp, CLAP_EXT_PARAMS);
    EXPECT_EQ(params->count(vasp), 501u);
    ASSERT_TRUE(param_named(vasp, "OSC1 Table", info));
    EXPECT_STREQ(info.module, "osc1");
    EXPECT_EQ(info.flags, 0x10021u);
    EXPECT_EQ(info.max_value, 162.0);  // 160 built-in tables and three user slots
    // Values count from 0, so the built-in tables take 0 to 159 and the user slots 160 to 162.
    // Value 161 is therefore the second slot, and its key-style name parses back to the same
    // number.
    ASSERT_TRUE(params->value_to_text(vasp, info.id, 161, text, sizeof text));
    EXPECT_STREQ(text, "User 2");
    ASSERT_TRUE(params->text_to_value(vasp, info.id, "user_2", &v));
    EXPECT_EQ(v, 161.0);
    vasp->destroy(vasp);
}

}  // namespace
}  // namespace quelvor::clap
