// The trusted-contact screens over a real core: this device's vault ("Home", the application under
// test) and other people's vaults (their own files directories) on one fake personal server.
#include "tests/app/features/contacts/contact_screens_fixture.h"

namespace lockwren::testing::contact_screens_test {
namespace {

using app::ContactTileAction;
using app::CurrentVault;
using app::NotificationType;
using app::VaultServices;

// Paths whose request counts show whether an input was refused before or after reaching the
// server.
const char* const kReadInvitation = "/api2/get-contact-invitation-data";
const char* const kCreateInvitation = "/api2/generate-contact-invitation";

QWidget* focused()
{
    return QApplication::focusWidget();
}

// Adds nothing to the fixture, but gives these tests a suite name of their own for the
// instantiation at the end.
class ContactScreens : public ContactScreenFixture {};

TEST_P(ContactScreens, InvitationsAreTypedNamedAndShownOnBothSides)
{
    ContactVault ann(server);
    openHome();
    EXPECT_TRUE(visible("noContacts"));
    EXPECT_TRUE(visible("noDataBackupDanger"));
    EXPECT_FALSE(visible("noPasswordBackupDanger")); // no master password yet

    // A code of 8-8-7 is refused here without a request; one of the right form nobody made is invalid.
    app::go(app::NewContactScanRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("NewContactScanScreen"));
    // The focus may arrive after the page does, and type sends its keys to the focused widget, so
    // the test waits for the field first.
    ASSERT_TRUE(processEventsUntil([&] { return focused() && focused()->objectName() == "codeField"; }));
    type(QStringLiteral("ABCDEFGH12345678ABCDEFG"));
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("codeError")->text(), l10n().physical_data_transfer_wrong_format());
    EXPECT_EQ(server.requestCount(kReadInvitation), 0);
    clearField("codeField");
    type(QStringLiteral("ABCDEFGH12345678ZYXWVUTS"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().physical_data_transfer_bad_code()));
    // One request in total: the malformed code added none and the well-formed one added a single
    // call. The page stays open, so another code can be tried.
    EXPECT_EQ(server.requestCount(kReadInvitation), 1);
    EXPECT_EQ(harness.page(), QStringLiteral("NewContactScanScreen"));
    dropToasts();

    // Ann invites this vault: the invitation is read as the scan screen reads it and handed over the
    // same way, in memory.
    const std::string annCode = ann.invite("Ann", "Me");
    auto read = homeOperations();
    TrustedContactData data = runTask(read->contacts.retrieveContactDataFromPairingCode(annCode));
    // Copied out now, because the data is moved into the provider on the next line.
    const std::string relationship = data.contactRelationshipID;
    container->read(app::pendingContactInvitationProvider)->keep(std::move(data));
    app::go(app::NewContactSetNameRoute{QString::fromStdString(relationship)}, shell->context());
    ASSERT_TRUE(waitForPage("NewContactSetNameScreen"));
    // The location carries the relationship id alone. The invitation itself stays in the provider
    // and does not appear in the route.
    EXPECT_EQ(shell->router().location(),
              QStringLiteral("/vault/newContactName/contactData=") + QString::fromStdString(relationship));
    auto* name = find<QLineEdit>("contactNameField");
    // The field proposes the name Ann gave herself in her invitation. "Me" is her own name for
    // this vault, checked on her side below.
    EXPECT_EQ(name->text(), QStringLiteral("Ann"));
    ASSERT_TRUE(processEventsUntil([&] { return focused() == name; }));
    clearField("contactNameField");
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("contactNameFieldError")->text(), l10n().required_field());
    type(QStringLiteral("Ann"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().trustedContactAdded(QStringLiteral("Ann"))));
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // The toast and the page do not guarantee that the list provider has caught up, so its content
    // is waited for separately.
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 1u; }));
    EXPECT_EQ(listed()[0].name, "Ann");
    EXPECT_FALSE(listed()[0].invitationPending);
    // Ann's vault sees the acceptance only after its own synchronisation. Until then her contact
    // would still be pending.
    ann.fullSync();
    EXPECT_FALSE(ann.state().trustedContacts().at(0).invitationPending());
    EXPECT_EQ(ann.state().trustedContacts().at(0).name(), "Me");
    // The accepted invitation was wiped from memory: the location opened again has nothing to accept.
    app::go(app::NewContactSetNameRoute{QString::fromStdString(relationship)}, shell->context());
    ASSERT_TRUE(waitForPage("NewContactSetNameScreen"));
    EXPECT_FALSE(find<QPushButton>("validateButton")->isEnabled());

    ASSERT_TRUE(idle());
}

