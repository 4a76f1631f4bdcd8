/*
 * Checks that the configured server origin uses HTTPS and the app version isn't empty.
 */
#include "core/build_settings.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(BuildSettings, PersonalServerOriginIsHttps)
{
    EXPECT_TRUE(std::string_view(lockwren::build::kPersonalServerOrigin).starts_with("https://"));
    EXPECT_FALSE(std::string_view(lockwren::build::kAppVersion).empty());
}
