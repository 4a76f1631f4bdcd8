#include "core/features/browser_extension_channel/strength_warm_up.h"

#include "core/cryptography/password_strength.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/browser_extension_channel/fake_extension_vaults.h"
#include "tests/support/event_loop.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lockwren::testing::extension::warm_up {
namespace {

const char* const kPasswords[] = {"123456", "Tr0ub4dor&3", "correct horse battery staple", "", "qwerty"};

// Unlocked personal vault 1 of 300 accounts of varied passwords (vault 0 locked), with `changed`
// given to the account "w7".
void fill(FakeExtensionVaults& vaults, const std::string& changed)
{
    vaults.vaults[0] = {.isPro = false, .unlocked = false};
    auto& open = vaults.vaults[1];
    open.unlocked = true;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        std::string password = i == 7 ? changed : kPasswords[i % 5] + std::string(i % 3 ? n : "");
        open.accounts.emplace_back("w" + n, "Site " + n, "0_0", false,
                                   std::vector<std::string>{"https://site" + n + ".test"}, "user" + n,
                                   std::move(password), std::nullopt, std::nullopt);
    }
}

std::string listText(FakeExtensionVaults& vaults, std::shared_ptr<StrengthCache> strengths,
                     std::shared_ptr<VaultListTexts> texts = nullptr)
{
    BrowserExtensionEventStream events;
    BrowserExtensionRequestContext context{vaults, events, {}, std::move(strengths), std::move(texts)};
    const Json request = {{"request", "getVaultListContent"}};
    const std::function<void()> refresh = [] {};
    return *runTask(handleBrowserExtensionMessagesAsText(request, refresh, context));
}

// Every strength of the listed vault is in `cache`, the one the event loop estimates.
void expectAllKnown(const StrengthCache& cache, const FakeExtensionVaults& vaults)
{
    for (const auto& account : vaults.vaults.at(1).accounts) {
        SCOPED_TRACE(account.id());
        EXPECT_EQ(cache.known(account), getAccountStatePasswordStrength(account));
    }
}

TEST(StrengthWarmUp, APublicationLeavesEveryStrengthKnownAndTheListUnchanged)
{
    FakeExtensionVaults vaults;
    fill(vaults, "hunter2");
    const std::string cold = listText(vaults, std::make_shared<StrengthCache>());

    const auto cache = std::make_shared<StrengthCache>();
    StrengthWarmUp warmUp(cache);
    warmUp.start(vaults.vaultToList());
    EXPECT_TRUE(warmUp.isRunning());
    ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
    // Known before the browser asks: its list estimates nothing.
    expectAllKnown(*cache, vaults);
    EXPECT_EQ(parseJson(listText(vaults, cache)), parseJson(cold));

    // No vault open: nothing to warm, and the content waiting behind a running warm-up is dropped.
    FakeExtensionVaults running, waiting, locked;
    fill(running, "letmein1");
    fill(waiting, "password1");
    warmUp.start(locked.vaultToList());
    EXPECT_FALSE(warmUp.isRunning());
    warmUp.start(running.vaultToList());
    // Workers that are all done before they are awaited end the warm-up at once (seen on a loaded
    // machine): then no content waits behind it to be dropped.
    const bool busy = warmUp.isRunning();
    warmUp.start(waiting.vaultToList());
    warmUp.start(locked.vaultToList());
    ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
    EXPECT_TRUE(cache->known(running.vaults.at(1).accounts.at(7)).has_value());
    if (busy) {
        EXPECT_FALSE(cache->known(waiting.vaults.at(1).accounts.at(7)).has_value());
    }
}