// By keyboard only: Next opens the invitation, whose code the other side types (three groups of
// eight), and this side types the code of an invitation it received.
TEST_P(ContactScreens, NextShowsAnInvitationWhoseCodeIsTyped)
{
    ContactVault ann(server);
    ContactVault bob(server);
    openHome();
    app::go(app::ContactCreationRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("NewContactScreen"));
    // The test uses no mouse, so the page has to place the focus in its first field by itself.
    ASSERT_TRUE(processEventsUntil([&] { return focused() == find<QLineEdit>("contactNameField"); }));
    type(QStringLiteral("Ann"));
    // Without the name the invitation shows: refused before any request (an empty one named no
    // page, after the invitation was made).
    clearField("displayNameField");
    ASSERT_TRUE(tabTo(QStringLiteral("nextButton")));
    ASSERT_TRUE(harness.pressEnter(*find<QAbstractButton>("nextButton"), *container));
    EXPECT_EQ(find<QLabel>("displayNameFieldError")->text(), l10n().required_field());
    EXPECT_TRUE(find<QLabel>("displayNameFieldError")->isVisible());
    EXPECT_EQ(server.requestCount(kCreateInvitation), 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(harness.page(), QStringLiteral("NewContactScreen"));
    find<QLineEdit>("displayNameField")->setFocus();
    // A space, an ampersand, a slash and a percent sign all have to survive the link. They become
    // %20, %26, %2F and %25, which gives the text looked for in the message below.
    type(QStringLiteral("Home & Co / 50%"));
    ASSERT_TRUE(tabTo(QStringLiteral("nextButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("NewContactQRScreen"));
    EXPECT_TRUE(
        find<QLabel>("invitationMessage")->text().contains(QStringLiteral("Home%20%26%20Co%20%2F%2050%25")))
        << find<QLabel>("invitationMessage")->text().toStdString();
    const QString code = find<QLabel>("codeText")->text();
    const QStringList groups = code.split(u'-');
    // Three groups of eight make 24 characters plus two hyphens. This form is what the scan page
    // accepts, so a code shown here can be typed there.
    ASSERT_EQ(groups.size(), 3) << code.toStdString();
    for (const QString& group : groups)
        EXPECT_EQ(group.size(), 8) << code.toStdString();
    // The contact is listed as pending as soon as the invitation is made, before anyone accepts
    // it.
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 1u && listed()[0].invitationPending; }));
    // Both vaults know the relationship under one id, so the id returned on Ann's side must equal
    // the one listed here.
    EXPECT_EQ(ann.accept(code.toStdString(), "Home"), listed()[0].id);

    // Bob's invitation, typed here.
    const QString bobCode = QString::fromStdString(bob.invite("Bob", "Me"));
    app::go(app::NewContactScanRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("NewContactScanScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return focused() && focused()->objectName() == "codeField"; }));
    // Typed without hyphens: the field has to put them back itself, and the next check compares it
    // with the full code.
    type(QString(bobCode).remove(u'-'));
    EXPECT_EQ(find<QLineEdit>("codeField")->text(), bobCode);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("NewContactSetNameScreen"));
    EXPECT_EQ(find<QLineEdit>("contactNameField")->text(), QStringLiteral("Bob"));
    // Return accepts the proposed name unchanged, so "Bob" is also the name in the toast.
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().trustedContactAdded(QStringLiteral("Bob"))));
    ASSERT_TRUE(waitForPage("VaultScreen"));
    ASSERT_TRUE(idle());
}

