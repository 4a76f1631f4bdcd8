/*
 * Checks the in-memory states of vault elements: how they are built, copied, compared and printed.
 * Several tests start from one account record, turn it into a state with fromDTO and derive others
 * with copyWith, which takes a set of optional changes. Since == looks at id, name and parent
 * alone, tests that care about other fields read them one by one or join them into a text. Address
 * comparisons show which texts two states share, and the last tests fix how identifiers and
 * secrets appear in the printed forms.
 */
#include "core/model/credential_element_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace lockwren {
namespace {

// The record takes id, parent, name, while the state constructors below take id, name, parent. All
// three are texts, so a swap compiles without complaint. Note and totp are filled in so that
// losing one shows.
const InternetAccountDTO kAccount("5", "0_0", "mail", {"https://a", "https://b"}, "me", "pw", "note",
                                  "JBSWY3DP");

TEST(InternetAccountState, FromDTOCopiesFieldsWithoutStrength)
{
    const auto state = InternetAccountState::fromDTO(kAccount);
    EXPECT_EQ(state.id(), "5");
    EXPECT_EQ(state.parentID(), "0_0");
    EXPECT_EQ(state.name(), "mail");
    EXPECT_EQ(state.urls(), kAccount.urls());
    EXPECT_EQ(state.login(), "me");
    EXPECT_EQ(state.password(), "pw");
    EXPECT_EQ(state.note(), "note");
    EXPECT_EQ(state.totp(), "JBSWY3DP");
    EXPECT_FALSE(state.isOneElementSharedVault());
    // The record carries no strength, so the state has none until copyWith sets it.
    EXPECT_FALSE(state.strength().has_value());
    // The flag comes from the caller's second argument, not from the record, and is false when
    // left out.
    EXPECT_TRUE(InternetAccountState::fromDTO(kAccount, true).isOneElementSharedVault());
}

// An unset member of the changes means keep. That leaves no way to remove a note or totp through
// copyWith, since nullopt reads the same as not given.
TEST(InternetAccountState, CopyWithReplacesGivenFieldsAndNeverClears)
{
    const auto state = InternetAccountState::fromDTO(kAccount);

    // Designated initialisers must follow the declaration order of the members, which is why these
    // lists run alphabetically.
    const auto rated = state.copyWith({.strength = Strength::weak});
    EXPECT_EQ(rated.strength(), Strength::weak);
    EXPECT_EQ(rated.copyWith({.name = "renamed"}).strength(), Strength::weak);

    // A note given without a value keeps the old note.
    const auto same = rated.copyWith({.note = std::nullopt, .totp = std::nullopt});
    EXPECT_EQ(same.note(), "note");
    EXPECT_EQ(same.totp(), "JBSWY3DP");

    const auto moved = state.copyWith({.id = "sv3/5",
                                       .isOneElementSharedVault = true,
                                       .login = "you",
                                       .parentID = "sv3/0_0",
                                       .password = "new",
                                       .urls = std::vector<std::string>{"https://c"}});
    EXPECT_EQ(moved.id(), "sv3/5");
    EXPECT_TRUE(moved.isOneElementSharedVault());
    EXPECT_EQ(moved.login(), "you");
    EXPECT_EQ(moved.parentID(), "sv3/0_0");
    EXPECT_EQ(moved.password(), "new");
    EXPECT_EQ(moved.urls(), std::vector<std::string>{"https://c"});
    EXPECT_EQ(moved.name(), "mail");
    EXPECT_EQ(moved.note(), "note");
    // The original is untouched.
    EXPECT_EQ(state.id(), "5");
    EXPECT_EQ(state.password(), "pw");
}

// Copies share the texts; a changed copy shares those it leaves as they were; a state made of given
// texts holds them, reads a missing one as empty, and so does a state moved from.
TEST(InternetAccountState, CopiesShareTheTextsTheyLeaveAsTheyWere)
{
    const auto state = InternetAccountState::fromDTO(kAccount);
    const InternetAccountState copy = state; // NOLINT(performance-unnecessary-copy-initialization)
    // Equal addresses prove sharing where equal values could not: both getters return a reference
    // to the same stored object.
    EXPECT_EQ(&copy.login(), &state.login());
    EXPECT_EQ(&copy.urls(), &state.urls());

    const auto changed = state.copyWith({.login = "you", .note = "other"});
    EXPECT_EQ(changed.login(), "you");
    EXPECT_EQ(changed.note(), "other");
    EXPECT_EQ(state.login(), "me");
    // Replacing login and note must not duplicate the rest, so these still live at the addresses
    // the original uses.
    EXPECT_EQ(&changed.password(), &state.password());
    EXPECT_EQ(&changed.totp(), &state.totp());
    EXPECT_EQ(&changed.urls(), &state.urls());

    const auto login = std::make_shared<const std::string>("given");
    // The state keeps the very string it is given, as the address check shows. A missing note
    // stays nullopt instead of turning into an empty text, unlike password.
    const InternetAccountState given("7", "n", "0_0", false, {.login = login});
    EXPECT_EQ(&given.login(), login.get());
    EXPECT_EQ(given.password(), "");
    EXPECT_TRUE(given.urls().empty());
    EXPECT_EQ(given.note(), std::nullopt);

    InternetAccountState from = state;
    const InternetAccountState to = std::move(from);
    EXPECT_EQ(to.login(), "me");
    EXPECT_EQ(from.login(), ""); // NOLINT(bugprone-use-after-move): what a state moved from reads
    EXPECT_TRUE(from.urls().empty());
}

// Every field of an account, strength included.
std::string allFields(const InternetAccountState& a)
{
    std::string out = a.id() + "|" + a.name() + "|" + a.parentID() + "|" +
                      (a.isOneElementSharedVault() ? "one" : "") + "|" + a.login() + "|" + a.password() +
                      "|" + a.note().value_or("-") + "|" + a.totp().value_or("-") + "|" +
                      (a.strength() ? std::to_string(static_cast<int>(*a.strength())) : "-");
    for (const auto& url : a.urls())
        out += "|" + url;
    return out;
}

// The copy that takes the replaced state's fields gives what the copying one gives, field by field.
TEST(InternetAccountState, CopyWithFromAStateItReplacesGivesTheSameCopy)
{
    // Strength is set first, as fromDTO leaves it out and a copy that lost it would otherwise go
    // unnoticed.
    const auto base = InternetAccountState::fromDTO(kAccount).copyWith({.strength = Strength::weak});
    const InternetAccountState::Changes cases[] = {
        {},
        {.id = "sv3/5"},
        {.isOneElementSharedVault = true},
        {.login = "you"},
        {.name = "renamed"},
        {.note = "a longer note than the small string buffer holds"},
        {.parentID = "sv3/0_0"},
        {.password = "a new password longer than sixteen bytes"},
        {.strength = Strength::strong},
        {.totp = "ABCDEFGH"},
        {.urls = std::vector<std::string>{"https://c", "https://d"}},
        {.note = std::nullopt, .totp = std::nullopt},
        {.id = "x",
         .login = "l",
         .name = "n",
         .parentID = "p",
         .password = "w",
         .urls = std::vector<std::string>{}},
    };
    for (const auto& changes : cases) {
        const auto copied = base.copyWith(changes);
        // A fresh copy for each case, because copyWith on an rvalue may take its fields; base has
        // to stay whole for the next round.
        InternetAccountState replaced = base;
        const auto taken = std::move(replaced).copyWith(changes);
        EXPECT_EQ(allFields(taken), allFields(copied));
    }
    // The flag starts as true so that the case setting it to false proves that false counts as a
    // given value, not as an unset one.
    const auto code = SecureCodeState::fromDTO(SecureCodeDTO("3", "f1", "door", "1234", "n"), true);
    const SecureCodeState::Changes codeCases[] = {
        {},
        {.code = "9"},
        {.id = "4"},
        {.isOneElementSharedVault = false},
        {.name = "x"},
        {.note = "m"},
        {.parentID = "f2"},
    };
    for (const auto& changes : codeCases) {
        const auto copied = code.copyWith(changes);
        SecureCodeState replaced = code;
        const auto taken = std::move(replaced).copyWith(changes);
        EXPECT_EQ(taken.id() + taken.name() + taken.parentID() + taken.code() + taken.note().value_or("-") +
                      (taken.isOneElementSharedVault() ? "1" : "0"),
                  copied.id() + copied.name() + copied.parentID() + copied.code() +
                      copied.note().value_or("-") + (copied.isOneElementSharedVault() ? "1" : "0"));
    }
}

TEST(SecureCodeState, FromDTOAndCopyWith)
{
    const auto state = SecureCodeState::fromDTO(SecureCodeDTO("3", "f1", "door", "1234", std::nullopt), true);
    EXPECT_EQ(state.code(), "1234");
    EXPECT_TRUE(state.isOneElementSharedVault());
    EXPECT_FALSE(state.note().has_value());

    const auto changed = state.copyWith({.code = "9999", .isOneElementSharedVault = false, .note = "n"});
    EXPECT_EQ(changed.code(), "9999");
    EXPECT_FALSE(changed.isOneElementSharedVault());
    EXPECT_EQ(changed.note(), "n");
    EXPECT_EQ(changed.copyWith({.name = "x"}).note(), "n");
    EXPECT_EQ(changed.parentID(), "f1");
}

// Renaming a folder resets its one-element flag without being asked to, so code that copies a
// folder cannot rely on that flag surviving.
TEST(FolderState, CopyWithClearsTheOneElementFlagAndKeepsTheSharedVaultFlag)
{
    // Both flags start as true; otherwise a cleared flag and a kept one could not be told apart.
    const FolderState folder("sv4/0_0", "team", "0_0", true, true);
    const auto copy = folder.copyWith({.name = "renamed"});
    EXPECT_FALSE(copy.isOneElementSharedVault());
    EXPECT_TRUE(copy.isSharedVault());
    EXPECT_EQ(copy.name(), "renamed");
    EXPECT_EQ(copy.id(), "sv4/0_0");

    const auto fromRecord = FolderState::fromDTO(FolderDTO("f1", "work", "0_0", true));
    EXPECT_TRUE(fromRecord.isSharedVault());
    EXPECT_FALSE(fromRecord.isOneElementSharedVault());
}

TEST(ConnectorAccountState, CopyWithKeepsAddressLoginAndPassword)
{
    const ConnectorAccountDTO record("c1", "0_0", "bank", "https://partner", "me", "pw", std::nullopt,
                                     {Json::parse(R"({"b":1,"a":2})")});
    const auto state = ConnectorAccountState::fromDTO(record);
    // The keys come back as b, a: partner data keeps the order it was received in.
    EXPECT_EQ(state.accountData().at(0).dump(), R"({"b":1,"a":2})");

    // An empty list is a given value and replaces the old one. Leaving accountData out keeps it,
    // as the last two checks show: the emptied copy stays at 0 and the original still gives 1.
    const auto copy = state.copyWith({.accountData = std::vector<Json>{}, .id = "sv1/c1", .note = "n"});
    EXPECT_EQ(copy.url(), "https://partner");
    EXPECT_EQ(copy.login(), "me");
    EXPECT_EQ(copy.password(), "pw");
    EXPECT_TRUE(copy.accountData().empty());
    EXPECT_EQ(copy.id(), "sv1/c1");
    EXPECT_EQ(copy.note(), "n");
    EXPECT_EQ(copy.copyWith({}).accountData().size(), 0u);
    EXPECT_EQ(state.copyWith({.name = "x"}).accountData().size(), 1u);
}

// Equality also works across kinds: an account, a code and a folder with the same id, name and
// parent are equal, whatever else they hold.
TEST(CredentialElementState, EqualityLooksAtIdNameAndParentOnly)
{
    const auto account = InternetAccountState::fromDTO(kAccount);
    const SecureCodeState code("5", "mail", "0_0", true, "1234", std::nullopt);
    const FolderState folder("5", "mail", "0_0", false, false);

    EXPECT_EQ(account, account.copyWith({.password = "changed", .strength = Strength::strong}));
    EXPECT_TRUE(account == code);
    EXPECT_TRUE(code == folder);
    // Equal states must hash alike even across kinds, or hashed containers would fail to find
    // them.
    EXPECT_EQ(account.hash(), code.hash());
    EXPECT_EQ(std::hash<InternetAccountState>{}(account), std::hash<FolderState>{}(folder));

    EXPECT_NE(account, account.copyWith({.name = "other"}));
    EXPECT_NE(account, account.copyWith({.parentID = "f1"}));
    EXPECT_NE(account, account.copyWith({.id = "sv1/5"}));

    std::unordered_set<InternetAccountState> set{account};
    // Found despite the new login, so a set of states recognises an element but cannot tell that
    // its contents changed.
    EXPECT_EQ(set.count(account.copyWith({.login = "x"})), 1u);
}

TEST(CredentialElementState, SharedFollowsTheIdentifier)
{
    // The flags are false in both folders, so the answer can come only from the "sv3/" prefix in
    // the identifier.
    EXPECT_TRUE(FolderState("sv3/12", "n", "0_0", false, false).isShared());
    EXPECT_FALSE(FolderState("4_2", "n", "0_0", false, false).isShared());
}

TEST(CredentialElementState, TextFormsHideSecrets)
{
    const FolderState folder("sv3/0_0", "team", "0_0", false, true);
    EXPECT_EQ(folder.toString(), "CredentialElement{name: team, id: sv3/0_0, parentID: 0_0, isShared: true}");

    const auto account = InternetAccountState::fromDTO(kAccount);
    EXPECT_EQ(
        account.toString(),
        "InternetAccountState(id: 5, parentID: 0_0, name: mail, urls: [https://a, https://b], login: me, "
        "password: <hidden>, note: <hidden>, totp: <hidden>, isOneElementSharedVault: false)");

    const SecureCodeState code("3", "door", "f1", false, "1234", std::nullopt);
    // An absent note prints as null and a present one as <hidden>, so the text tells whether there
    // is a note but not what it says.
    EXPECT_EQ(
        code.toString(),
        "SecureCodeState(code: <hidden>, note: null, isOneElementSharedVault: false, parentID: f1, id: 3)");

    // Through the base, the kind's own form.
    const CredentialElementState& base = code;
    EXPECT_EQ(base.toString(), code.toString());
}

} // namespace
} // namespace lockwren
