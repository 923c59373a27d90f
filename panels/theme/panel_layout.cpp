/*
 * Chooses the panel layout for community plug-ins. A package stored once for the process supplies
 * the layout if it parses; otherwise a grid of knobs is generated from the catalogue row. Ids
 * without the community prefix get no layout here.
 */
#include "theme/panel_layout.h"

#include <atomic>
#include <memory>

#include "catalogue/catalogue.h"

namespace quelvor::theme {

namespace {
std::atomic<const CommunityPackage*> package_slot{nullptr};
}

// The first call wins and later ones return false. The stored package is never freed or replaced,
// so pointers from community_package() stay valid.
bool set_community_package(CommunityPackage package) {
  auto* p = new CommunityPackage(std::move(package));
  const CommunityPackage* expected = nullptr;
  if (package_slot.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) return true;  // kept for the process
  delete p;
  return false;
}

const CommunityPackage* community_package() { return package_slot.load(std::memory_order_acquire); }

bool is_community_id(std::string_view id) { return id.size() >= 4 && id.starts_with("kqv:"); }

// Suffixes are stripped in list order, in one pass: "x_ms_db" becomes "x", but "x_db_ms" becomes
// "x db".
std::string knob_label_of_key(std::string_view key) {
  for (std::string_view suffix : {"_db", "_hz", "_ms"})
    while (key.ends_with(suffix)) key.remove_suffix(suffix.size());
  std::string out(key);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

Spec generated_spec(std::string_view builtin_id) {
  const BuiltinDescriptor* row = find_builtin(builtin_id);
  std::string title = row ? std::string(row->name) : "Plugin";
  // Without a row n is 0, so the loop below never dereferences the null row.
  size_t n = row ? row->params.size() : 0;
  // Six parameters give 4 columns and 2 rows, a panel of 560 x 372; the knob at i = 5 sits at
  // (180, 212).
  size_t c = n == 0 ? 1 : n <= 4 ? n : n <= 8 ? 4 : n <= 15 ? 5 : 8;
  size_t r = std::max<size_t>(1, (n + c - 1) / c);
  Spec s;
  s.widgets.push_back(LabelWidget{title, 28, 24, 22, std::string("#d9dce1"), std::nullopt});
  for (size_t i = 0; i < n; ++i) {
    KnobWidget k;
    k.param = std::string(row->params[i].key);
    k.x = float(128 * (i % c) + 52);
    k.y = float(136 * (i / c) + 76);
    k.size = 72;
    k.label = knob_label_of_key(row->params[i].key);
    s.widgets.push_back(std::move(k));
  }
  s.color = "#191b1e";
  s.width = float(128 * c + 48);
  s.height = float(136 * r + 100);
  return s;
}

// An empty layout, one that fails to parse or one with too many widgets gives nothing, and the
// caller falls back to the generated grid.
std::optional<SpecPanel> spec_from_package(const CommunityPackage& pkg) {
  if (pkg.layout.empty()) return std::nullopt;
  auto spec = parse_panel_spec(pkg.layout);
  if (!spec || spec->widgets.size() > max_spec_widgets) return std::nullopt;
  SpecPanel panel;
  panel.spec = std::move(*spec);
  panel.pictures.images = pkg.images;
  return panel;
}

std::optional<SpecPanel> load_panel_spec(std::string_view builtin_id) {
  if (!is_community_id(builtin_id)) return std::nullopt;
  if (const CommunityPackage* pkg = community_package()) {
    if (auto panel = spec_from_package(*pkg)) return panel;
  }
  SpecPanel panel;
  panel.spec = generated_spec(builtin_id);
  return panel;
}

}  // namespace quelvor::theme
