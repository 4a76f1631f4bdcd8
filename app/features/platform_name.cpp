/*
 * Settles the running platform at compile time and turns a platform into its text key; a system
 * that none of the macros names counts as linux.
 */
#include "app/features/platform_name.h"

#include <QtGlobal>

namespace lockwren::app {

QString platformKey(PlatformName platform)
{
    switch (platform) {
    case PlatformName::android:
        return QStringLiteral("android");
    case PlatformName::iOS:
        return QStringLiteral("iOS");
    case PlatformName::macOS:
        return QStringLiteral("macOS");
    case PlatformName::windows:
        return QStringLiteral("windows");
    case PlatformName::linux:
        return QStringLiteral("linux");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it reads
    // as linux too.
    return QStringLiteral("linux");
}

PlatformName currentPlatformName()
{
#if defined(Q_OS_ANDROID)
    return PlatformName::android;
#elif defined(Q_OS_IOS)
    return PlatformName::iOS;
#elif defined(Q_OS_MACOS)
    return PlatformName::macOS;
#elif defined(Q_OS_WIN)
    return PlatformName::windows;
#else
    return PlatformName::linux;
#endif
}

} // namespace lockwren::app