// Publications that come while a warm-up runs: the newest content is warmed after it; a list asked
// while a warm-up runs waits for it and answers as a cold list does.
TEST(StrengthWarmUp, APasswordChangedDuringAWarmUpGetsItsNewStrength)
{
    const std::string before = "123456", middle = "password1", after = "Vq8#mZt!2rLw9$kPx";
    FakeExtensionVaults first, second, third, fourth;
    fill(first, before);
    fill(second, middle);
    fill(third, after);
    fill(fourth, "dragon");
    const auto& changed = third.vaults.at(1).accounts.at(7);
    ASSERT_NE(getAccountStatePasswordStrength(first.vaults.at(1).accounts.at(7)),
              getAccountStatePasswordStrength(changed));
    const std::string cold = listText(fourth, std::make_shared<StrengthCache>());

    const auto cache = std::make_shared<StrengthCache>();
    StrengthWarmUp warmUp(cache);
    warmUp.start(first.vaultToList());
    warmUp.start(second.vaultToList());
    warmUp.start(third.vaultToList());
    ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
    expectAllKnown(*cache, third);
    EXPECT_EQ(cache->known(changed), getAccountStatePasswordStrength(changed));

    // Asked while the warm-up of the newest content runs (on a loaded machine the workers may
    // already be done: the list must be the same either way).
    warmUp.start(fourth.vaultToList());
    EXPECT_EQ(parseJson(listText(fourth, cache)), parseJson(cold));
    ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
    expectAllKnown(*cache, fourth);
}

// The list written ahead at a publication is the very text the first list sends, byte for byte
// what the JSON library writes from the list's value; a list asked while it is being written waits
// for it (or writes it, when asked first) rather than writing it twice.
TEST(StrengthWarmUp, APublicationWritesTheFirstListAheadByteForByte)
{
    PublishedExtensionVaults vaults;
    fill(vaults, "hunter2");
    const AccountStrength strength = [](const InternetAccountState& account) {
        return getAccountStatePasswordStrength(account);
    };
    const std::string expected =
        VaultListContentForBrowserExtensions::compute(vaults.vaultList(), vaults.vaultToList(), strength)
            .toMap()
            .dump();

    for (const bool askedAtOnce : {false, true}) {
        SCOPED_TRACE(askedAtOnce);
        const auto cache = std::make_shared<StrengthCache>();
        const auto texts = std::make_shared<VaultListTexts>();
        StrengthWarmUp warmUp(cache, texts);
        warmUp.start(vaults.vaultList(), vaults.vaultToList());
        std::shared_ptr<const std::string> listed;
        if (askedAtOnce) {
            listed = runTask(vaultListText(vaults.vaultList(), vaults.vaultToList(), cache, texts));
            EXPECT_EQ(*listed, expected);
        }
        ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
        const auto written = texts->find(vaults.vaultList(), vaults.vaultToList());
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, expected);
        if (listed) {
            EXPECT_EQ(listed, written);
        }
        EXPECT_EQ(listText(vaults, cache, texts), expected);
        EXPECT_EQ(texts->find(vaults.vaultList(), vaults.vaultToList()), written);
    }

    // Published anew while the first content is warmed: the newest content's list is written.
    const auto texts = std::make_shared<VaultListTexts>();
    StrengthWarmUp warmUp(std::make_shared<StrengthCache>(), texts);
    warmUp.start(vaults.vaultList(), vaults.vaultToList());
    texts->clear();
    vaults.content = std::make_shared<int>(1);
    warmUp.start(vaults.vaultList(), vaults.vaultToList());
    ASSERT_TRUE(processEventsUntil([&] { return !warmUp.isRunning(); }));
    const auto newest = texts->find(vaults.vaultList(), vaults.vaultToList());
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, expected);
}

// The list written after a fill finds each strength by the account's place in the content filled,
// only while that content is published: a content published anew in the same list (the old one
// gone, each account in the same place) is looked up by what each account holds.
TEST(StrengthWarmUp, StrengthsByPlaceAreOnlyThoseOfTheContentFilled)
{
    PublishedExtensionVaults vaults;
    fill(vaults, "123456");
    const auto cache = std::make_shared<StrengthCache>();
    runTask(StrengthCache::fillOnWorkers(cache, *vaults.vaultToList()));
    expectAllKnown(*cache, vaults);

    auto& accounts = vaults.vaults[1].accounts;
    const InternetAccountState* const firstPlace = accounts.data();
    accounts.clear();
    vaults.content = std::make_shared<int>(1);
    fill(vaults, "Vq8#mZt!2rLw9$kPx");
    ASSERT_EQ(accounts.data(), firstPlace);
    EXPECT_FALSE(cache->known(accounts.at(7)).has_value());
    EXPECT_EQ(cache->known(accounts.at(8)), getAccountStatePasswordStrength(accounts.at(8)));
    runTask(StrengthCache::fillOnWorkers(cache, *vaults.vaultToList()));
    expectAllKnown(*cache, vaults);
}

} // namespace
} // namespace lockwren::testing::extension::warm_up
