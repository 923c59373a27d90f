// Module entry points, the CLAP side of the module, the factory and small helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "files/utf8_path.h"
#include "os/module.h"
#include "plugin.h"
#include "text/utf8.h"
#include "wrapper.h"

namespace quelvor::vst3 {

namespace {
// Its address is what matters: it lies inside this module, so the platform functions can find the
// module from it.
void anchor() {}
}  // namespace

// Asks the platform layer to keep this module loaded. InitDll treats false as a failed start.
bool pin_this_module() { return platform::pin_module_containing(reinterpret_cast<const void*>(&anchor)); }

// Finds the module's own clap_entry, initializes it and fetches its factories. The static is
// filled once, on first use, even if several threads arrive together. A failure on the way leaves
// the factory null, which is what callers test for.
const ClapSide& clap_side() {
    static ClapSide side = [] {
        ClapSide s;
        const void* here = reinterpret_cast<const void*>(&anchor);
        auto module = platform::module_path_containing(here);
        if (!module) return s;
        s.module_path = platform::path_to_utf8(*module);
        // The module stays loaded: the host holds it.
        auto* entry = static_cast<const clap_plugin_entry_t*>(platform::module_symbol_containing(here, "clap_entry"));
        // init() has to succeed before get_factory() may be asked. If it fails, entry and factory
        // stay null and countClasses() reports 0 classes.
        if (entry == nullptr || !entry->init(s.module_path.c_str())) return s;
        s.entry = entry;
        s.factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        // This second factory is optional. With a null here, the vendor and sub-category come from
        // the plain CLAP descriptor.
        s.vst3_info = static_cast<const clap_plugin_factory_as_vst3_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
        return s;
    }();
    return side;
}

// Ends the host process. Callers rely on it not returning: they go on as if the shown ids were
// unique, and lookups by id need that.
void stop_on_id_collision(const char* plugin_id, const char* param_name) {
    std::fprintf(stderr, "%s: VST3 parameter id collision on '%s'\n", plugin_id, param_name);
    std::abort();
}

namespace {
// The probe host offers no extensions and ignores requests, which is enough for instances that are
// never activated.
const void* probe_extension(const clap_host_t*, const char*) { return nullptr; }
void probe_request(const clap_host_t*) {}
}  // namespace

// Creates each plug-in of the CLAP factory once, lists its parameters, maps their ids and destroys
// it again. A collision stops the process here, before a host has been given the factory.
void check_shown_ids() {
    const ClapSide& s = clap_side();
    if (s.factory == nullptr) return;
    // A plain host without extensions: the instances only list their parameters.
    static const clap_host_t probe = {CLAP_VERSION_INIT, nullptr, "Quelvor VST3", "Quelvor", "", "1.0",
                                      probe_extension, probe_request, probe_request, probe_request};
    for (uint32_t i = 0; i < s.factory->get_plugin_count(s.factory); ++i) {
        const clap_plugin_descriptor_t* d = s.factory->get_plugin_descriptor(s.factory, i);
        const clap_plugin_t* p = d != nullptr ? s.factory->create_plugin(s.factory, &probe, d->id) : nullptr;
        // A plug-in that cannot be created is passed over, not treated as a collision.
        if (p == nullptr) continue;
        // A failed init() leaves params null, so the listing is skipped but destroy() below still
        // runs, as it must for each created instance.
        auto* params = p->init(p) ? static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS)) : nullptr;
        if (params != nullptr) {
            std::vector<std::uint32_t> ids;
            std::vector<std::string> names;
            for (uint32_t k = 0; k < params->count(p); ++k) {
                clap_param_info_t info{};
                // Ids and names are added in pairs, so the collision index also fits the names
                // when a parameter without information was skipped.
                if (!params->get_info(p, k, &info)) continue;
                ids.push_back(info.id);
                names.emplace_back(info.name);
            }
            ShownIds shown = map_param_ids(ids);
            if (shown.collision != ShownIds::npos) stop_on_id_collision(d->id, names[shown.collision].c_str());
        }
        p->destroy(p);
    }
}

