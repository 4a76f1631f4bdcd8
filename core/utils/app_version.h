#pragma once

#include <string>

namespace lockwren {

// The application package's version text, without build number (e.g. "6.0.0").
std::string getAppVersion();

// The version, "+" and the build number (e.g. "6.0.0+1"): the release text of the crash reports.
std::string getAppVersionWithBuildNumber();

} // namespace lockwren
