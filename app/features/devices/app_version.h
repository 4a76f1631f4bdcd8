#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The app versions that devices report, compared by semantic-version precedence.
namespace lockwren::app {

struct AppVersion {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    // The dot-separated identifiers after "-"; none for a release.
    std::vector<std::string> preRelease;
};

// A run of dot-separated numbers (a missing minor or patch counts 0, numbers after the third are
// ignored), then an optional pre-release after "-" and an optional build part after "+" (letters,
// digits, "-" and "."; the build part takes no part in the order). None when `text` is not so.
std::optional<AppVersion> parseAppVersion(std::string_view text);

// Negative, zero or positive as `a` comes before, with or after `b` (a pre-release comes before its
// release).
int compareAppVersions(const AppVersion& a, const AppVersion& b);

// Whether a device that reports `appVersion` runs at least `minimal`. A version that does not
// parse passes (it says nothing against the device); `minimal` must parse (std::invalid_argument).
bool runsAtLeast(std::string_view appVersion, std::string_view minimal);

} // namespace lockwren::app