// Decodes UTF-8 by hand and writes at most 127 UTF-16 units plus the terminating zero; longer text
// is cut. Example: the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
void utf8_to_utf16(const std::string& in, Vst::String128 out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < in.size() && o + 1 < 128;) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        int len;
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. Any other byte, such as a stray continuation byte, is skipped alone.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
        else { ++i; continue; }
        // A sequence cut off by the end of the text stops the conversion, so the loop below never
        // reads past the string.
        if (i + static_cast<std::size_t>(len) > in.size()) break;
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        i += static_cast<std::size_t>(len);
        if (cp >= 0x10000) {
            // A surrogate pair needs two units and the zero after them. At o = 125 it still fits
            // (125, 126, zero at 127); at 126 it does not, and half a pair is never written.
            if (o + 2 >= 128) break;
            // Example: U+1F600 leaves 0xF600; its upper ten bits 0x3D give D83D, its lower ten
            // bits 0x200 give DE00.
            cp -= 0x10000;
            out[o++] = static_cast<Vst::TChar>(0xD800 + (cp >> 10));
            out[o++] = static_cast<Vst::TChar>(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = static_cast<Vst::TChar>(cp);
        }
    }
    out[o] = 0;
}

// Null gives an empty string. Looking one unit ahead stays inside the text, because the current
// unit is not the terminating zero.
std::string utf16_to_utf8(const Vst::TChar* in) {
    std::string out;
    if (in == nullptr) return out;
    for (std::size_t i = 0; in[i] != 0; ++i) {
        std::uint32_t cp = static_cast<std::uint16_t>(in[i]);
        if (cp >= 0xD800 && cp < 0xDC00 && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // surrogate without its partner goes to append_utf8 as it is.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint16_t>(in[i + 1]) - 0xDC00);
            ++i;
        }
        append_utf8(out, cp);
    }
    return out;
}

// Reads the stream to its end in 64 KiB chunks. An empty stream is a success with empty output; a
// null stream is a failure.
bool read_stream(IBStream* s, std::string& out) {
    out.clear();
    if (s == nullptr) return false;
    char buf[65536];
    for (;;) {
        int32 got = 0;
        // An error after earlier chunks is taken as the end of the data.
        if (s->read(buf, sizeof buf, &got) != kResultOk) return !out.empty() || got > 0;
        if (got <= 0) return true;
        out.append(buf, static_cast<std::size_t>(got));
        // A short chunk is taken as the last: 70000 bytes arrive as 65536 and then 4464, with no
        // further read.
        if (got < static_cast<int32>(sizeof buf)) return true;
    }
}

