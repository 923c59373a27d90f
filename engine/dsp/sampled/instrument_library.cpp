#include "dsp/sampled/instrument_library.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "services/audio/output_file.h"
#include "services/paths/factory_content.h"
#include "services/paths/folder_replace.h"
#include "services/paths/paths.h"
#include "services/samples/sample_paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> subfolders(const fs::path& dir, bool& readable) {
    std::vector<fs::path> out;
    // (listed by the platform: a grouping folder of a long name lies past the
    // path length that std::filesystem's listing reaches under mingw)
    const auto entries = platform::folder_entries(dir);
    readable = entries.has_value();
    if (entries)
        for (const fs::path& name : *entries) {
            // A name that begins with "." is a replace's own (set aside or
            // being filled), never an instrument.
            if (platform::path_to_utf8(name).starts_with('.')) continue;
            std::error_code ec;
            if (fs::is_directory(dir / name, ec)) out.push_back(dir / name);
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::uint64_t folder_bytes(const fs::path& root) {
    std::uint64_t sum = 0;
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        // (listed by the platform: an instrument with a long name lies past
        // the path length that std::filesystem's listing reaches under mingw)
        const auto entries = platform::folder_entries(dir);
        if (!entries) continue;
        for (const fs::path& name : *entries) {
            const fs::path entry = dir / name;
            std::error_code ec;
            const auto st = fs::symlink_status(entry, ec);
            if (ec) continue;
            if (fs::is_directory(st)) {
                stack.push_back(entry);
            } else if (fs::is_symlink(st)) {
                // a link counts as an entry of its own; its target is not entered
            } else {
                const auto n = fs::file_size(entry, ec);
                if (!ec) sum += n;
            }
        }
    }
    return sum;
}

std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: out += "\\u00"; out += hex[c >> 4]; out += hex[c & 15];
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool lowered_less(const std::string& a, const std::string& b) { return a < b; }

// A request that names an instrument folder itself: its entry (none when its
// manifest does not read). Nothing when the request is not such a folder.
std::optional<std::optional<InstrumentEntry>> instrument_at_request(std::string_view request) {
    const fs::path as_folder = path_from_stored_text(request);
    if (!request.empty()) settle_samples_swap(as_folder);  // a re-import cut short leaves it whole first
    if (request.empty() || !holds_instrument(as_folder)) return std::nullopt;
    auto m = load_manifest(as_folder);
    if (!m) return std::optional<InstrumentEntry>();
    return std::optional<InstrumentEntry>(build_instrument_entry(as_folder, *m));
}

// The instrument a typed request names, in this order over every listing (the
// user's library, then the factory's): its id, its name (both trimmed, any
// case), then an id or name of the same letters and digits (name_key); last
// the one instrument of a listing whose key holds the request's. A name so
// never finds another instrument that only shares its key ("drums?" is not
// "Drums!", whose id "drums" is that key).
std::optional<InstrumentEntry> pick_instrument(const std::vector<std::vector<InstrumentEntry>>& listings,
                                               std::string_view request) {
    const std::string key = name_key(request);
    if (key.empty()) return std::nullopt;
    const std::string want = unicode_lowercase(trim_unicode(request));
    const auto first = [&](const auto& test) -> std::optional<InstrumentEntry> {
        for (const auto& all : listings)
            for (const auto& e : all)
                if (test(e)) return e;
        return std::nullopt;
    };
    if (auto found = first([&](const InstrumentEntry& e) { return unicode_lowercase(e.id) == want; })) return found;
    if (auto found = first([&](const InstrumentEntry& e) { return unicode_lowercase(e.name) == want; })) return found;
    if (auto found = first([&](const InstrumentEntry& e) { return name_key(e.id) == key || name_key(e.name) == key; }))
        return found;
    for (const auto& all : listings) {
        std::optional<InstrumentEntry> found;
        bool several = false;
        for (const auto& e : all) {
            if (name_key(e.id).find(key) != std::string::npos || name_key(e.name).find(key) != std::string::npos) {
                several = found.has_value();
                if (several) break;
                found = e;
            }
        }
        if (found && !several) return found;
    }
    return std::nullopt;
}

}  // namespace

