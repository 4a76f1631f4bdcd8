#pragma once

// The shapes of a shared vault another member placed in an own folder, for the tests of that
// folder's deletion in both kinds of vault.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace lockwren::testing {

struct PlacedInADeletedFolder {
    const char* name;
    bool alone;        // an account shared alone, else a shared folder holding it
    bool folderAtRoot; // the deleted folder at the vault's root, else inside another folder
};

inline void PrintTo(const PlacedInADeletedFolder& c, std::ostream* os)
{
    *os << c.name;
}

inline const PlacedInADeletedFolder kPlacedInADeletedFolder[] = {
    {"AccountSharedAlone", true, false},
    {"SharedFolder", false, true},
};

inline std::string placedInADeletedFolderName(const ::testing::TestParamInfo<PlacedInADeletedFolder>& param)
{
    return param.param.name;
}

} // namespace lockwren::testing