TEST_P(ContactScreens, RowActionsShowTheirErrorNeverTheirSuccessAfterARefusal)
{
    ContactVault ann(server);
    openHome();
    // Without a master password the password danger would stay hidden, and there would be no
    // password to entrust further down.
    runTask(registerPassword(home(), "Home-Pwd-1"));
    const std::string relationship = befriend(ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 1u && !listed()[0].invitationPending; }));
    EXPECT_TRUE(visible("noDataBackupDanger"));
    EXPECT_TRUE(visible("noPasswordBackupDanger"));
    const QString ann_ = QStringLiteral("Ann");
    const auto refusal = FakeFault::errorWord("server_down", 500, "Internal Server Error");

    // Cancel in a confirmation: no call at all.
    const int entrusts = server.requestCount("/api2/entrust-contact-with-data-backups");
    choose(relationship, ContactTileAction::initDataBackup);
    answerDialog("cancelButton");
    // Nothing can signal that a request was not sent, so a short run of the event loop gives a
    // wrong one time to leave.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount("/api2/entrust-contact-with-data-backups"), entrusts);

    struct Case {
        const char* name;
        ContactTileAction action;
        const char* refusedPath;
        const char* confirmWith; // the dialog's button, or none
        QString success;
        std::function<bool()> done;
    };
    // The order matters, since each case starts from the state the one before it left: both
    // backups are given, then both revoked, and the contact is deleted last because the row
    // disappears with it. Giving and revoking the password share one path, as both send the
    // contact a message. Giving the password opens no dialog, hence the null button.
    const std::vector<Case> cases = {
        {"entrust data", ContactTileAction::initDataBackup, "/api2/entrust-contact-with-data-backups",
         "confirmButton", l10n().dataBackupInitiated(ann_),
         [&] { return listed()[0].hasMyDataBackup && !visible("noDataBackupDanger"); }},
        {"entrust password", ContactTileAction::giveBackupOfMyMasterPassword,
         "/api2/send-message-to-trusted-contact", nullptr, l10n().forgotten_password_procedure_activated(),
         [&] { return listed()[0].hasMyMasterPasswordBackup && !visible("noPasswordBackupDanger"); }},
        {"revoke data", ContactTileAction::cancelDataBackup, "/api2/stop-trusting-contact-with-data-backups",
         "confirmButton", l10n().dataBackupRevoked(ann_), [&] { return !listed()[0].hasMyDataBackup; }},
        {"revoke password", ContactTileAction::cancelMasterPasswordBackup,
         "/api2/send-message-to-trusted-contact", "confirmButton", l10n().masterPasswordBackupRevoked(ann_),
         [&] { return !listed()[0].hasMyMasterPasswordBackup; }},
        {"delete", ContactTileAction::remove, "/api2/revoke-contact-relationship", "confirmButton",
         l10n().contactDeleted(), [&] { return listed().empty() && visible("noContacts"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refused run comes first and must change nothing, so the same action is still in the
        // menu for the run that succeeds.
        for (const bool refused : {true, false}) {
            // Toasts of the previous run would end the wait below too early or be mistaken for
            // this run's answer.
            dropToasts();
            if (refused) server.injectFault(c.refusedPath, refusal);
            choose(relationship, c.action);
            if (c.confirmWith) answerDialog(c.confirmWith);
            if (refused) {
                ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
                ASSERT_TRUE(idle());
                // A wrong success toast could follow the error, so the test waits for the work to
                // end and a little longer before checking that there is none.
                QTest::qWait(50);
                EXPECT_FALSE(toastShown(c.success));
                for (auto* toast : shell->notifications().shownToasts())
                    EXPECT_EQ(toast->type(), NotificationType::error) << toast->message().toStdString();
                // The condition that proves success must still be false: a refusal may not leave
                // the list as if the action had worked.
                EXPECT_FALSE(c.done());
            } else {
                EXPECT_TRUE(showsToast(c.success));
                EXPECT_TRUE(processEventsUntil(c.done));
            }
            // The fault must not reach the next run, which is expected to succeed.
            server.clearFaults();
        }
    }
    ASSERT_TRUE(idle());
}

TEST_P(ContactScreens, RenamingAcceptsATakenNameAndReportsARefusal)
{
    ContactVault ann(server);
    ContactVault bob(server);
    openHome();
    const std::string annRelationship = befriend(ann, "Ann");
    befriend(bob, "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 2u; }));
    // Relies on Ann being first in the list, as she was befriended first. The dialog must open
    // with the current name, which after the refused attempt is still the old one.
    const auto rename = [&](const QString& to) {
        choose(annRelationship, ContactTileAction::edit);
        ASSERT_TRUE(waitForDialog("textEditionDialog"));
        auto* field = inDialog<QLineEdit>("textField");
        EXPECT_EQ(field->text(), QString::fromStdString(listed()[0].name));
        field->setText(to);
        inDialog<QPushButton>("saveButton")->click();
    };
    // The new name is sent through this path, so the fault makes the renaming itself fail.
    server.injectFault("/api2/update-perso-vault-events", FakeFault::errorWord("server_down", 500, "Error"));
    rename(QStringLiteral("Annie"));
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(idle());
    QTest::qWait(50);
    // Checked only after a toast has appeared and the work has ended, since an earlier look would
    // pass without proving anything.
    EXPECT_FALSE(toastShown(l10n().contactUpdated()));
    server.clearFaults();
    dropToasts();
    // Names may repeat: renaming does not check.
    rename(QStringLiteral("Bob"));
    EXPECT_TRUE(showsToast(l10n().contactUpdated()));
    ASSERT_TRUE(processEventsUntil([&] { return listed()[0].name == "Bob" && listed()[1].name == "Bob"; }));

    // The reinvitation names the relationship by its id, not by the name both now carry.
    ContactVault cy(server);
    const auto ops = homeOperations();
    const std::string code =
        runTask(ops->contacts.generateTrustedContactInvitation("Home", "Cy", std::nullopt))
            .physicalTransferCodes;
    (void)code;
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 3u; }));
    // The newest contact comes last, so index 2 is Cy's pending invitation.
    const std::string pending = listed()[2].id;
    choose(pending, ContactTileAction::reinvite);
    ASSERT_TRUE(waitForPage("NewContactQRScreen"));
    const QString again = find<QLabel>("codeText")->text();
    // The id returned by the acceptance equals the pending one: inviting again reuses the
    // relationship instead of adding a second. The code is the one on the page, not the one made
    // first.
    EXPECT_EQ(cy.accept(again.toStdString(), "Home"), pending);
    ASSERT_TRUE(idle());
}

