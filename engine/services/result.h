#pragma once
// Errors are values: an operation gives its result or a user-facing text.
#include <expected>
#include <string>

namespace quelvor {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace quelvor
