#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lockwren {

// The name shown for an account: its own name when it has one, else the host (as the address wrote
// it, with the port when it is not the scheme's default) of the first of its comma-separated URLs,
// else `fallback`.
std::string getNonEmptyName(std::optional<std::string_view> name, std::optional<std::string_view> urls,
                            std::string_view fallback);

} // namespace lockwren
