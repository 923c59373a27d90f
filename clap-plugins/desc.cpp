/*
 * Parses the embedded row table once and builds one CLAP descriptor per row from the row and its
 * catalogue entry. A call to descriptor() starts the build, which loads the rows first if nothing
 * has yet. Descriptors hold bare pointers, so the texts, feature arrays and descriptor list sit in
 * heap objects that are not deleted. Malformed table data aborts the process, so the build works
 * only with checked rows.
 */
#include "desc.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "catalogue/catalogue.h"
#include "services/embedded.h"
#include "services/json/json.h"
#include "text.h"

namespace quelvor::clap {

namespace {

// Not returning lets callers use an optional or a pointer right after the check that would have
// ended here.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "quelvor: %s\n", what.c_str());
    std::abort();
}

// Every text a descriptor points to, and the feature arrays; never freed.
struct KeepAlive {
    std::mutex lock;
    // A deque does not move its elements when it grows at the end. Short strings keep their
    // characters inside the string object, so a growing vector would leave earlier c_str()
    // pointers dangling.
    std::deque<std::string> texts;
    std::deque<std::vector<const char*>> arrays;
};

KeepAlive& keep_alive() {
    // Allocated and not deleted, so no destructor at exit can free texts that a host still points
    // to.
    static KeepAlive* k = new KeepAlive();
    return *k;
}

std::vector<PluginRow> load_rows() {
    auto text = embedded_file("plugin/rows.json");
    if (!text) broken("missing plug-in row table");
    auto doc = json::parse(*text);
    if (!doc || !doc->is_array()) broken("plug-in row table is not a JSON array");
    std::vector<PluginRow> rows;
    for (const json::Value& r : *doc) {
        auto text_of = [&](std::string_view key) -> std::optional<std::string_view> {
            const json::Value* v = json::member(r, key);
            return v ? json::as_string(*v) : std::nullopt;
        };
        auto id = text_of("id");
        auto code = text_of("code");
        auto vst3 = text_of("vst3");
        const json::Value* kind = json::member(r, "kind");
        const json::Value* features = json::member(r, "features");
        // 3 stands for "no valid kind". A missing or unreadable kind fails the same check as one
        // out of range, and the cast below only sees 0 to 2.
        std::uint64_t kind_n = 3;
        if (kind != nullptr) kind_n = json::as_u64(*kind).value_or(3);
        if (!id || !code || code->size() != 4 || !vst3 || kind_n > 2 || !features || !features->is_array())
            broken("malformed plug-in row");
        PluginRow row;
        // The views point into the parsed document, which ends with this function, so the row
        // takes copies.
        row.id = std::string(*id);
        row.code = std::string(*code);
        row.vst3_subcategory = std::string(*vst3);
        row.kind = static_cast<PluginKind>(kind_n);
        for (const json::Value& f : *features) {
            auto s = json::as_string(f);
            if (!s) broken("malformed plug-in row features");
            row.features.emplace_back(*s);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Descriptors {
    std::vector<clap_plugin_descriptor_t> list;
};

Descriptors& descriptors_storage() {
    static Descriptors* d = new Descriptors();
    return *d;
}

std::once_flag g_descriptors_once;

}  // namespace

std::span<const PluginRow> build_row_table() {
    static const std::vector<PluginRow>* rows = new std::vector<PluginRow>(load_rows());
    return *rows;
}

std::span<const PluginRow> plugin_rows() { return build_row_table(); }

int find_row_index(std::string_view id) {
    auto rows = plugin_rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

std::string plugin_id(const PluginRow& row) {
    constexpr std::string_view community = "kqv:";
    if (row.id.starts_with(community)) return "com.quelvor.community." + row.id.substr(community.size());
    return "com.quelvor." + row.id;
}

bool row_has_sidechain(const PluginRow& row) noexcept {
    // Tested before the names: an instrument or note effect gets false even if its id is in the
    // list.
    if (row.kind != PluginKind::audio_effect) return false;
    for (std::string_view id : {"gate", "pump", "buscomp", "vocoder", "multiband", "compressor"})
        if (row.id == id) return true;
    return false;
}

std::string first_sentence(std::string_view description) {
    std::size_t cut = description.find(". ");
    // The + 1 keeps the full stop: "Warm. Wide." has its cut at 4 and yields "Warm.". Without a
    // full stop followed by a space, the whole text stays.
    std::string_view head = cut == std::string_view::npos ? description : description.substr(0, cut + 1);
    return std::string(trim_unicode(head));
}

const char* keep_c_string(std::string text) {
    if (text.find('\0') != std::string::npos) text.clear();
    KeepAlive& k = keep_alive();
    std::lock_guard<std::mutex> guard(k.lock);
    return k.texts.emplace_back(std::move(text)).c_str();
}

void build_descriptors() {
    // Threads that arrive during the first build wait for it to finish, so later reads of the list
    // need no lock.
    std::call_once(g_descriptors_once, [] {
        auto rows = build_row_table();
        const char* vendor = keep_c_string(std::string(k_vendor));
        const char* url = keep_c_string(std::string(vendor_url()));
        const char* version = keep_c_string(std::string(k_version));
        Descriptors& d = descriptors_storage();
        d.list.reserve(rows.size());
        for (const PluginRow& row : rows) {
            const BuiltinDescriptor* builtin = find_builtin(row.id);
            if (builtin == nullptr) broken("every plugin row names a built-in");
            std::vector<const char*> features;
            static constexpr const char* kind_feature[] = {"instrument", "audio-effect", "note-effect"};
            features.push_back(keep_c_string(kind_feature[static_cast<int>(row.kind)]));
            for (const std::string& f : row.features) features.push_back(keep_c_string(f));
            // CLAP passes no count for the features; the null pointer marks the end of the array.
            features.push_back(nullptr);
            const char* const* feature_array;
            {
                KeepAlive& k = keep_alive();
                // Held in its own block because keep_c_string, called again below, takes the same
                // mutex; still holding it there would deadlock.
                std::lock_guard<std::mutex> guard(k.lock);
                feature_array = k.arrays.emplace_back(std::move(features)).data();
            }
            clap_plugin_descriptor_t desc{};
            desc.clap_version = QUELVOR_CLAP_VERSION_INIT;
            desc.id = keep_c_string(plugin_id(row));
            desc.name = keep_c_string(std::string(builtin->name));
            desc.vendor = vendor;
            desc.url = url;
            desc.manual_url = url;
            desc.support_url = url;
            desc.version = version;
            desc.description = keep_c_string(first_sentence(builtin->description));
            desc.features = const_cast<const char**>(feature_array);
            d.list.push_back(desc);
        }
    });
}

const clap_plugin_descriptor_t* descriptor(std::size_t row_index) {
    build_descriptors();
    const Descriptors& d = descriptors_storage();
    // An index past the last row gives null.
    return row_index < d.list.size() ? &d.list[row_index] : nullptr;
}

}  // namespace quelvor::clap
