#pragma once
// Which layout a community plug-in's editor draws: the package's own
// "panel.json" when it reads and holds at most 256 widgets, otherwise a plain
// layout generated from the built-in's parameters (a title and a knob grid).
// [thread-safe] The package store is set at most once; reading never blocks.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/spec_render.h"

namespace quelvor::theme {

struct CommunityPackage {
  std::string layout;  // "panel.json" text
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> images;
};

// Sets the process-wide package once; later calls return false and change nothing.
bool set_community_package(CommunityPackage package);
const CommunityPackage* community_package();

bool is_community_id(std::string_view id);

// No layout unless the id begins with "kqv:"; for such ids always one.
std::optional<SpecPanel> load_panel_spec(std::string_view builtin_id);

// The package's layout when it reads and holds at most 256 widgets.
std::optional<SpecPanel> spec_from_package(const CommunityPackage& pkg);

// The generated layout for a built-in's parameters.
Spec generated_spec(std::string_view builtin_id);
std::string knob_label_of_key(std::string_view key);

}  // namespace quelvor::theme
