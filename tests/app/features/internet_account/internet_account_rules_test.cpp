/*
 * Checks the rules behind the account form and its suggestions as plain functions: literal values
 * go in and the result is compared, with no window, vault or server. The tests follow an account's
 * path from the check of the typed fields, through the values submitted, to the list of changed
 * fields on an edition. Others cover the lookup by id, the links that may be opened, the
 * suggestions and the generator's length. They share nothing but the account() helper, so they can
 * run in any order. Most go through a table of cases, with a trace naming the row that failed.
 */
#include "app/features/internet_account/internet_account_rules.h"
#include "app/features/links/external_links.h"

#include "tests/app/qstring_print.h"

#include <gtest/gtest.h>

namespace lockwren::testing::internet_account_rules_test {
namespace {

using app::AccountField;
using app::AddressCheck;

// The name is fixed to "Mail" and the parent to "0_0", so a submission named "Mail" counts as
// unchanged against an account built here.
InternetAccountState account(std::string id, std::vector<std::string> urls, std::string login,
                             std::string password, std::optional<std::string> note,
                             std::optional<std::string> totp = std::nullopt)
{
    return InternetAccountState(std::move(id), "Mail", "0_0", false, std::move(urls), std::move(login),
                                std::move(password), std::move(note), std::move(totp));
}

TEST(AccountFormCheck, NameRequiredAndAddressesCheckedInOrder)
{
    struct Case {
        const char* what;
        QString name;
        QStringList addresses;
        bool nameMissing;
        std::vector<AddressCheck> checks;
    };
    // The rows with a bare host, or a host and port, are valid without a scheme, as
    // submittedUrls() settles the prefix later.
    const std::vector<Case> cases{
        {"name only", "Mail", {""}, false, {AddressCheck::valid}},
        {"no name", "", {"https://a.example"}, true, {AddressCheck::valid}},
        {"no address field", "Mail", {}, false, {}},
        {"two, one empty",
         "Mail",
         {"https://a.example", ""},
         false,
         {AddressCheck::valid, AddressCheck::severalEmpty}},
        {"two empty", "Mail", {"", ""}, false, {AddressCheck::severalEmpty, AddressCheck::severalEmpty}},
        {"not a uri", "Mail", {"http://exa mple.com/%zz"}, false, {AddressCheck::invalid}},
        {"bare host and path", "Mail", {"example.com/login"}, false, {AddressCheck::valid}},
        {"host and port", "Mail", {"example.com:8443"}, false, {AddressCheck::valid}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::AccountFormCheck check = app::checkAccountForm(c.name, c.addresses);
        EXPECT_EQ(check.nameMissing, c.nameMissing);
        EXPECT_EQ(check.addresses, c.checks);
        // The overall verdict must agree with its parts. With no address at all, all_of is true,
        // so the name alone decides.
        EXPECT_EQ(check.valid(),
                  !c.nameMissing && std::all_of(c.checks.begin(), c.checks.end(),
                                                [](AddressCheck a) { return a == AddressCheck::valid; }));
    }
}

TEST(AccountFormSubmission, AddressesGetTheHttpsPrefixOnlyWithoutAColonAndALoneEmptyOneIsNone)
{
    struct Case {
        QStringList typed;
        std::vector<std::string> submitted;
    };
    const std::vector<Case> cases{
        {{""}, {}},
        {{"example.com/login"}, {"https://example.com/login"}},
        {{"example.com:8443"}, {"example.com:8443"}},
        {{"http://plain.example"}, {"http://plain.example"}},
        {{"ftp://files.example", "mail.example"}, {"ftp://files.example", "https://mail.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(u'|').toStdString());
        EXPECT_EQ(app::submittedUrls(c.typed), c.submitted);
    }
    // An empty note becomes no note at all, but a single space is kept: the text is not trimmed.
    EXPECT_EQ(app::submittedNote(QString()), std::nullopt);
    EXPECT_EQ(app::submittedNote(QStringLiteral(" ")), std::optional<std::string>(" "));
}

// The second argument is the position counted from 1 and the third the number of fields. A single
// field keeps the bare label; with three, the first already reads "Url 1".
TEST(AccountFormSubmission, AddressLabelsAreNumberedFromTwoFields)
{
    EXPECT_EQ(app::addressLabel(QStringLiteral("Url"), 1, 1), QStringLiteral("Url"));
    EXPECT_EQ(app::addressLabel(QStringLiteral("Url"), 1, 3), QStringLiteral("Url 1"));
    EXPECT_EQ(app::addressLabel(QStringLiteral("Url"), 3, 3), QStringLiteral("Url 3"));
}

TEST(AccountEdition, OnlyTheChangedFieldsAreSentAndTheStoredSecretNever)
{
    const InternetAccountState current =
        account("1_1", {"https://a.example", "https://b.example"}, "me", "old", "note", "SECRET");
    // Equal to the stored account but for two things on purpose: the secret is absent and the
    // parent is another folder. Neither may be reported as a change.
    const app::AccountSubmission same{.name = "Mail",
                                      .login = "me",
                                      .password = "old",
                                      .urls = {"https://a.example", "https://b.example"},
                                      .note = "note",
                                      .totp = std::nullopt,
                                      .parentID = "9_9"};
    EXPECT_TRUE(app::changedAccountFields(current, same).empty())
        << "a missing secret or another folder is no change";

    struct Case {
        const char* what;
        std::function<void(app::AccountSubmission&)> change;
        std::vector<AccountField> fields;
    };
    // Addresses are compared in order, so swapping two of them is a change, and so is removing a
    // note.
    const std::vector<Case> cases{
        {"password", [](auto& s) { s.password = "new"; }, {AccountField::password}},
        {"reordered addresses", [](auto& s) { std::swap(s.urls[0], s.urls[1]); }, {AccountField::urls}},
        {"erased note", [](auto& s) { s.note.reset(); }, {AccountField::note}},
        {"all in order",
         [](auto& s) {
             // The fields are changed from last to first here, yet the expected list runs from
             // name to note: the result follows a fixed order and not that of the changes.
             s.note = "other";
             s.urls.pop_back();
             s.password = "p";
             s.login = "l";
             s.name = "n";
         },
         {AccountField::name, AccountField::login, AccountField::password, AccountField::urls,
          AccountField::note}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so that no change carries over to the next row.
        app::AccountSubmission submitted = same;
        c.change(submitted);
        EXPECT_EQ(app::changedAccountFields(current, submitted), c.fields);
    }
    // The reverse of the erased note: one is added where none was. The login, password and
    // addresses are empty on both sides, so only the note is reported.
    const InternetAccountState noNote = account("1_1", {}, "", "", std::nullopt);
    app::AccountSubmission typedNote{.name = "Mail", .note = "new"};
    EXPECT_EQ(app::changedAccountFields(noNote, typedNote), std::vector<AccountField>{AccountField::note});
}

// The lookup counts every account with the id but returns the first. "1_1" occurs twice, giving 2
// matches and the login "first", so a caller can tell a doubled id from a unique one.
TEST(AccountLookupById, NoneOneOrTheFirstOfSeveral)
{
    const std::vector<InternetAccountState> accounts{account("1_1", {}, "first", "", std::nullopt),
                                                     account("1_2", {}, "other", "", std::nullopt),
                                                     account("1_1", {}, "second", "", std::nullopt)};
    EXPECT_EQ(app::findInternetAccount(accounts, "1_9").matches, 0);
    EXPECT_FALSE(app::findInternetAccount(accounts, "1_9").account);
    EXPECT_EQ(app::findInternetAccount(accounts, "1_2").matches, 1);
    const app::AccountLookup doubled = app::findInternetAccount(accounts, "1_1");
    EXPECT_EQ(doubled.matches, 2);
    ASSERT_TRUE(doubled.account);
    EXPECT_EQ(doubled.account->login(), "first");
    // "1_" begins all the ids in the list, so a prefix comparison would have found three.
    EXPECT_EQ(app::findInternetAccount(accounts, "1_").matches, 0) << "exact text equality";
}

TEST(AccountLinks, OnlyWebAddressesWithAHostAreLaunched)
{
    struct Case {
        const char* address;
        bool launched;
    };
    const std::vector<Case> cases{
        {"https://mail.example/login", true},  {"HTTP://mail.example", true},
        {"http://user:pw@mail.example", true}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},         {"mailto:a@example.com", false},
        {"ftp://files.example", false},        {"https:///no-host", false},
        {"smb://share.example/x", false},      {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(app::isWebAddress(QUrl(QString::fromLatin1(c.address))), c.launched);
    }
    // The card needs at least one address and no empty one among them. The text need not pass
    // isWebAddress(): "b.example" has no scheme and is still accepted.
    EXPECT_FALSE(app::showsLinkCard({}));
    EXPECT_FALSE(app::showsLinkCard({"https://a.example", ""}));
    EXPECT_TRUE(app::showsLinkCard({"https://a.example", "b.example"}));
}

TEST(AccountSuggestions, WebsitesAndLoginsFollowTheTypedText)
{
    const std::vector<WebsiteConfig> list{
        {"Webmail", "https://webmail.example"}, {"Bank", "https://bank.example"}, {"MyWeb", "myweb.example"}};
    EXPECT_EQ(app::matchingWebsites(list, QString()).size(), 3u);
    // Matching ignores case and looks anywhere in the name, so "WEB" finds both "Webmail" and
    // "MyWeb", in the order of the list.
    const auto web = app::matchingWebsites(list, QStringLiteral("WEB"));
    ASSERT_EQ(web.size(), 2u);
    EXPECT_EQ(web[0].name, "Webmail");
    EXPECT_EQ(web[1].name, "MyWeb");
    EXPECT_EQ(app::matchingWebsites(list, QStringLiteral("Bank")).size(), 1u)
        << "the full name still matches";

    const std::vector<InternetAccountState> accounts{
        account("1_1", {}, "ann@mail.example", "", std::nullopt),
        account("1_2", {}, "nickname", "", std::nullopt),
        account("1_3", {}, "bob@MAIL.example", "", std::nullopt),
        account("1_4", {}, "ann@mail.example", "", std::nullopt)};
    const QStringList candidates = app::loginCandidates(
        accounts, {QStringLiteral("carol@work.example"), QStringLiteral("ann@mail.example")});
    EXPECT_EQ(candidates, (QStringList{"ann@mail.example", "carol@work.example"}));
    EXPECT_EQ(app::shownLoginSuggestions(candidates, QStringLiteral("ann@mail.example")), QStringList{})
        << "the exact text already typed is not offered";
    // "ANN" finds the address regardless of case, and as it is not the exact text of the
    // candidate, the candidate is still offered. With nothing typed, all candidates are shown.
    EXPECT_EQ(app::shownLoginSuggestions(candidates, QStringLiteral("ANN")), QStringList{"ann@mail.example"});
    EXPECT_EQ(app::shownLoginSuggestions(candidates, QString()), candidates);
    // Repeats are dropped and the first appearance sets the order.
    EXPECT_EQ(app::distinctAdvice({"a", "b", "a"}), (QStringList{"a", "b"}));
}

// The step is held within the bounds: 8 - 1 would be 7 and stays at 8, and 30 + 1 would be 31 and
// stays at 30.
TEST(GeneratorLength, ButtonsStepByOneWithinEightToThirty)
{
    EXPECT_EQ(app::steppedGeneratorLength(8, -1), 8);
    EXPECT_EQ(app::steppedGeneratorLength(30, 1), 30);
    EXPECT_EQ(app::steppedGeneratorLength(16, 1), 17);
    EXPECT_EQ(app::steppedGeneratorLength(16, -1), 15);
}

} // namespace
} // namespace lockwren::testing::internet_account_rules_test
