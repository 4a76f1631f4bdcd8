/*
 * Runs element creations, edits and deletions through the orchestrator's events interface and
 * checks them at both ends: the local state with its pending queues, and what the fake server ends
 * up holding. Tests that need existing content apply events to the fixture's document before
 * opening the vault, then act on it through the orchestrator. Creations, folder renames and
 * deletions are tasks that must be run, and their synchronisation failures show up in the
 * synchronisation state. Plain field edits are direct calls that only add to a queue. Elements of
 * shared vaults are addressed by an id built with stateID, while the shared document itself stores
 * the bare id.
 */
#include "tests/core/features/pro_vault/pro_content_fixture.h"

#include <functional>

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

// Only the id, name and parent vary between callers; the other fields are fixed so that tests can
// tell accounts apart by name. The strings are taken by value and moved into the event.
InternetAccountCreationEvent account(std::string id, std::string name, std::string parent)
{
    return InternetAccountCreationEvent({std::move(id),
                                         std::move(name),
                                         {"https://example.org"},
                                         "me",
                                         "pw",
                                         std::nullopt,
                                         std::nullopt,
                                         std::move(parent),
                                         kEditDate});
}

TEST_F(ProContentTest, CreationsTakeTheirIdsFromTheirStoreAndSynchroniseIt)
{
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(id);
    const auto ownCounter = orchestrator_->document()->lastElementIndex();
    // Creating the shared folder already talked to the server, so the log is emptied here; the
    // upload counts below then cover the account creation alone.
    server_.clearRequests();

    runTask(orchestrator_->events().createInternetAccount("Mail", {"https://mail.example.org"}, "me", "pw",
                                                          std::nullopt, std::nullopt, stateID(id, "0_0")));
    // The new id comes from the shared vault's own numbering. Its first element gets "1" whatever
    // the personal vault has reached, and the personal counter must not move.
    EXPECT_EQ(orchestrator_->document()->lastElementIndex(), ownCounter);
    const auto shared = serverSharedDocument(id);
    ASSERT_EQ(shared.internetAccountList().size(), 1u);
    EXPECT_EQ(shared.internetAccountList()[0].id(), "1");
    // The parent was passed in as stateID(id, "0_0") but is stored as plain "0_0": the shared
    // vault prefix exists only on the application's side.
    EXPECT_EQ(shared.internetAccountList()[0].parentID(), "0_0");
    EXPECT_TRUE(find(state(orchestrator_).internetAccounts, stateID(id, "1")));
    EXPECT_EQ(uploadsOf(id), 1u);
    EXPECT_EQ(count("update-vault-data"), 0u);

    runTask(orchestrator_->events().createConnectorAccount(JsonObjectList(), "user", "Bank", "secret",
                                                           "https://partner.example.org"));
    runTask(orchestrator_->events().createIban("BIC", "Alice", "FR76", "Main account"));
    const auto own = serverDocument();
    ASSERT_EQ(own.connectorAccountList().size(), 1u);
    // This creation takes no parent, so the connector account lands in the root folder "0_0", and
    // its note stays unset.
    EXPECT_EQ(own.connectorAccountList()[0].parentID(), "0_0");
    EXPECT_FALSE(own.connectorAccountList()[0].note());
    EXPECT_EQ(own.ibanList().size(), 1u);
    EXPECT_TRUE(synchronizationState().value().isSuccess());

    // A failed synchronisation after a creation still rebuilds; the caller sees no error.
    server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "boom"}}));
    runTask(orchestrator_->events().createFolder("Later", "0_0"));
    // runTask returned normally, so this state is the only place where the refused upload can be
    // seen.
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_THAT(names(state(orchestrator_).folders), ::testing::Contains("Later"));
}