TEST_P(ContactScreens, RecoveryCodesHandBackAContactsBackups)
{
    ContactVault ann(server);
    openHome();
    // Ann, who named this vault, entrusts it with her backups; here she is "ann", in lower case.
    const std::string relationship = befriend(ann, "ann");
    // Ann's vault needs a master password before it can hand over a backup of it. The same
    // password opens her restored vault below.
    runTask(registerPassword(ann.vault(), "Ann-Pwd-1"));
    ann.fullSync();
    // Works on Ann's own synchronisation, so both backups are given from her side and Home only
    // receives them.
    ContactBackupMethods annBackups(*ann.sync);
    runTask(annBackups.initDataBackupWithTrustedContact(relationship));
    runTask(annBackups.initMasterPasswordBackupWithTrustedContact(relationship));
    ASSERT_FALSE(synchronizationState().value().isFailure());
    // Home learns of the two backups by synchronising. The wait after it is for both flags,
    // because the menu offers a recovery code only for a backup held here.
    runTask(homeOperations()->sync.launchFullSynchro());
    ASSERT_TRUE(processEventsUntil([&] {
        return listed().size() == 1u && listed()[0].iHaveHisDataBackup &&
               listed()[0].iHaveHisMasterPasswordBackup;
    }));

    // Dismissed: no code made.
    choose(relationship, ContactTileAction::generateDataBackupCode);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    // The button shows its whole sentence in capitals, contact name included. With a lower-case
    // "ann", finding "ANN" proves that the name was raised too.
    EXPECT_EQ(inDialog<QPushButton>("confirmButton")->text(),
              l10n().greatPowerGreatResponsibilityConfirmation(QStringLiteral("ann")).toUpper());
    EXPECT_TRUE(inDialog<QPushButton>("confirmButton")->text().contains(QStringLiteral("ANN")));
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    EXPECT_EQ(harness.page(), QStringLiteral("VaultScreen"));

    choose(relationship, ContactTileAction::generateDataBackupCode);
    answerDialog("confirmButton");
    ASSERT_TRUE(waitForPage("ContactBackupToRestoreScreen"));
    const QString dataCode = find<QLabel>("codeText")->text();
    EXPECT_TRUE(
        find<QWidget>("qrCode")->toolTip().startsWith(QStringLiteral("lockwren://backup-protocol?code=")));
    EXPECT_TRUE(find<QLabel>("recoveryExplanation")->text().contains(QStringLiteral("ann")));

    // A third files directory restores Ann's vault with it.
    VaultListInstallation fresh(server.origin());
    VaultListOrchestrator list(fresh.dependencies());
    runTask(list.fetchVaultList());
    // The code is redeemed as a data recovery, and the answer is the JSON from which the backup is
    // read.
    const auto payload = runTask(checkPhysicalDataTransferCode(*fresh.api, dataCode.toStdString(),
                                                               PhysicalDataTransferType::dataRecovery));
    const auto backup = DataBackupToRestore::fromJson(parseJson(payload));
    // The backup names the vault it belongs to: this is Ann's id, not that of Home, which kept it.
    EXPECT_EQ(backup.contactSyncID, ann.syncId());
    // The backup alone is not enough: Ann's master password is passed along with it, and the
    // restored vault must then report that same password.
    auto& restored = list.personalVault(
        static_cast<int>(runTask(list.createPersoVaultFromBackup("Recovered", backup, "Ann-Pwd-1")).index()));
    EXPECT_EQ(restored.masterPassword(), "Ann-Pwd-1");

    // The master-password code opens Ann's vault file where she forgot her password.
    find<QPushButton>("finishButton")->click();
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // choose works on the visible contact list, so the contacts tab is opened again after coming
    // back from the recovery page.
    showContacts();
    choose(relationship, ContactTileAction::generateMasterPasswordBackupCode);
    answerDialog("confirmButton");
    ASSERT_TRUE(waitForPage("ContactMasterPasswordToRestoreScreen"));
    const QString passwordCode = find<QLabel>("codeText")->text();
    // Each recovery makes its own code, so the one for the password must not repeat the one for
    // the data.
    EXPECT_NE(passwordCode, dataCode);
    EXPECT_TRUE(find<QWidget>("qrCode")->toolTip().startsWith(
        QStringLiteral("lockwren://password-backup-protocol?code=")));
    const std::string key = runTask(checkPhysicalDataTransferCode(
        *fresh.api, passwordCode.toStdString(), PhysicalDataTransferType::passwordRecovery));
    // The key is applied to Ann's existing vault, not to the restored copy, because this recovery
    // gives access to a vault file that is still there. A failure would show as an exception.
    EXPECT_NO_THROW(runTask(retrieveVaultDataFromPasswordBackupKey(ann.vault(), key)));
    find<QPushButton>("finishButton")->click();
    ASSERT_TRUE(waitForPage("VaultScreen"));
    ASSERT_TRUE(idle());
}

// Runs each test once per language. That is why expected messages are taken from l10n() and
// widgets are found by object name, not by their text.
INSTANTIATE_TEST_SUITE_P(Languages, ContactScreens, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& language) {
                             return language.param == Language::fr ? "fr" : "en";
                         });

} // namespace
} // namespace lockwren::testing::contact_screens_test
