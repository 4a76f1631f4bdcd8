#include "core/model/element_id.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lockwren {
namespace {

struct IdCase {
    std::string_view id;
    bool shared;
    std::string_view parentSharedVault;
    std::string_view inner;
};

constexpr IdCase kIds[] = {
    {"0_0", false, "0_0", "0_0"},
    {"sv42/0_0", true, "42", "0_0"},
    {"3_17/1_2_5", true, "3_17", "1_2_5"},
    // Cut at the first "/" for the shared vault, at the last one for the element.
    {"sv5/a/b", true, "5", "b"},
    // Only the first "sv" goes.
    {"svsv9/1", true, "sv9", "1"},
    // Without "/" the whole identifier comes back, less its first "sv".
    {"sv12", false, "12", "sv12"},
    {"4_2", false, "4_2", "4_2"},
    // "/" at either end.
    {"/x", true, "", "x"},
    {"sv1/", true, "1", ""},
};

TEST(ElementIDX, TakesIdentifiersApart)
{
    for (const auto& c : kIds) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ElementIDX::isShared(c.id), c.shared);
        EXPECT_EQ(ElementIDX::parentSharedVaultID(c.id), c.parentSharedVault);
        EXPECT_EQ(ElementIDX::elementIDInSharedVault(c.id), c.inner);
    }
}

TEST(ElementIDX, StateIDJoinsServerIdAndInnerId)
{
    EXPECT_EQ(stateID(7, kRootFolderID), "sv7/0_0");
    EXPECT_EQ(stateID(0, "12"), "sv0/12");
    EXPECT_EQ(ElementIDX::parentSharedVaultID(stateID(42, "12")), "42");
    EXPECT_EQ(ElementIDX::elementIDInSharedVault(stateID(42, "12")), "12");
}

TEST(ElementIDX, NonAsciiTextsAreCutOnlyAtTheSeparator)
{
    // UTF-8 bytes of "é" and "ß" never look like "/" or "sv".
    EXPECT_EQ(ElementIDX::parentSharedVaultID("é_1/ß"), "é_1");
    EXPECT_EQ(ElementIDX::elementIDInSharedVault("é_1/ß"), "ß");
}

} // namespace
} // namespace lockwren