TEST_F(ProContentTest, EditsOnlyQueueAndEveryEditIsRefusedOnALockedVault)
{
    document_->applyEvent(account(document_->nextElementID(), "Mail", "0_0"));
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    // This code also becomes element "1", the same bare id as the Mail account in the personal
    // vault. Only the stateID prefix tells the two apart, so the edits below prove that each
    // reaches the right queue.
    runTask(orchestrator_->events().createSecureCode("Door", "1", std::nullopt, stateID(id, "0_0")));
    server_.clearRequests();

    auto& events = orchestrator_->events();
    events.editInternetAccountPassword("1", "new password");
    events.editSecureCodeCode(stateID(id, "1"), "2");
    // No card was ever created here, yet the edit is queued: the call does not check that its
    // target exists.
    events.editCreditCardCVV("9", "123");
    EXPECT_TRUE(server_.operations().empty());
    ASSERT_EQ(orchestrator_->pendingEvents().size(), 2u);
    EXPECT_EQ(orchestrator_->pendingEvents().events()[1].kindName(), "editCreditCardCvv");
    const auto& sharedQueue = orchestrator_->sharedVault(id)->pendingEvents();
    ASSERT_EQ(sharedQueue.size(), 1u);
    EXPECT_EQ(sharedQueue.events()[0].as<SecureCodeCodeEditionEvent>()->elId(), "1");

    runTask(orchestrator_->lock());
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"account password", [&] { events.editInternetAccountPassword("1", "x"); }},
        {"account urls", [&] { events.editInternetAccountUrls("1", {"https://x.example"}); }},
        {"code name", [&] { events.editSecureCodeName("2", "x"); }},
        {"connector data", [&] { events.editConnectorAccountData("3", JsonObjectList()); }},
        {"card number", [&] { events.editCreditCardNumber("4", "4111"); }},
        {"card expiry", [&] { events.editCreditCardExpiryDate("4", kEditDate); }},
        {"IBAN bic", [&] { events.editIbanBic("5", "BIC"); }},
        {"IBAN number", [&] { events.editIbanNumber("5", "FR76"); }},
    };
    // Measured after locking, so the comparison at the end isolates the effect of the refused
    // edits from anything locking does to the queue.
    const auto queued = orchestrator_->pendingEvents().size();
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        EXPECT_THROW(edit(), VaultLockedException);
    }
    EXPECT_EQ(orchestrator_->pendingEvents().size(), queued);
}

TEST_F(ProContentTest, RenamingASharedVaultsRootRenamesTheSharedVaultAndAFolderInsideIsAnEvent)
{
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(id);
    runTask(orchestrator_->events().createFolder("Inside", stateID(id, "0_0")));
    server_.clearRequests();

    // The root "0_0" stands for the shared vault itself, so its name changes on the server without
    // any upload of vault content.
    runTask(orchestrator_->events().editFolderName(stateID(id, "0_0"), "Renamed team"));
    EXPECT_EQ(server_.sharedVaultName(id), "Renamed team");
    EXPECT_EQ(uploadsOf(id), 0u);
    EXPECT_EQ(find(state(orchestrator_).folders, stateID(id, "0_0"))->name(), "Renamed team");

    runTask(orchestrator_->events().editFolderName(stateID(id, "1"), "Still inside"));
    EXPECT_EQ(uploadsOf(id), 1u);
    // The root appears as a folder in the local state but not in the shared document's folder
    // list, which is why a single name is expected.
    EXPECT_THAT(names(serverSharedDocument(id).folderList()), ElementsAre("Still inside"));
}

TEST_F(ProContentTest, AFolderIsDeletedAfterItsContentAndItsConnectorsAtTheirPartner)
{
    // Resulting tree: 1 Work holds Mail (2), a connector account (3) and Sub (4), which holds Door
    // (5); 6 Kept holds another connector account (7).
    const auto folder = document_->nextElementID(); // 1
    document_->applyEvent(FolderCreationEvent({folder, "Work", "0_0"}));
    document_->applyEvent(account(document_->nextElementID(), "Mail", folder));
    document_->applyEvent(partnerAccount(document_->nextElementID(), folder));
    const auto sub = document_->nextElementID(); // 4
    document_->applyEvent(FolderCreationEvent({sub, "Sub", folder}));
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1", sub, std::nullopt}));
    const auto kept = document_->nextElementID(); // 6
    document_->applyEvent(FolderCreationEvent({kept, "Kept", "0_0"}));
    document_->applyEvent(partnerAccount(document_->nextElementID(), kept));
    openAlice();
    server_.clearRequests();

    runTask(orchestrator_->events().deleteFolder(folder, true, true));
    EXPECT_THAT(partnerDeletions_, ElementsAre("https://partner.example.org"));
    // All five deletions, from Door up to Work, travel in one upload.
    EXPECT_EQ(count("update-vault-data"), 1u);
    const auto server = serverDocument();
    EXPECT_THAT(names(server.folderList()), ElementsAre("Kept"));
    EXPECT_TRUE(server.internetAccountList().empty() && server.secureCodeList().empty());
    EXPECT_EQ(server.connectorAccountList().size(), 1u);

    // A partner that refuses stops the deletion: nothing is left without its folder.
    partnerAnswer_ = DeletionStatus::denied;
    runTask(orchestrator_->events().deleteFolder(kept, true, true));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_THAT(names(serverDocument().folderList()), ElementsAre("Kept"));
    // The refused connector account was the only content of Kept, so neither its deletion nor the
    // folder's may be queued.
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
}

