/*
 * Checks the built-in website list, the name filter, the JSON form of an entry and the state that
 * picks a list for the open vault. That state serves the built-in list at once or loads an
 * organisation's list through a coroutine, so those steps need the event loop to run before a
 * value appears.
 */
#include "app/features/suggestions/website_list_state.h"
#include "tests/support/event_loop.h"

#include <QCoro/QCoroTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lockwren::app::website_list_tests {
namespace {

using lockwren::testing::processEventsUntil;

TEST(PersoWebsites, HoldsTheBuiltInListWithinItsBounds)
{
    const auto& websites = persoWebsites();
    ASSERT_EQ(websites.size(), 185u);
    // Equal addresses show that calls share one list instead of building a copy.
    EXPECT_EQ(&websites, &persoWebsites());
    std::set<std::string> names;
    std::map<std::string, int> addresses;
    for (const auto& website : websites) {
        SCOPED_TRACE(website.name);
        EXPECT_TRUE(names.insert(website.name).second);
        // Lengths are counted in UTF-16 units after conversion, so an accented letter does not
        // count as two bytes.
        const auto nameLength = QString::fromStdString(website.name).size();
        EXPECT_GE(nameLength, 3);
        EXPECT_LE(nameLength, 37);
        EXPECT_LE(QString::fromStdString(website.url).size(), 133);
        const QUrl url(QString::fromStdString(website.url), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(url.host().isEmpty());
        ++addresses[website.url];
    }
    // Counts addresses used by two names; between one and nine of them may exist.
    int shared = 0;
    for (const auto& [address, count] : addresses) {
        EXPECT_LE(count, 2) << address;
        shared += count > 1;
    }
    EXPECT_GT(shared, 0);
    EXPECT_LT(shared, 10);
}

TEST(PersoWebsites, OffersWhatTheTypedNameContains)
{
    const auto& websites = persoWebsites();
    EXPECT_EQ(matchingWebsites(websites, QString()), websites);
    // Matching ignores case, and each alias must lead to a single entry whose name has a
    // parenthesis.
    for (const char* alias : {"gmail", "YouTube", "outlook", "icloud"}) {
        SCOPED_TRACE(alias);
        const auto offered = matchingWebsites(websites, QString::fromUtf8(alias));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_NE(offered[0].name.find('('), std::string::npos);
    }
    const auto banks = matchingWebsites(websites, QStringLiteral("BANQUE"));
    ASSERT_GE(banks.size(), 3u);
    EXPECT_EQ(banks[0].name, "Banque Populaire");
    const WebsiteConfig site{"Le Monde", "https://secure.lemonde.fr/sfuser/connexion"};
    EXPECT_EQ(toString(site),
              "WebsiteConfig(name: Le Monde, url: https://secure.lemonde.fr/sfuser/connexion)");
    EXPECT_EQ(WebsiteConfig::fromJson(toJson(site)), site);
    EXPECT_ANY_THROW(WebsiteConfig::fromJson(Json{{"name", "x"}}));
    EXPECT_ANY_THROW(WebsiteConfig::fromJson(Json{{"name", "x"}, {"url", 3}}));
}

// Stands in for the server. It counts the call before suspending, then sleeps briefly so that
// callers see the state without a value first. Vault 9 fails. The map must outlive the coroutine.
QCoro::Task<std::vector<WebsiteConfig>> organisationList(std::map<int, int>* asked, int vaultIndex)
{
    ++(*asked)[vaultIndex];
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (vaultIndex == 9) throw std::runtime_error("offline");
    co_return std::vector<WebsiteConfig>{
        {"Intranet " + std::to_string(vaultIndex), "https://intranet.example"}};
}

TEST(WebsiteListState, FollowsTheOpenVault)
{
    std::map<int, int> asked;
    WebsiteListState list([&asked](int index) { return organisationList(&asked, index); });
    list.setCurrentVault(false, 0);
    ASSERT_TRUE(list.value());
    EXPECT_EQ(list.value()->size(), 185u);

    // The previous list disappears at once, so it is never offered for the newly opened vault.
    list.setCurrentVault(true, 2);
    EXPECT_FALSE(list.value());
    ASSERT_TRUE(processEventsUntil([&] { return list.value().has_value(); }));
    EXPECT_EQ(*list.value(), (std::vector<WebsiteConfig>{{"Intranet 2", "https://intranet.example"}}));
    // Selecting the vault already open does not load again.
    list.setCurrentVault(true, 2);
    EXPECT_EQ(asked[2], 1);

    list.setCurrentVault(true, 9);
    // Waits well past the loader's 1 ms sleep, so the missing value means failure and not a
    // pending load.
    processEventsUntil([] { return false; }, 30);
    EXPECT_FALSE(list.value());
    list.setCurrentVault(true, 2);
    ASSERT_TRUE(processEventsUntil([&] { return list.value().has_value(); }));
    // Coming back from another vault loads afresh; the earlier list was not kept.
    EXPECT_EQ(asked[2], 2);
}

} // namespace
} // namespace lockwren::app::website_list_tests
