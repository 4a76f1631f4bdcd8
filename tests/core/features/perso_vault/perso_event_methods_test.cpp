/*
 * Runs the operations of a personal vault against fake servers and checks three places: the local
 * queue of events, the log the device holds and the state built from it. The fixture's device
 * answers partner deletions from a field, so a test can turn a success into a refusal. Creations,
 * deletions, folder moves and folder renames are synchronised at once, while edits of elements
 * wait in the queue. The last two tests build their own device and let a fake partner server
 * answer.
 */
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/sync/sync_state.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/support/fake_partner_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace lockwren::testing {
namespace {

constexpr const char* kUploadPath = "/api2/update-perso-vault-events";

// Members are built in the order they are declared, which counts here: the identity is registered
// on the server, and the device takes both. They are destroyed in reverse, so the device goes
// before the fields its callback reaches through `this`.
class PersoEventMethodsTest : public ::testing::Test {
protected:
    FakePersonalServer server;
    SharedIdentity identity = registerSyncVault(server);
    // Read when the callback runs, not when the device is built, so a test may change it halfway.
    DeletionStatus partnerAnswer = DeletionStatus::done;
    std::vector<std::string> partnerAsked;
    SyncDevice device{server, identity, 2, [this](std::string url, std::string userId, std::string) {
                          partnerAsked.push_back(url + " " + userId);
                          return answerPartner(partnerAnswer);
                      }};

    // A coroutine of its own, with the status taken by value: the status lives in the coroutine's
    // frame, and nothing depends on the lambda that called it.
    static QCoro::Task<DeletionStatus> answerPartner(DeletionStatus status) { co_return status; }

    // Needs an unlocked vault, as the result of unlockedState() is dereferenced without a check.
    // The vault is asked again at each call, so a check made after an operation sees the state of
    // that moment.
    const PersoVaultStateUnlocked& state() { return *device.vault().value().unlockedState(); }
    std::string folderId(const std::string& name)
    {
        for (const auto& folder : state().folders())
            if (folder.name() == name) return folder.id();
        // No folder of that name gives an empty id, which tests use to tell whether a folder is
        // shown.
        return {};
    }
    // The kinds and element ids uploaded since `from`, in server order.
    std::vector<std::string> uploadedSince(std::size_t from)
    {
        std::vector<std::string> uploaded;
        const auto& log = device.content().eventList.events;
        // `from` is compared with the keys of the log, so a count of events serves as the start
        // when keys run from 0 without gaps: with 5 events under 0 to 4, lower_bound(5) begins at
        // the sixth.
        for (auto it = log.lower_bound(static_cast<std::int64_t>(from)); it != log.end(); ++it) {
            const auto json = it->second.toJson();
            uploaded.push_back(std::string(it->second.kindName()) + " " + json.value("elId", std::string()));
        }
        return uploaded;
    }
};

TEST_F(PersoEventMethodsTest, CreationsTakeTheNextIdsAndSynchronise)
{
    // The index is set to 40 so that the three creations below must take 41, 42 and 43, in the
    // order of the calls.
    device.vault().mutableRawContent().metadata = device.content().metadata.withLastElementIndex(40);
    runTask(device.ops->createInternetAccount("Bank", {"https://bank.example"}, "me", "pw", std::nullopt,
                                              std::nullopt, "0_0"));
    runTask(device.ops->createCreditCard("4970 1012-3456 7890", "Card", std::nullopt, DateTime::nowLocal(),
                                         "Me", "75001"));
    JsonObjectList data;
    runTask(device.ops->createConnectorAccount(data, "u1", "Partner", "cp", "https://partner.example"));
    EXPECT_TRUE(device.content().eventQueue.empty());
    EXPECT_EQ(device.content().metadata.lastElementIndex(), 43);
    EXPECT_EQ(state().internetAccounts().at(0).id(), "2_41");
    const auto& log = device.content().eventList.events;
    // Counted from the end, because the log also holds what was uploaded before these creations:
    // the last entry is the connector account, the one before it the card.
    const auto* card = std::prev(log.end(), 2)->second.as<CreditCardCreationEvent>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->elId(), "2_42");
    EXPECT_EQ(card->cardNumber(), "4970101234567890");
    const auto* connector = std::prev(log.end())->second.as<ConnectorAccountCreationEvent>();
    ASSERT_TRUE(connector);
    EXPECT_EQ(connector->parentID(), "0_0");
    EXPECT_EQ(connector->note(), std::nullopt);
    // An edit keeps the number as typed, spaces included, while the creation above dropped its
    // spaces and hyphen. This call only queues, so the event is looked for at the back of the
    // queue.
    device.ops->editCreditCardNumber("2_42", "4970 1012");
    EXPECT_EQ(device.content().eventQueue.back().as<CreditCardNumberEditionEvent>()->cardNumber(),
              "4970 1012");
}

TEST_F(PersoEventMethodsTest, ACreationWhoseSynchronisationFailsIsShownAndPublishesTheFailure)
{
    FakeFault refused = FakeFault::errorWord("server_error", 500, "Internal Server Error");
    server.injectFault(kUploadPath, refused);
    runTask(device.ops->createFolder("Offline", "0_0"));
    // The refused upload does not come out of runTask as an exception. It is published here, and
    // the folder is shown all the same.
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_FALSE(folderId("Offline").empty());
    EXPECT_EQ(device.content().eventQueue.size(), 2u); // the vault's key event and the folder
}

TEST_F(PersoEventMethodsTest, EditsOnlyQueue)
{
    // Synchronising first empties the queue of the vault's key event, so the six events counted
    // below are the six edits.
    device.syncNow();
    server.clearRequests();
    runTask(device.ops->editInternetAccountName("2_1", "n"));
    runTask(device.ops->editInternetAccountPassword("2_1", "p"));
    runTask(device.ops->editSecureCodeNote("2_2", std::nullopt));
    runTask(device.ops->editConnectorAccountData("2_3", JsonObjectList()));
    device.ops->editCreditCardCVV("2_4", "123");
    device.ops->editIbanBic("2_5", "BIC");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(device.content().eventQueue.size(), 6u);
    EXPECT_TRUE(device.content().eventQueue[1].is<InternetAccountPasswordEditionEvent>());
}

TEST_F(PersoEventMethodsTest, ALockedVaultRefusesEveryOperation)
{
    // Without this the key event would still be queued, and the empty queue at the end could not
    // show that the refused operations added nothing.
    device.syncNow();
    device.lock();
    auto& ops = *device.ops;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"create", [&] { runTask(ops.createFolder("f", "0_0")); }},
        {"edit", [&] { runTask(ops.editInternetAccountPassword("2_1", "p")); }},
        {"edit card", [&] { ops.editCreditCardTitle("2_1", "t"); }},
        {"edit iban", [&] { ops.editIbanTitle("2_1", "t"); }},
        {"delete", [&] { runTask(ops.deleteSecureCode("2_1", true)); }},
        {"delete folder", [&] { runTask(ops.deleteFolder("2_1", true, true)); }},
        {"rename", [&] { runTask(ops.editFolderName("2_1", "n")); }},
        {"move", [&] { runTask(ops.moveFolder("2_1", "0_0", true, true)); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_THROW(operation(), VaultLockedException);
    }
    device.unlock();
    EXPECT_TRUE(device.content().eventQueue.empty());
}

TEST_F(PersoEventMethodsTest, AFolderIsDeletedWithItsContentDepthFirstInOneSynchronisation)
{
    runTask(device.ops->createFolder("Top", "0_0"));
    const std::string top = folderId("Top");
    runTask(device.ops->createInternetAccount("A", {}, "l", "p", std::nullopt, std::nullopt, top));
    runTask(device.ops->createFolder("Sub", top));
    const std::string sub = folderId("Sub");
    runTask(device.ops->createSecureCode("C", "1234", std::nullopt, sub));
    // The ids are taken now, as the elements can no longer be found in the state once the folder
    // is deleted.
    const std::string account = state().internetAccounts().at(0).id();
    const std::string code = state().secureCodes().at(0).id();
    const std::size_t before = device.content().eventList.events.size();
    server.clearRequests();
    runTask(device.ops->deleteFolder(top, true, true));
    EXPECT_EQ(server.requestCount(kUploadPath), 1);
    // A folder goes after what it holds: account A of Top, then code C of Sub, then Sub, then Top.
    // A folder deleted alone would leave its content behind with a missing parent.
    EXPECT_EQ(uploadedSince(before),
              (std::vector<std::string>{"deleteInternetAccount " + account, "deleteSecureCode " + code,
                                        "deleteFolder " + sub, "deleteFolder " + top}));
    EXPECT_TRUE(state().folders().empty());
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST_F(PersoEventMethodsTest, AFolderDeletionStopsWhenANestedDeletionFails)
{
    runTask(device.ops->createFolder("Top", "0_0"));
    const std::string top = folderId("Top");
    JsonObjectList data;
    runTask(device.ops->createConnectorAccount(data, "u1", "Partner", "cp", "https://partner.example"));
    const std::string connector = state().connectorAccounts().at(0).id();
    // createConnectorAccount takes no folder and puts the account in 0_0, so it has to be moved
    // into Top.
    runTask(device.ops->moveConnectorAccount(connector, top, true));
    runTask(device.ops->createInternetAccount("A", {}, "l", "p", std::nullopt, std::nullopt, top));
    partnerAnswer = DeletionStatus::denied;
    runTask(device.ops->deleteFolder(top, true, true));
    EXPECT_EQ(partnerAsked, std::vector<std::string>{"https://partner.example u1"});
    const auto sync = synchronizationState().value();
    // Has to be an ASSERT: rethrow_exception below needs a real exception, which is there only
    // after a failure.
    ASSERT_TRUE(sync.isFailure());
    EXPECT_THROW(std::rethrow_exception(sync.error()), CannotDeleteConnectorAccountException);
    EXPECT_EQ(folderId("Top"), top);                   // the folder stays
    EXPECT_EQ(state().connectorAccounts().size(), 1u); // with the refused account in it
}

TEST_F(PersoEventMethodsTest, MovesStayInsideTheFolderTree)
{
    runTask(device.ops->createFolder("Top", "0_0"));
    const std::string top = folderId("Top");
    runTask(device.ops->createFolder("Sub", top));
    const std::string sub = folderId("Sub");
    // Top inside Sub, or inside itself, would make a ring cut off from 0_0. Both are refused with
    // an exception out of runTask.
    EXPECT_THROW(runTask(device.ops->moveFolder(top, sub, true, true)), FolderMoveIntoItselfError);
    EXPECT_THROW(runTask(device.ops->moveFolder(top, top, true, true)), FolderMoveIntoItselfError);
    EXPECT_TRUE(device.content().eventQueue.empty());

    runTask(device.ops->moveFolder(sub, "0_0", true, true));
    for (const auto& folder : state().folders())
        EXPECT_EQ(folder.parentID(), "0_0");
    runTask(device.ops->editFolderName(sub, "Renamed"));
    EXPECT_EQ(folderId("Renamed"), sub);
    // Unlike edits of accounts, a folder's move and renaming are synchronised by the call itself.
    EXPECT_TRUE(device.content().eventQueue.empty());

    // Between the vault and a shared vault: not done here, nothing queued.
    runTask(device.ops->moveInternetAccount("2_9", "7_1/0_0", true));
    // Unlike the refused folder moves above, this refusal is read from the synchronisation state.
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(device.content().eventQueue.empty());
}

TEST(PersoConnectorDeletionTest, TheAccountGoesAtThePartnerFirst)
{
    FakePersonalServer server;
    FakePartnerServer partner;
    partner.addAccount("u1", "cp");
    SyncDevice device(server, registerSyncVault(server), 1, &PartnerConnectorApi::deleteAccountAndData);
    JsonObjectList data;
    runTask(device.ops->createConnectorAccount(data, "u1", "Partner", "cp", partner.baseUrl()));
    runTask(device.ops->createConnectorAccount(data, "u2", "Other", "cp", partner.baseUrl()));
    // Taken before the first deletion, so that index 1 still means u2 once u1 is gone.
    const auto accounts = device.vault().value().unlockedState()->connectorAccounts();
    runTask(device.ops->deleteConnectorAccount(accounts.at(0), true));
    EXPECT_FALSE(partner.hasAccount("u1"));
    runTask(device.ops->deleteConnectorAccount(accounts.at(1), true)); // unknown there: denied
    EXPECT_TRUE(synchronizationState().value().isFailure());
    const auto left = device.vault().value().unlockedState()->connectorAccounts();
    // The partner's refusal keeps the account in the vault too: u2 is still listed and no deletion
    // is queued.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at(0).login(), "u2");
    EXPECT_TRUE(device.content().eventQueue.empty());
}

// Operations built without a partner deletion of their own (as the application builds them) ask the
// connector account's partner itself, for the account alone or for the folder that holds it.
TEST(PersoConnectorDeletionTest, WithoutAPartnerDeletionGivenThePartnerIsAsked)
{
    for (const bool throughFolder : {false, true}) {
        SCOPED_TRACE(throughFolder ? "folder" : "account");
        FakePersonalServer server;
        FakePartnerServer partner;
        partner.addAccount("u1", "cp");
        SyncDevice device(server, registerSyncVault(server), 1);
        PersoVaultOperations operations(
            device.vault(),
            {.api = &device.device.api(), .files = &device.device.persistence().persoSharedVaults},
            PartnerAccountDeletion{});
        const auto state = [&device] { return device.vault().value().sharedUnlockedState(); };
        const auto folders = [&state] {
            // Holds the state for the whole loop. Ranging over state()->folders() directly would,
            // before C++23, drop the temporary pointer before the first step.
            const auto now = state();
            std::vector<std::string> names;
            for (const auto& folder : now->folders())
                names.push_back(folder.name());
            return names;
        };
        runTask(operations.elements.createFolder("Partners", "0_0"));
        const std::string folder = state()->folders().at(0).id();
        runTask(operations.elements.createConnectorAccount(JsonObjectList(), "u1", "Partner", "cp",
                                                           partner.baseUrl()));
        runTask(
            operations.elements.moveConnectorAccount(state()->connectorAccounts().at(0).id(), folder, true));
        // Asserted so that the empty lists expected at the end come from the deletion and not from
        // a setup that made nothing.
        ASSERT_EQ(folders(), std::vector<std::string>{"Partners"});
        ASSERT_EQ(state()->connectorAccounts().at(0).parentID(), folder);

        if (throughFolder)
            EXPECT_NO_THROW(
                runTask(operations.elements.deleteFolder(folder, true, true, GuardedFailure::alsoRaised)));
        else
            EXPECT_NO_THROW(runTask(operations.elements.deleteConnectorAccount(
                state()->connectorAccounts().at(0), true, true, GuardedFailure::alsoRaised)));

        std::vector<std::string> asked;
        for (const auto& request : partner.http().requests())
            asked.push_back(request.path);
        // Exactly one request in both rounds: deleting through the folder must ask the partner as
        // well, and not twice.
        EXPECT_EQ(asked, std::vector<std::string>{"/delete-account-and-data"});
        EXPECT_FALSE(partner.hasAccount("u1"));
        EXPECT_TRUE(state()->connectorAccounts().empty());
        EXPECT_EQ(folders(),
                  throughFolder ? std::vector<std::string>{} : std::vector<std::string>{"Partners"});
        EXPECT_TRUE(device.content().eventQueue.empty());
    }
}

} // namespace
} // namespace lockwren::testing