TEST_F(ProContentTest, APartnerThatRefusesLeavesTheWholeFolderButWhatOtherPartnersDeleted)
{
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Work", "0_0"}));
    document_->applyEvent(account(document_->nextElementID(), "Mail", folder));
    // First and its Door come before Second, where the refusal happens. Queueing deletions while
    // walking the tree would already have removed them, so their survival shows that partners are
    // settled beforehand.
    const auto first = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({first, "First", folder}));
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1", first, std::nullopt}));
    const auto second = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({second, "Second", folder}));
    const auto deleted = document_->nextElementID();
    document_->applyEvent(partnerAccount(deleted, second, "https://accepts.example.org"));
    const auto refused = document_->nextElementID();
    document_->applyEvent(partnerAccount(refused, second, "https://refuses.example.org"));
    partnerAnswers_["https://refuses.example.org"] = DeletionStatus::denied;
    openAlice();

    runTask(orchestrator_->events().deleteFolder(folder, true, true));
    // The task itself does not throw; the error is kept in the synchronisation state and must be
    // rethrown to check its type.
    EXPECT_THROW(std::rethrow_exception(synchronizationState().value().error()),
                 CannotDeleteConnectorAccountException);
    // The accepting partner is asked first, so its account is already gone there when the other
    // refuses. The vault has to record that one deletion to stay in step.
    EXPECT_THAT(partnerDeletions_, ElementsAre("https://accepts.example.org", "https://refuses.example.org"));
    // Only the account its partner deleted leaves the vault; the next synchronisation uploads no
    // other deletion.
    ASSERT_EQ(orchestrator_->pendingEvents().size(), 1u);
    EXPECT_EQ(orchestrator_->pendingEvents().events()[0].as<ConnectorAccountDeletionEvent>()->elId(),
              deleted);
    runTask(orchestrator_->launchFullSynchro());
    const auto server = serverDocument();
    EXPECT_THAT(names(server.folderList()), ElementsAre("Work", "First", "Second"));
    EXPECT_THAT(names(server.internetAccountList()), ElementsAre("Mail"));
    EXPECT_THAT(names(server.secureCodeList()), ElementsAre("Door"));
    EXPECT_THAT(ids(server.connectorAccountList()), ElementsAre(refused));
}

TEST_F(ProContentTest, DeletingTheTopOfADeepChainOfSharedFoldersQueuesEveryFolder)
{
    const std::int64_t id = openAliceWithFolderChain(kDeepFolderChain);

    runTask(orchestrator_->events().deleteFolder(stateID(id, "1"), false, false));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    const auto& queued = orchestrator_->sharedVault(id)->pendingEvents().events();
    ASSERT_EQ(queued.size(), static_cast<std::size_t>(kDeepFolderChain));
    // Children are queued before their parents: a chain of 3 would give 3, 2, 1. Folder "1", the
    // one asked for, therefore comes last.
    EXPECT_EQ(queued.front().as<FolderDeletionEvent>()->elId(), std::to_string(kDeepFolderChain));
    EXPECT_EQ(queued.back().as<FolderDeletionEvent>()->elId(), "1");
}

TEST_F(ProContentTest, ElementOperationsRefuseTheCompatibilityModeThenALockedVault)
{
    openAlice();
    auto& events = orchestrator_->events();
    runTask(orchestrator_->lock());
    EXPECT_THROW(runTask(events.createFolder("x", "0_0")), VaultLockedException);
    EXPECT_THROW(runTask(events.deleteIban("1")), VaultLockedException);
    EXPECT_THROW(runTask(events.editFolderName("1", "x")), VaultLockedException);
    // The vault is still locked here, so the change of exception proves that the compatibility
    // mode is checked before the lock.
    orchestrator_->setV5CompatMode(true);
    EXPECT_THROW(runTask(events.createFolder("x", "0_0")), V5CompatModeUnimplementedException);
    EXPECT_THROW(events.editIbanBic("1", "x"), V5CompatModeUnimplementedException);
    EXPECT_THROW(runTask(events.deleteInternetAccount("1", true)), V5CompatModeUnimplementedException);
}

} // namespace
} // namespace lockwren::provaulttest