bool write_stream(IBStream* s, const std::string& bytes) {
    if (s == nullptr) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The cap keeps a request within int32 even for very large data.
        int32 n = static_cast<int32>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        int32 wrote = 0;
        // A stream that reports success but wrote nothing counts as failed; the loop would
        // otherwise never end. A partial write goes on from where it stopped.
        if (s->write(const_cast<char*>(bytes.data() + done), n, &wrote) != kResultOk || wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// ---- factory -------------------------------------------------------------------

tresult PLUGIN_API Factory::queryInterface(const TUID iid, void** obj) {
    // The later factory interfaces derive from the earlier ones, so one pointer serves all four
    // ids.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Factory::release() {
    // The factory is process-wide and never freed; hosts may release it
    // and ask again.
    uint32 r = --refs_;
    // A count that reaches 0 is reported as 1, so a host does not conclude that the object is
    // gone.
    return r == 0 ? 1 : r;
}

namespace {
// Cuts the text to the field and always terminates it; null becomes an empty text.
void copy_text(char8* dst, std::size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}
// The vendor given for this plug-in by the VST3 information factory wins; the CLAP descriptor's is
// the fallback. index is the plug-in's place in the CLAP factory, which both factories have to
// share.
const char* vendor_of(const clap_plugin_descriptor_t* d, uint32_t index) {
    const ClapSide& s = clap_side();
    if (s.vst3_info != nullptr && s.vst3_info->get_vst3_info != nullptr) {
        const clap_plugin_info_as_vst3_t* info = s.vst3_info->get_vst3_info(s.vst3_info, index);
        if (info != nullptr && info->vendor != nullptr) return info->vendor;
    }
    return d->vendor;
}
// The information factory's text is passed on whole, bars included.
const char* subcategory_of(const clap_plugin_descriptor_t* d, uint32_t index) {
    const ClapSide& s = clap_side();
    if (s.vst3_info != nullptr && s.vst3_info->get_vst3_info != nullptr) {
        const clap_plugin_info_as_vst3_t* info = s.vst3_info->get_vst3_info(s.vst3_info, index);
        if (info != nullptr && info->features != nullptr) return info->features;
    }
    // Without the information factory: an instrument or an effect from the CLAP features.
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp(*f, CLAP_PLUGIN_FEATURE_INSTRUMENT) == 0) return "Instrument|Synth";
    return "Fx";
}
// The range check shared by the class functions. It gives null for a negative index, one past the
// end, or a CLAP side that did not start.
const clap_plugin_descriptor_t* descriptor(int32 index) {
    const ClapSide& s = clap_side();
    if (s.factory == nullptr || index < 0 || static_cast<uint32_t>(index) >= s.factory->get_plugin_count(s.factory))
        return nullptr;
    return s.factory->get_plugin_descriptor(s.factory, static_cast<uint32_t>(index));
}
}  // namespace

tresult PLUGIN_API Factory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    const ClapSide& s = clap_side();
    *info = PFactoryInfo();
    const char* vendor = s.vst3_info ? s.vst3_info->vendor : nullptr;
    const char* url = s.vst3_info ? s.vst3_info->vendor_url : nullptr;
    const char* email = s.vst3_info ? s.vst3_info->email_contact : nullptr;
    // Without a vendor from the information factory, vendor and URL are taken together from the
    // first plug-in. With no plug-in either, both are empty.
    if (vendor == nullptr) {
        const clap_plugin_descriptor_t* d = descriptor(0);
        vendor = d ? d->vendor : "";
        url = d ? d->url : "";
    }
    copy_text(info->vendor, sizeof info->vendor, vendor);
    copy_text(info->url, sizeof info->url, url);
    copy_text(info->email, sizeof info->email, email);
    // Tells hosts that the factory has Unicode class information, which getClassInfoUnicode
    // supplies.
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 PLUGIN_API Factory::countClasses() {
    const ClapSide& s = clap_side();
    return s.factory ? static_cast<int32>(s.factory->get_plugin_count(s.factory)) : 0;
}

// A shorter view of getClassInfo2, so the two cannot disagree.
tresult PLUGIN_API Factory::getClassInfo(int32 index, PClassInfo* info) {
    PClassInfo2 c;
    if (info == nullptr || getClassInfo2(index, &c) != kResultOk) return kInvalidArgument;
    *info = PClassInfo(c.cid, c.cardinality, c.category, c.name);
    return kResultOk;
}

tresult PLUGIN_API Factory::getClassInfo2(int32 index, PClassInfo2* info) {
    const clap_plugin_descriptor_t* d = descriptor(index);
    if (d == nullptr || info == nullptr) return kInvalidArgument;
    *info = PClassInfo2();
    // The class id is computed from the CLAP id, not stored. createInstance computes it the same
    // way, and the two must stay alike or hosts could not create what is listed here.
    class_id_for(d->id, info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    copy_text(info->category, sizeof info->category, kVstAudioEffectClass);
    copy_text(info->name, sizeof info->name, d->name);
    info->classFlags = 0;
    copy_text(info->subCategories, sizeof info->subCategories, subcategory_of(d, static_cast<uint32_t>(index)));
    copy_text(info->vendor, sizeof info->vendor, vendor_of(d, static_cast<uint32_t>(index)));
    copy_text(info->version, sizeof info->version, d->version);
    copy_text(info->sdkVersion, sizeof info->sdkVersion, "VST 3.7.2");
    return kResultOk;
}

// Converts the answer of getClassInfo2. The name, vendor and version texts become UTF-16; category
// and sub-categories stay 8-bit fields in this structure too.
tresult PLUGIN_API Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    PClassInfo2 c;
    if (getClassInfo2(index, &c) != kResultOk || info == nullptr) return kInvalidArgument;
    *info = PClassInfoW();
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    copy_text(info->category, sizeof info->category, c.category);
    utf8_to_utf16(c.name, info->name);
    info->classFlags = c.classFlags;
    copy_text(info->subCategories, sizeof info->subCategories, c.subCategories);
    utf8_to_utf16(c.vendor, info->vendor);
    utf8_to_utf16(c.version, info->version);
    utf8_to_utf16(c.sdkVersion, info->sdkVersion);
    return kResultOk;
}

// Computes the class id of each plug-in in turn and creates the one that matches cid. The object
// is only a wrapper at this point: the CLAP instance follows in Plugin::initialize.
tresult PLUGIN_API Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    const ClapSide& s = clap_side();
    if (s.factory == nullptr || cid == nullptr) return kInvalidArgument;
    for (int32 i = 0; i < countClasses(); ++i) {
        const clap_plugin_descriptor_t* d = descriptor(i);
        if (d == nullptr) continue;
        TUID id;
        class_id_for(d->id, id);
        if (!FUnknownPrivate::iidEqual(id, cid)) continue;
        auto* p = new Plugin(d);
        tresult r = p->queryInterface(iid, obj);
        // Gives up this function's own reference after queryInterface has added the host's. If the
        // interface was refused, the object goes away here and the host sees the error code with
        // *obj null.
        p->release();
        return r;
    }
    return kInvalidArgument;
}