std::string name_key(std::string_view text) {
    const std::string lower = unicode_lowercase(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(lower, pos);
        if (is_unicode_alnum(c)) out.append(lower, start, pos - start);
    }
    return out;
}

fs::path instruments_dir() {
    if (auto env = platform::environment_path("QUELVOR_INSTRUMENTS_DIR"); env && !env->empty()) return *env;
    if (auto music = platform::music_dir()) return *music / "Quelvor" / "Instruments";
    std::error_code ec;
    return fs::temp_directory_path(ec) / "Quelvor" / "Instruments";
}

std::optional<fs::path> factory_instruments_dir() { return factory_folder("instruments"); }

std::vector<InstrumentEntry> list_library_instruments() {
    const fs::path library = instruments_dir();
    std::vector<InstrumentEntry> out = list_instruments(library);
    const auto factory = factory_instruments_dir();
    if (!factory || factory->lexically_normal() == library.lexically_normal()) return out;
    for (InstrumentEntry& e : list_instruments(*factory))
        if (std::none_of(out.begin(), out.end(), [&](const InstrumentEntry& o) { return o.id == e.id; }))
            out.push_back(std::move(e));
    return out;
}

std::optional<InstrumentEntry> find_library_instrument(std::string_view request) {
    if (auto folder = instrument_at_request(request)) return *folder;
    std::vector<std::vector<InstrumentEntry>> listings{list_instruments(instruments_dir())};
    if (const auto factory = factory_instruments_dir()) listings.push_back(list_instruments(*factory));
    return pick_instrument(listings, request);
}

namespace {

// The lower-cased ids the listings give instruments other than those `mine`
// accepts (a grouping folder's, the factory's, the library's other ones).
std::set<std::string> instrument_ids_held(const fs::path& library,
                                          const std::function<bool(const InstrumentEntry&)>& mine) {
    std::set<std::string> held;
    for (const InstrumentEntry& e : list_instruments(library))
        if (!mine(e)) held.insert(unicode_lowercase(e.id));
    const auto factory = factory_instruments_dir();
    if (factory && factory->lexically_normal() != library.lexically_normal())
        for (const InstrumentEntry& e : list_instruments(*factory)) held.insert(unicode_lowercase(e.id));
    return held;
}

}  // namespace

std::optional<std::string> instrument_name_in(const fs::path& folder) {
    auto m = load_manifest(folder);
    return m ? std::optional<std::string>(m->name) : std::nullopt;
}

std::function<NamedSave(const HeldId& passed_over)> instrument_folder_chooser(const fs::path& library,
                                                                             std::string_view id_text,
                                                                             std::string_view name) {
    // Ids the listings give other instruments are not a new one's to take;
    // the same name's own in the library folder are replaced. (Listed once,
    // at the first choice: a save chooses again under its locks.)
    auto held = std::make_shared<std::optional<std::set<std::string>>>();
    return [=, id_text = std::string(id_text), name = std::string(name)](const HeldId& passed_over) {
        if (!*held)
            *held = instrument_ids_held(library, [&](const InstrumentEntry& e) {
                return e.path == library / e.path.filename() && same_item_name(e.name, name);
            });
        return folder_id_for_name(library, id_text, name, "instrument", k_instrument_temp_bytes, instrument_name_in,
                                  [&](std::string_view id) {
                                      return (*held)->contains(unicode_lowercase(id)) || (passed_over && passed_over(id));
                                  });
    };
}

bool instrument_id_held_elsewhere(const fs::path& library, std::string_view id) {
    const auto own = [&](const InstrumentEntry& e) {
        return e.path == library / e.path.filename() && path_text(e.path.filename()) == id;
    };
    return instrument_ids_held(library, own).contains(unicode_lowercase(id));
}

