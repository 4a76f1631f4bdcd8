#pragma once

#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::testing {

// Restores the process-wide platform instance when a test that replaced it ends.
class PlatformInstanceGuard {
public:
    PlatformInstanceGuard() : saved_(LockwrenCorePlatform::sharedInstance()) {}
    ~PlatformInstanceGuard() { LockwrenCorePlatform::setInstance(saved_); }

private:
    std::shared_ptr<LockwrenCorePlatform> saved_;
};

} // namespace lockwren::testing
