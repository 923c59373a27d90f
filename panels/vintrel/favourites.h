#pragma once
// The analog synth's favourite presets: read once per browser state from the
// file beside its user presets, written back whole after each change.
// [main-thread] UI thread only.
#include <optional>
#include <string>
#include <vector>

namespace quelvor::panel {

// Loads the list on the first call (a failed read gives an empty list); later
// calls return the held list.
std::vector<std::string>& load_vintrel_favourites(std::optional<std::vector<std::string>>& held);
// Writes the held list (names joined by LF, no final line end); nothing while
// it was never loaded. Failures are dropped: the list in memory stays.
void save_vintrel_favourites(const std::optional<std::vector<std::string>>& held);

}  // namespace quelvor::panel