void retire_instrument_folder(const fs::path& old, const fs::path& kept) {
    // Hidden at once under the kept one's name, then removed.
    const fs::path aside = platform::temporary_path_beside(kept, ".old", ".");
    (void)remove_folder_tree(aside);
    std::error_code ec;
    fs::rename(old, aside, ec);
    (void)remove_folder_tree(ec ? old : aside);
}

void settle_instrument_leftovers(const fs::path& library) {
    static constexpr std::array<std::pair<std::string_view, LeftoverKind>, 4> suffixes{
        std::pair{std::string_view(".old"), LeftoverKind::set_aside},
        std::pair{std::string_view(".older"), LeftoverKind::set_aside},
        std::pair{std::string_view(".new"), LeftoverKind::filling},
        std::pair{std::string_view(".rebuild"), LeftoverKind::filling}};
    // The hidden names of a folder whose name is near the system's limit are
    // cut to fit, so theirs cannot be read back from them: such a leftover
    // belongs to the folder whose cut names it has, not to one of the cut name
    // (which would restore a second copy beside the item, or sweep a running
    // save's work under another lock).
    std::map<std::string, std::string, std::less<>> cut_owner;
    if (const auto entries = platform::folder_entries(library))
        for (const fs::path& entry : *entries) {
            const std::string name = path_text(entry);
            if (name.empty() || name.starts_with('.')) continue;
            for (const auto& [suffix, kind] : suffixes) {
                const std::string hidden = path_text(platform::temporary_path_beside(library / entry, suffix, ".").filename());
                if (hidden != "." + name + std::string(suffix)) cut_owner.emplace(hidden, name);
            }
        }
    const auto leftover = [&](std::string_view name) -> std::optional<LeftoverFolder> {
        for (const auto& [suffix, kind] : suffixes)
            if (name.size() > suffix.size() + 1 && name.starts_with('.') && name.ends_with(suffix)) {
                if (const auto owner = cut_owner.find(name); owner != cut_owner.end())
                    return LeftoverFolder{owner->second, kind};
                return LeftoverFolder{std::string(name.substr(1, name.size() - 1 - suffix.size())), kind};
            }
        return std::nullopt;
    };
    settle_leftover_folders(library, leftover, "instrument.json", remove_folder_tree);
}

namespace {

bool exists_here(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The temporary files in `folder` that a write into it, cut short, left: its
// instrument.json written in place or beside new samples, the SFZ import's
// report. Only the names those writers give them.
std::vector<fs::path> cut_short_writes(const fs::path& folder) {
    std::vector<fs::path> out;
    const auto entries = platform::folder_entries(folder);
    if (!entries) return out;
    const fs::path report = platform::temporary_path_beside(folder / "sfz-import.json", k_output_temporary_suffix);
    for (const fs::path& name : *entries) {
        if (!platform::is_temporary_name_of(name, folder / "instrument.json") &&
            !platform::is_temporary_name_of(name, folder / k_new_manifest_file) && name != report.filename())
            continue;
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(folder / name, ec))) out.push_back(folder / name);
    }
    return out;
}

// Finishes or undoes the samples swap in `folder` that its lock's holder, now
// gone, left (see the header), and removes what its cut-short writes left;
// the caller holds the lock.
void settle_samples_swap_held(const fs::path& folder) {
    const fs::path samples = folder / "samples", staged = folder / k_new_samples_folder,
                   old = folder / k_old_samples_folder, staged_manifest = folder / k_new_manifest_file;
    for (const fs::path& file : cut_short_writes(folder)) {
        std::error_code removed;
        fs::remove(file, removed);  // (one still open on Windows goes the next time)
    }
    std::error_code ec;
    if (exists_here(staged)) {
        // Stopped before the new samples came in: the old instrument stays.
        if (!exists_here(samples) && exists_here(old)) fs::rename(old, samples, ec);
        if (ec) return;
        (void)remove_folder_tree(staged);
        fs::remove(staged_manifest, ec);
    } else if (exists_here(staged_manifest)) {
        // Stopped after: its instrument.json, written before the swap, follows them.
        fs::rename(staged_manifest, folder / "instrument.json", ec);
        if (ec) return;
    }
    if (exists_here(old) && exists_here(samples)) (void)remove_folder_tree(old);
}

}  // namespace

