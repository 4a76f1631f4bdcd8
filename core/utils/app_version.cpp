/*
 * Joins the build settings' version and build number into the two release texts.
 */
#include "core/utils/app_version.h"

#include "core/build_settings.h"

namespace lockwren {

std::string getAppVersion()
{
    return build::kAppVersion;
}

std::string getAppVersionWithBuildNumber()
{
    return getAppVersion() + "+" + build::kBuildNumber;
}

} // namespace lockwren
