#pragma once

#include <QString>

// Some preprocessors (moc's, GNU modes) define `linux` as 1; the enumerator needs the name.
#ifdef linux
#undef linux
#endif

namespace lockwren::app {

// The running platform as the server's answers name it.
enum class PlatformName { android, iOS, macOS, windows, linux };

// "android", "iOS", "macOS", "windows" or "linux".
QString platformKey(PlatformName platform);

// The platform this build runs on.
PlatformName currentPlatformName();

constexpr bool isDesktopPlatform(PlatformName platform)
{
    return platform == PlatformName::windows || platform == PlatformName::macOS ||
           platform == PlatformName::linux;
}

} // namespace lockwren::app
