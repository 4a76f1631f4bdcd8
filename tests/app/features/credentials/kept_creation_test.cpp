// A creation screen that stays after a refused professional upload changes, at its next Save, the
// element it queued: the server ends with one element, not a copy per Save.
#include "app/features/credentials/kept_creation.h"
#include "app/features/internet_account/internet_account_screens.h"
#include "app/features/secure_code/secure_code_screens.h"
#include "core/model/element_id.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lockwren::provaulttest::kept_creation {
namespace {

TEST(CreationSave, ChangesOnlyTheElementAnEarlierSaveQueuedAsItLeftIt)
{
    using app::CreationSave;
    using app::KeptElement;
    struct Case {
        const char* name;
        std::optional<KeptElement> kept;
        std::optional<KeptElement> listed;
        std::string chosenParent;
        CreationSave expected;
    };
    const KeptElement door{"3", "Door", "0_0"};
    const KeptElement sharedDoor{"sv4/3", "Door", "sv4/7"};
    const Case cases[] = {
        {"first save", std::nullopt, std::nullopt, "0_0", CreationSave::create},
        {"queued, gone since", door, std::nullopt, "0_0", CreationSave::create},
        {"queued, its id taken by another element", door, KeptElement{"3", "Other", "0_0"}, "0_0",
         CreationSave::create},
        {"queued in the chosen folder", door, door, "0_0", CreationSave::update},
        {"queued in a folder of a shared vault", sharedDoor, sharedDoor, "sv4/7", CreationSave::update},
        {"queued in another folder", door, door, "5", CreationSave::replace},
        {"queued in another store", sharedDoor, sharedDoor, "0_0", CreationSave::replace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::creationSave(c.kept, c.listed, c.chosenParent), c.expected);
    }
}

// The values of a server copy's codes (accounts), a line each.
template <class Document> std::vector<std::string> codeLines(const Document& document)
{
    std::vector<std::string> lines;
    for (const auto& code : document.secureCodeList())
        lines.push_back(code.name() + ":" + code.code() + ":" + code.note().value_or("-"));
    return lines;
}

template <class Document> std::vector<std::string> accountLines(const Document& document)
{
    std::vector<std::string> lines;
    for (const auto& account : document.internetAccountList())
        lines.push_back(account.name() + ":" + account.login() + ":" + account.password());
    return lines;
}

app::AccountSubmission account(std::string name, std::string login, std::string password, std::string parent)
{
    return {.name = std::move(name),
            .login = std::move(login),
            .password = std::move(password),
            .urls = {"https://intranet.example.org"},
            .note = std::nullopt,
            .totp = std::nullopt,
            .parentID = std::move(parent)};
}

// The server refuses the first Save's upload; the screen's second Save, with other values, succeeds;
// after a full synchronisation the server holds one element, with the second Save's values, in the
// second Save's folder. In the own vault and in a shared vault, for a secure code and an account.
TEST_F(ProContentTest, ASaveAfterARefusedCreationChangesTheQueuedElement)
{
    openAlice();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(team);
    const std::string own = "0_0";
    const std::string shared = stateID(team, "0_0");
    struct Case {
        const char* name;
        bool code;
        std::string firstParent;
        std::string secondParent;
    };
    const Case cases[] = {
        {"code, own vault", true, own, own},
        {"code, shared vault", true, shared, shared},
        {"account, own vault", false, own, own},
        {"account, shared vault", false, shared, shared},
        {"code, then into the shared vault", true, own, shared},
        {"account, then out of the shared vault", false, shared, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::KeptCreation kept;
        auto save = [&](int n, const std::string& parent) {
            const std::string suffix = std::to_string(n);
            if (c.code) {
                return app::saveSecureCodeCreation(
                    app::proSecureCodeVault(orchestrator_), kept,
                    {"Door " + suffix, "123" + suffix, "Note " + suffix, parent});
            }
            return app::saveProAccountCreation(
                orchestrator_, kept, account("Intranet " + suffix, "me" + suffix, "Pw-" + suffix, parent));
        };
        server_.failNext(c.firstParent == own ? "update-vault-data" : "update-shared-vault-data",
                         FakeProServer::refusal(500, {{"error", "unavailable"}}));
        EXPECT_ANY_THROW(runTask([&] { return save(1, c.firstParent); }));
        runTask([&] { return save(2, c.secondParent); });
        runTask([&] { return orchestrator_->launchFullSynchro(); });

        const std::vector<std::string> saved{c.code ? "Door 2:1232:Note 2" : "Intranet 2:me2:Pw-2"};
        const RawProVaultContent ownCopy = serverDocument();
        const RawProSharedVaultContent sharedCopy = serverSharedDocument(team);
        EXPECT_EQ(c.code ? codeLines(ownCopy) : accountLines(ownCopy),
                  c.secondParent == own ? saved : std::vector<std::string>());
        EXPECT_EQ(c.code ? codeLines(sharedCopy) : accountLines(sharedCopy),
                  c.secondParent == shared ? saved : std::vector<std::string>());

        // The next case starts from empty stores.
        const auto codes = state(orchestrator_).secureCodes;
        for (const auto& code : codes)
            runTask(orchestrator_->events().deleteSecureCode(code.id(), true));
        const auto accounts = state(orchestrator_).internetAccounts;
        for (const auto& item : accounts)
            runTask(orchestrator_->events().deleteInternetAccount(item.id(), true));
    }
}

// Another device's upload comes before the queued creation's: the creation takes a new id at the next
// synchronisation, and that device's own code holds the old one. The next Save leaves that code as it
// is and creates its own.
TEST_F(ProContentTest, ASaveAfterARefusedCreationLeavesAnotherElementThatTookItsId)
{
    openAlice();
    const auto vault = app::proSecureCodeVault(orchestrator_);
    const app::KeptCreation kept;
    server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    EXPECT_ANY_THROW(runTask([&] {
        return app::saveSecureCodeCreation(vault, kept, {"Door 1", "1231", "", "0_0"});
    }));
    ASSERT_TRUE(kept.element());

    RawProVaultContent theirs = serverDocument();
    const std::string taken = theirs.nextElementID();
    ASSERT_EQ(taken, kept.element()->id);
    theirs.applyEvent(SecureCodeCreationEvent(
        {.elId = taken, .name = "Other", .code = "999", .parentID = "0_0", .note = std::nullopt}));
    uploadFromOtherDevice(theirs);
    runTask([&] { return orchestrator_->launchFullSynchro(); });

    runTask([&] { return app::saveSecureCodeCreation(vault, kept, {"Door 2", "1232", "", "0_0"}); });
    runTask([&] { return orchestrator_->launchFullSynchro(); });
    EXPECT_THAT(codeLines(serverDocument()),
                ::testing::UnorderedElementsAre("Other:999:-", "Door 1:1231:", "Door 2:1232:"));
}

} // namespace
} // namespace lockwren::provaulttest::kept_creation