void settle_samples_swap(const fs::path& folder) {
    if (!exists_here(folder / k_new_samples_folder) && !exists_here(folder / k_old_samples_folder) &&
        !exists_here(folder / k_new_manifest_file) && cut_short_writes(folder).empty())
        return;
    const platform::ItemLock lock(item_lock_file(folder));
    if (lock.locked()) settle_samples_swap_held(folder);
}

void settle_samples_swap_locked(const fs::path& folder) { settle_samples_swap_held(folder); }

Status swap_in_samples(const fs::path& folder) {
    const fs::path samples = folder / "samples", staged = folder / k_new_samples_folder,
                   old = folder / k_old_samples_folder, manifest = folder / "instrument.json";
    std::error_code ec;
    (void)remove_folder_tree(old);
    const bool had_old = exists_here(samples);
    if (had_old) {
        fs::rename(samples, old, ec);
        if (ec) return fail("cannot replace " + path_text(samples) + ": " + ec.message());
    }
    fs::rename(staged, samples, ec);
    if (ec) {
        std::error_code back;
        if (had_old) fs::rename(old, samples, back);
        return fail("cannot replace " + path_text(samples) + ": " + ec.message());
    }
    fs::rename(folder / k_new_manifest_file, manifest, ec);
    if (ec) {
        std::error_code back;
        fs::rename(samples, staged, back);
        if (had_old && !back) fs::rename(old, samples, back);
        return fail("cannot write " + path_text(manifest) + ": " + ec.message());
    }
    (void)remove_folder_tree(old);
    return {};
}

std::string given_instrument_id(std::string_view id_text) {
    const std::string id = device_safe_id(ascii_slug(id_text));
    std::string fitted(cut_at_char_boundary(id, k_max_name_bytes - k_instrument_temp_bytes));
    if (fitted.size() < id.size())
        while (!fitted.empty() && fitted.back() == '-') fitted.pop_back();
    return fitted;
}

bool holds_instrument(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "instrument.json", ec);
}

std::vector<InstrumentEntry> list_instruments(const fs::path& dir) {
    std::vector<InstrumentEntry> out;
    settle_instrument_leftovers(dir);
    bool readable = false;
    for (const fs::path& s : subfolders(dir, readable)) {
        settle_samples_swap(s);
        if (holds_instrument(s)) {
            if (auto m = load_manifest(s)) out.push_back(build_instrument_entry(s, *m));
            continue;
        }
        bool ok = false;
        for (const fs::path& t : subfolders(s, ok))
            if (holds_instrument(t))
                if (auto m = load_manifest(t)) out.push_back(build_instrument_entry(t, *m));
    }
    std::vector<std::string> keys;
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        order[i] = i;
        keys.push_back(unicode_lowercase(out[i].name));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lowered_less(keys[a], keys[b]); });
    std::vector<InstrumentEntry> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::optional<InstrumentEntry> find_instrument(const fs::path& dir, std::string_view request) {
    if (auto folder = instrument_at_request(request)) return *folder;
    return pick_instrument({list_instruments(dir)}, request);
}