tresult PLUGIN_API Factory::setHostContext(FUnknown*) { return kResultOk; }

}  // namespace quelvor::vst3

// ---- exported module functions -------------------------------------------------

// Which of these leave the module is the linker's business: a version script
// on Linux, a .def file for the Windows DLL.
extern "C" {

#if defined(_WIN32)
#define QUELVOR_VST3_EXPORT
#else
// Keeps the symbols visible even when the module is built with hidden visibility by default.
#define QUELVOR_VST3_EXPORT __attribute__((visibility("default")))
#endif

// The static and the comma operator make the id check run once, before the first factory pointer
// is returned.
QUELVOR_VST3_EXPORT Steinberg::IPluginFactory* GetPluginFactory() {
    static const bool ids_checked = (quelvor::vst3::check_shown_ids(), true);
    (void)ids_checked;
    static quelvor::vst3::Factory factory;
    // Each call hands out a reference of its own, which the caller gives back with release().
    factory.addRef();
    return &factory;
}

#if defined(_WIN32)
// Windows hosts call these once after loading and before unloading the DLL.
// The module pins itself here, so the pointers handed out (the factory, the
// CLAP side's tables) outlive whatever the host later does with its handle;
// nothing is freed on exit for the same reason.
QUELVOR_VST3_EXPORT bool InitDll() {
    // Pinning comes first: if it fails, the CLAP side is not started from here. A module without a
    // CLAP factory also refuses to load.
    return quelvor::vst3::pin_this_module() && quelvor::vst3::clap_side().factory != nullptr;
}
QUELVOR_VST3_EXPORT bool ExitDll() { return true; }
#else
// No set-up is needed here, since clap_side() starts on first use.
QUELVOR_VST3_EXPORT bool ModuleEntry(void*) { return true; }
QUELVOR_VST3_EXPORT bool ModuleExit() { return true; }
#endif

}
