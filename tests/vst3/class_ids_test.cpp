// The class ids VST3 hosts store in their projects: every row answers the id
// it has always had, printed the same on every system and laid out in the
// system's own byte order, and each bundle's moduleinfo.json lists exactly
// the classes its factory answers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "class_ids.h"
#include "files/utf8_path.h"
#include "test_support/vst3_host.h"

namespace {

using namespace vst3host;
using namespace Steinberg;
using quelvor::vst3::class_id_text;

// Every class by name, with the id hosts have stored for it: a changed id
// loses the plug-in from every saved project.
const std::map<std::string, std::string> k_stored_ids = {
    {"Fixture", "E2BD19F414FE51D48A77F7E92641FF90"},
    {"Vasp", "B092ABB80A0D5C64958476EB8275D73C"},
    {"Vintrel", "26DE3DD044EB5B14B3289328D9DDEEFB"},
    {"Gurnick", "12AD8316BDF2588B85B939245968883A"},
    {"Pelk", "25EC26A611FC559C91321998FAD35C70"},
    {"Pravolt", "074BA11F25EE5E1483AE927973450653"},
    {"Ulvan", "98C6777C45D75414A50C94813E72AAF7"},
    {"Basic Synth", "F0BD03F1BACB52FC8B07B7662E66A811"},
    {"Drum Kit", "CECE319CE1B3586F84354F61FF3CE5BC"},
    {"Talvey", "6A2913FB7A3256B6B1304CEF5B9801A1"},
    {"Bexlow", "B1D4F386CD945E6194CB0794BE375F5D"},
    {"Vocal Tune", "9F6168C919F6530C87431B757C990FA8"},
    {"Hendrove", "C3A86EE243ED5E519CD4B92799B8A77B"},
    {"Voice Shifter", "1AB818654C8453D49382EBE987A85B9D"},
    {"Resonance Suppressor", "C4E2EB6581795256B84C6EA3FD61E767"},
    {"Vocal Rider", "C5255E27C5DF573EAE790D655EE1D667"},
    {"Halftime / Stutter", "D72D8037D4DA523E860D8F8B63872712"},
    {"Fenlowe", "5951ECEB972D5CAEBE9FF3394D554C45"},
    {"Lurra", "CE41D722C51E5D24B8E7881B23919AAD"},
    {"Mireth", "08766135B2635BF9AE622953C521FCE9"},
    {"Orvando", "B1AA78C2D25C5A29A47F88618F08DCB4"},
    {"EQ", "0504F70028475E9CA2CB14816191399A"},
    {"Compressor", "6EAE75D723235F1F9F17289383EEA037"},
    {"Gate", "41C7403AF4F955FD959ACB4881C538B7"},
    {"De-esser", "9C94CFEA137A5EA9B9FD08EA222B86B4"},
    {"Limiter", "762CF444111C523A9A679F3BEBF77B11"},
    {"Multiband Compressor", "19033E481DA45C849E78304D5CB34AFD"},
    {"FET Compressor", "B1D828445FDD5B0DB3B455D8CA341C30"},
    {"Opto Compressor", "94C83F7C229D55A4BBA7128E667F36D4"},
    {"Bus Compressor", "A4EF002FDFC153EBAF3C4A8446741BBE"},
    {"Clipper", "87CDF09819DC565BAA504E0E83EF217A"},
    {"Transient Shaper", "3CA7B9A5CCF55F3CA20EB5EC6352796D"},
    {"Stereo Imager", "8DFE90BBBC1551EFB05451A494AB91F7"},
    {"Tube EQ", "64B2FB05C49D50DAA01B322B65757E28"},
    {"Bass Enhancer", "6D261F6884AD5E62B808BE68F607C3DD"},
    {"Saturator", "C229322BFB805891A411B4E984111C46"},
    {"Retro", "DF91BB09088951B2B0E2FC49B0E6E793"},
    {"Amp", "AADAFD445C615A249B21FCDB0138919B"},
    {"Delay", "99883D5C4BD057559AC274868FD4F2DA"},
    {"Reverb", "AF089D488E61556EB8BC12671159E2A0"},
    {"Chorus", "004D05B8F9505F7CB2B8A23515E82E36"},
    {"Phaser", "68E5CF6BAA255D21A9C63146ACA2F769"},
    {"Flanger", "E63DEE40A47A5277BD211D0C8B91F176"},
    {"Tremolo / Auto-pan", "973BC731191152FE8FD2D1FB53323D0D"},
    {"Shimmer Reverb", "377D83DD2FC95521B4AD7FAF062AB878"},
    {"Multiband Squash", "014695448D465777A28222D8E5B47DBA"},
    {"Distortion", "D5C2DC4B80975825B683F5344B05A3E1"},
    {"Frequency Shifter", "21531B2A151C560DB54464EB92F70310"},
    {"Gater", "BEE7B32E43AC51FDBB3FE634821EF74E"},
    {"Auto-Wah", "BCE2C842EF1F5CAF91736C0AF1EBA2B6"},
    {"Pump", "999D8BA5C20751448871D698ADE328B4"},
};

// The TUID a host makes from a stored id.
bool parse(const std::string& text, TUID out) {
    // The printed form reads the same on every system, and the FUID holds it in this system's byte
    // order, so the bytes written to out can be compared directly with what the factory reports.
    // On text that cannot be read, out is left untouched.
    FUID id;
    if (!id.fromString(text.c_str())) return false;
    id.toTUID(out);
    return true;
}

// The same 16 bytes with the first 32-bit part and the two 16-bit parts
// reversed: the other system's order.
void swapped(const TUID in, TUID out) {
    // Pravolt's id printed as 07 4B A1 1F 25 EE 5E 14 becomes 1F A1 4B 07 EE 25 14 5E, and the
    // last eight bytes stay in place. Applying the order twice gives the original back. The two
    // buffers must be different, because out is written while in is still being read.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = in[order[i]];
}

// Reaches one id by three routes, the factory's answer, the SDK's own macro and the parts computed
// from the plug-in's text id, and requires all of them to agree.
TEST(Vst3ClassIds, PravoltsIdIsTheSdksOwnLayoutOfItsPrintedParts) {
    Bundle b;
    ASSERT_TRUE(b.load(bundle_binary("Pravolt"))) << b.error;
    PClassInfo ci;
    ASSERT_EQ(b.factory->getClassInfo(0, &ci), kResultOk);
    // What a host that names the class in its own code holds.
    const TUID declared = INLINE_UID(0x074BA11F, 0x25EE5E14, 0x83AE9279, 0x73450653);
    // The raw bytes are compared because a wrong byte order in memory is what a host with a
    // compiled-in id would stumble over.
    EXPECT_EQ(std::memcmp(ci.cid, declared, sizeof(TUID)), 0) << class_id_text(ci.cid);
    EXPECT_EQ(class_id_text(ci.cid), "074BA11F25EE5E1483AE927973450653");
    // Ties the computation to the stored id: a change to the text id or to the way the parts are
    // derived shows up here.
    auto parts = quelvor::vst3::class_id_parts("com.quelvor.pravolt");
    EXPECT_EQ(FUID(parts.l1, parts.l2, parts.l3, parts.l4), FUID::fromTUID(ci.cid));
}

// Walks the rows of the bundle that holds them all, looks each up by name in the table above, and
// then creates the class from the stored text alone, the way a reopened project does.
TEST(Vst3ClassIds, EveryRowAnswersTheIdItsHostsStoredAndOpensFromIt) {
    Bundle b;
    ASSERT_TRUE(b.load(bundle_binary("Quelvor-all"))) << b.error;
    void* f3 = nullptr;
    // The query hands out a reference of its own, which the release at the end of the test gives
    // back.
    ASSERT_EQ(b.factory->queryInterface(IPluginFactory3::iid, &f3), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(f3);
    const int32 classes = b.factory->countClasses();
    // The table above has 51 names and this bundle 50 classes. The loop goes from bundle to table,
    // so an entry without a row here is not reported; this count is what notices a lost row.
    ASSERT_EQ(classes, 50);
    std::set<std::string> seen;
    for (int32 c = 0; c < classes; ++c) {
        PClassInfo ci;
        PClassInfo2 ci2;
        PClassInfoW ciw;
        ASSERT_EQ(b.factory->getClassInfo(c, &ci), kResultOk);
        // The third factory interface extends the second, so one pointer serves both the second
        // and the Unicode form of the class info.
        ASSERT_EQ(factory3->getClassInfo2(c, &ci2), kResultOk);
        ASSERT_EQ(factory3->getClassInfoUnicode(c, &ciw), kResultOk);
        SCOPED_TRACE(ci.name);
        // Hosts differ in which of the three forms they ask for, so the id must be the same in
        // each.
        EXPECT_EQ(std::memcmp(ci.cid, ci2.cid, sizeof(TUID)), 0);
        EXPECT_EQ(std::memcmp(ci.cid, ciw.cid, sizeof(TUID)), 0);
        auto stored = k_stored_ids.find(ci.name);
        // Has to be fatal, because the next lines read through the iterator.
        ASSERT_NE(stored, k_stored_ids.end());
        EXPECT_EQ(class_id_text(ci.cid), stored->second);
        EXPECT_TRUE(seen.insert(stored->second).second) << "two rows share " << stored->second;
        // A host restoring a project parses the stored text and asks for it.
        TUID restored;
        ASSERT_TRUE(parse(stored->second, restored));
        EXPECT_EQ(std::memcmp(restored, ci.cid, sizeof(TUID)), 0);
        void* obj = nullptr;
        ASSERT_EQ(b.factory->createInstance(restored, Vst::IComponent::iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // The instance is only created to show that the id opens it; the reference is given back
        // at once, without initialising the component.
        static_cast<Vst::IComponent*>(obj)->release();
        // The bytes in the other system's order name no class.
        TUID other;
        swapped(restored, other);
        // Cleared first, so that a pointer still null after the call shows that the refused
        // request handed nothing out.
        obj = nullptr;
        EXPECT_NE(b.factory->createInstance(other, Vst::IComponent::iid, &obj), kResultOk);
        EXPECT_EQ(obj, nullptr);
    }
    factory3->release();
}

// Builds the form the factory uses for its sub categories: a list of "Fx" and "EQ" becomes
// "Fx|EQ", and an empty list gives an empty string.
std::string joined(const nlohmann::json& list) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : "|") + s.get<std::string>();
    return out;
}

// Hosts can list a bundle's classes from this file without loading the binary, so each field is
// compared with what the factory says once it is loaded.
TEST(Vst3ClassIds, EachBundlesModuleInfoListsExactlyWhatItsFactoryAnswers) {
    struct Case {
        const char* bundle;
        int32 classes;
    };
    const Case cases[] = {{"Pravolt", 1}, {"Quelvor-all", 50}, {"Fixture", 1}, {"FixtureTopBit", 1}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.bundle);
        const std::string binary = bundle_binary(t.bundle);
        Bundle b;
        ASSERT_TRUE(b.load(binary)) << b.error;
        namespace fs = std::filesystem;
        // The binary lies in Contents/<platform>/ inside the bundle, so two steps up lead to
        // Contents, next to whose platform folder Resources stands.
        fs::path resources = quelvor::platform::path_from_utf8(binary).parent_path().parent_path() / "Resources";
        std::ifstream in(resources / "moduleinfo.json");
        ASSERT_TRUE(in.good());
        // With exceptions switched off, malformed JSON comes back as a discarded value, which the
        // next line turns into an ordinary test failure.
        nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(info.is_discarded());
        EXPECT_EQ(info.value("Name", ""), t.bundle);
        void* f2 = nullptr;
        ASSERT_EQ(b.factory->queryInterface(IPluginFactory2::iid, &f2), kResultOk);
        auto* factory2 = static_cast<IPluginFactory2*>(f2);
        ASSERT_EQ(b.factory->countClasses(), t.classes);
        // Equal counts make the index valid on both sides of the loop below and leave no room for
        // extra classes in the file.
        ASSERT_EQ(info["Classes"].size(), static_cast<std::size_t>(t.classes));
        for (int32 c = 0; c < t.classes; ++c) {
            PClassInfo2 ci;
            ASSERT_EQ(factory2->getClassInfo2(c, &ci), kResultOk);
            SCOPED_TRACE(ci.name);
            // Matched by position, so the file must list the classes in the factory's order as
            // well.
            const auto& listed = info["Classes"][static_cast<std::size_t>(c)];
            const std::string cid = listed.value("CID", "");
            EXPECT_EQ(cid, class_id_text(ci.cid));
            // Also holds the name against the table; a class name that is not in it throws here
            // and fails the test.
            EXPECT_EQ(cid, k_stored_ids.at(ci.name));
            EXPECT_EQ(listed.value("Name", ""), ci.name);
            EXPECT_EQ(listed.value("Category", ""), ci.category);
            EXPECT_EQ(listed.value("Vendor", ""), ci.vendor);
            EXPECT_EQ(listed.value("Version", ""), ci.version);
            EXPECT_EQ(listed.value("SDKVersion", ""), ci.sdkVersion);
            EXPECT_EQ(joined(listed["Sub Categories"]), ci.subCategories);
            // A missing key reads as -1 here, or as all bits set for the flags below, so it shows
            // as a mismatch with any ordinary value.
            EXPECT_EQ(listed.value("Cardinality", -1), ci.cardinality);
            EXPECT_EQ(listed.value("Class Flags", 0xFFFFFFFFu), ci.classFlags);
            // A host that lists the class from the file opens it with the listed id.
            TUID id;
            ASSERT_TRUE(parse(cid, id));
            void* obj = nullptr;
            ASSERT_EQ(b.factory->createInstance(id, Vst::IComponent::iid, &obj), kResultOk);
            static_cast<Vst::IComponent*>(obj)->release();
        }
        // Balances the query above, once for each bundle.
        factory2->release();
    }
}

}  // namespace