InstrumentEntry build_instrument_entry(const fs::path& folder, const Manifest& m) {
    InstrumentEntry e;
    e.id = m.id;
    e.name = m.name;
    e.family = m.family;
    e.profile = m.profile;
    e.about = m.about;
    e.tags = m.tags;
    e.license = m.license;
    e.credit = m.credit;
    e.outputs = m.outputs;
    e.range = m.range;
    for (const Articulation& a : m.articulations) {
        if ((a.kind == "sustain" || a.kind == "oneshot") && a.mode != "stack") e.articulations.push_back(a.id);
        for (const Zone& z : a.zones)
            for (const Layer& l : z.layers) e.samples += l.rr.size();
    }
    if (m.fretted)
        for (const StringDef& s : m.fretted->strings) e.strings.push_back(s.name);
    e.disk_bytes = folder_bytes(folder);
    e.problems = check_manifest(m, std::nullopt).size();
    if (m.art && !m.art->thumb.empty()) {
        const fs::path t = folder / path_from_stored_text(m.art->thumb);
        std::error_code ec;
        if (fs::is_regular_file(t, ec)) e.thumb = t;
    }
    e.path = folder;
    return e;
}

std::vector<std::string> check_manifest(const Manifest& m, const std::optional<fs::path>& folder) {
    std::vector<std::string> out;
    const std::string& p = m.profile;
    if (p != "fretted" && p != "generic" && p != "organ" && p != "keys")
        out.push_back("unknown profile " + quote_text(p) + " (plays as generic)");
    if (p == "fretted" && (!m.fretted || m.fretted->strings.empty())) out.push_back("fretted profile without strings");
    for (const Articulation& a : m.articulations) {
        const std::string& k = a.kind;
        if (k != "sustain" && k != "oneshot" && k != "release" && k != "legato" && k != "noise")
            out.push_back(a.id + ": unknown kind " + quote_text(k));
        if (a.for_id && std::none_of(m.articulations.begin(), m.articulations.end(),
                                     [&](const Articulation& x) { return x.id == *a.for_id; }))
            out.push_back(a.id + ": `for` names missing articulation " + *a.for_id);
        for (const Zone& z : a.zones) {
            const std::string head = a.id + " zone " + std::to_string(z.root) + ":";
            const int lo = z.keys ? (*z.keys)[0] : z.root, hi = z.keys ? (*z.keys)[1] : z.root;
            if (hi < z.root || z.root < lo)
                out.push_back(head + " keys " + std::to_string(lo) + ".." + std::to_string(hi) + " do not contain the root");
            if (k != "noise" && k != "release" && !z.layers.empty()) {
                int expected = 1;
                bool gap = false;
                for (const Layer& l : z.layers) {
                    if (l.vel[0] != expected || l.vel[1] < expected) {
                        out.push_back(head + " velocity layers must cover 1..127 without gaps");
                        gap = true;
                        break;
                    }
                    expected = l.vel[1] + 1;
                }
                if (!gap && z.layers.back().vel[1] != 127 &&
                    std::none_of(out.begin(), out.end(), [&](const std::string& t) { return t.starts_with(head); }))
                    out.push_back(head + " velocity layers stop at " + std::to_string(z.layers.back().vel[1]));
            }
            if (z.position && m.fretted) {
                if (z.position->string >= m.fretted->strings.size()) {
                    out.push_back(head + " string " + std::to_string(z.position->string) + " does not exist");
                } else {
                    const auto note = static_cast<std::uint8_t>(m.fretted->strings[z.position->string].open + z.position->fret);
                    if (note != z.root)
                        out.push_back(head + " string " + std::to_string(z.position->string) + " fret " +
                                      std::to_string(z.position->fret) + " is note " + std::to_string(note));
                }
            }
            if (folder)
                for (const Layer& l : z.layers)
                    for (const Sample& s : l.rr)
                        for (const auto& [output, file] : s.files) {
                            std::error_code ec;
                            if (!fs::is_regular_file(resolve_sample_path(*folder, file), ec))
                                out.push_back("missing sample " + file);
                        }
        }
    }
    return out;
}

}  // namespace quelvor
