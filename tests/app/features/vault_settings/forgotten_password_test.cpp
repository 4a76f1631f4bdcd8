// The forgotten-password procedure over a real core: the block of the master-password screen that
// entrusts trusted contacts with the password's backup, and the screen that opens the vault again
// with the code a contact made. This device's vault ("Home") and a contact's vault (a files
// directory of its own) on one fake personal server.
#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/features/contacts/contact_rules.h"
#include "app/features/vault/forgotten_password_screen.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_settings/forgotten_password_block.h"
#include "tests/app/features/contacts/contact_screens_fixture.h"

#include <QComboBox>

namespace lockwren::testing::forgotten_password_test {
namespace {

using app::Contact;
using app::ForgottenPasswordContacts;

const char* const kReadTransfer = "/api/getEncryptedDataForOneTimeSync";
const char* const kContactMessage = "/api2/send-message-to-trusted-contact";

Contact contactNamed(const std::string& name, bool pending, bool holder)
{
    return Contact{
        .id = "id-" + name, .name = name, .invitationPending = pending, .hasMyMasterPasswordBackup = holder};
}

std::vector<std::string> namesOf(const std::vector<Contact>& contacts)
{
    std::vector<std::string> names;
    for (const Contact& contact : contacts)
        names.push_back(contact.name);
    return names;
}

TEST(ForgottenPasswordContacts, OnlyConfirmedContactsCountSplitByWhetherTheyHoldTheBackup)
{
    using Shown = ForgottenPasswordContacts::Shown;
    struct Case {
        const char* name;
        std::vector<Contact> contacts;
        Shown shown;
        std::vector<std::string> holders;
        std::vector<std::string> others;
        bool addAnother;
    };
    const std::vector<Case> cases = {
        {"nobody", {}, Shown::noContact, {}, {}, false},
        {"only pending invitations",
         {contactNamed("Ann", true, false), contactNamed("Bob", true, false)},
         Shown::noContact,
         {},
         {},
         false},
        {"confirmed, none holding",
         {contactNamed("Ann", false, false), contactNamed("Cy", true, false)},
         Shown::notActivated,
         {},
         {"Ann"},
         false},
        {"the only confirmed contact holds it",
         {contactNamed("Ann", false, true), contactNamed("Cy", true, false)},
         Shown::activated,
         {"Ann"},
         {},
         false},
        {"one holder and one without",
         {contactNamed("Bob", false, false), contactNamed("Ann", false, true),
          contactNamed("Cy", true, false)},
         Shown::activated,
         {"Ann"},
         {"Bob"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ForgottenPasswordContacts shown = app::forgottenPasswordContacts(c.contacts);
        EXPECT_EQ(shown.shown, c.shown);
        EXPECT_EQ(namesOf(shown.holders), c.holders);
        EXPECT_EQ(namesOf(shown.others), c.others);
        EXPECT_EQ(shown.addAnother, c.addAnother);
    }
}

class ForgottenPasswordFlows : public ContactScreenFixture {
protected:
    app::PersonalForgottenPassword* block() const
    {
        return find<app::PersonalForgottenPassword>("PersonalForgottenPassword");
    }
    bool blockShows(const char* name) const
    {
        auto* widget = block()->findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisible();
    }
    QString blockText() const { return block()->findChild<QLabel*>("forgottenPasswordText")->text(); }
    std::vector<QString> holderNames() const
    {
        std::vector<QString> names;
        for (const KeyedRow& row : block()->holderRows()->rows())
            names.push_back(row.title);
        return names;
    }
    // Opens the contact picker from `button` of the block; the names it offers.
    std::vector<QString> openPicker(const char* button)
    {
        block()->findChild<QPushButton*>(QLatin1String(button))->click();
        EXPECT_TRUE(waitForDialog("TrustedContactPicker"));
        std::vector<QString> names;
        if (auto* choice = inDialog<QComboBox>("contactChoice"))
            for (int i = 0; i < choice->count(); ++i)
                names.push_back(choice->itemText(i));
        return names;
    }
    void pick(const QString& name)
    {
        auto* choice = inDialog<QComboBox>("contactChoice");
        choice->setCurrentIndex(choice->findText(name));
        inDialog<QPushButton>("okButton")->click();
    }
    void failedWithout(const QString& success)
    {
        ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
        ASSERT_TRUE(idle());
        QTest::qWait(50);
        EXPECT_FALSE(toastShown(success));
        for (auto* toast : shell->notifications().shownToasts())
            EXPECT_EQ(toast->type(), app::NotificationType::error) << toast->message().toStdString();
    }
    // Home, under the password "Home-Pwd-1", entrusts `contact` with its backup; the recovery code
    // the contact then makes for Home.
    QString recoveryCodeFrom(ContactVault& contact)
    {
        runTask(registerPassword(home(), "Home-Pwd-1"));
        const std::string relationship = befriend(contact, "Ann");
        runTask(homeOperations()->backups.initMasterPasswordBackupWithTrustedContact(relationship));
        EXPECT_FALSE(synchronizationState().value().isFailure());
        contact.fullSync();
        ContactBackupMethods backups(*contact.sync);
        return QString::fromStdString(
            runTask(backups.sendContactMasterPasswordBackup(relationship)).physicalTransferCodes);
    }
    // Every vault locked, from the vault list the forgotten-password screen of vault `index`.
    app::ForgottenPasswordScreen* forgottenPasswordOf(int index)
    {
        app::go(app::VaultListRoute{}, shell->context());
        EXPECT_TRUE(waitForPage("VaultListScreen"));
        QTest::qWait(1); // the vault screen left goes before the lock
        runTask(core.vaultListOrchestrator().lockAll());
        app::go(app::ForgottenPasswordRoute{index}, shell->context());
        EXPECT_TRUE(waitForPage("ForgottenPasswordScreen"));
        return qobject_cast<app::ForgottenPasswordScreen*>(shell->router().topPage());
    }
    void typeInto(const char* name, const QString& text)
    {
        auto* field = find<QLineEdit>(name);
        ASSERT_TRUE(field) << name;
        field->setFocus();
        type(text);
    }
};

TEST_P(ForgottenPasswordFlows, TheBlockEntrustsAndWithdrawsTheBackupThroughThePicker)
{
    ContactVault ann(server);
    ContactVault bob(server);
    ContactVault cy(server);
    openHome();
    runTask(registerPassword(home(), "Home-Pwd-1"));
    app::go(app::VaultPasswordRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultPassword"));
    ASSERT_TRUE(block());
    EXPECT_TRUE(block()->isVisible());
    EXPECT_EQ(blockText(), l10n().cannot_activate_forgotten_password_no_contact());
    EXPECT_FALSE(blockShows("activateForgottenPasswordButton"));

    befriend(ann, "Ann");
    befriend(bob, "Bob");
    // Cy's invitation stays pending: Cy is never offered.
    runTask(homeOperations()->contacts.generateTrustedContactInvitation("Home", "Cy", std::nullopt));
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 3u; }));
    ASSERT_TRUE(processEventsUntil([&] { return blockShows("activateForgottenPasswordButton"); }));
    EXPECT_EQ(blockText(), l10n().cannot_activate_forgotten_password_no_device());
    EXPECT_FALSE(blockShows("passwordBackupHolders"));
    EXPECT_FALSE(blockShows("addAnotherContactButton"));

    // Cancelled: nothing is sent.
    const int messages = server.requestCount(kContactMessage);
    EXPECT_EQ(openPicker("activateForgottenPasswordButton"),
              (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_FALSE(inDialog<QPushButton>("okButton")->isEnabled());
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kContactMessage), messages);

    // Refused by the server: the error, never the success, and nobody holds the backup.
    server.injectFault(kContactMessage, FakeFault::errorWord("server_down", 500, "Internal Server Error"));
    openPicker("activateForgottenPasswordButton");
    pick(QStringLiteral("Ann"));
    failedWithout(l10n().forgotten_password_procedure_activated());
    EXPECT_TRUE(showsToastStartingWith(l10n().cannot_activate_forgotten_password_procedure(QString())));
    EXPECT_TRUE(holderNames().empty());
    server.clearFaults();
    dropToasts();

    openPicker("activateForgottenPasswordButton");
    pick(QStringLiteral("Ann"));
    EXPECT_TRUE(showsToast(l10n().forgotten_password_procedure_activated()));
    ASSERT_TRUE(
        processEventsUntil([&] { return holderNames() == std::vector<QString>{QStringLiteral("Ann")}; }));
    EXPECT_EQ(blockText(), l10n().forgotten_password_procedure_activated_with_contact());
    EXPECT_TRUE(blockShows("passwordBackupHolders"));
    EXPECT_FALSE(blockShows("activateForgottenPasswordButton"));
    EXPECT_TRUE(blockShows("addAnotherContactButton"));
    ann.fullSync();
    EXPECT_TRUE(ann.state().trustedContacts().at(0).iHaveHisMasterPasswordBackup());

    // Another contact: only the confirmed one without the backup is offered.
    EXPECT_EQ(openPicker("addAnotherContactButton"), std::vector<QString>{QStringLiteral("Bob")});
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);

    // Withdrawn from Ann's row (Enter on it): cancelled first, which changes nothing.
    QListView* holders = block()->holderList();
    holders->setFocus();
    holders->setCurrentIndex(block()->holderRows()->index(0));
    dropToasts();
    const int beforeWithdrawal = server.requestCount(kContactMessage);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    EXPECT_EQ(inDialog<QPushButton>("confirmButton")->text(), l10n().proceed().toUpper());
    EXPECT_EQ(inDialog<QPushButton>("cancelButton")->text(), l10n().cancel().toUpper());
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kContactMessage), beforeWithdrawal);
    EXPECT_EQ(holderNames(), std::vector<QString>{QStringLiteral("Ann")});

    // Then with the row's sign, proceeded.
    const QRect row = holders->visualRect(block()->holderRows()->index(0));
    auto* look = static_cast<ListRowDelegate*>(holders->itemDelegate());
    QTest::mouseClick(holders->viewport(), Qt::LeftButton, {}, look->trailingRect(row).center());
    answerDialog("confirmButton");
    EXPECT_TRUE(showsToast(l10n().forgotten_password_procedure_deactivated()));
    ASSERT_TRUE(processEventsUntil([&] { return holderNames().empty(); }));
    EXPECT_TRUE(blockShows("activateForgottenPasswordButton"));
    ann.fullSync();
    EXPECT_FALSE(ann.state().trustedContacts().at(0).iHaveHisMasterPasswordBackup());
    ASSERT_TRUE(idle());
}

TEST_P(ForgottenPasswordFlows, AContactsCodeOpensTheVaultUnderANewPasswordTypedTwice)
{
    ContactVault ann(server);
    const int homeIndex = openHome();
    const QString code = recoveryCodeFrom(ann);

    // Another vault is the current one when the password is forgotten.
    const int other =
        static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Other")).index());
    app::currentVaultProvider.set(*container, app::CurrentVault{false, other});
    auto* screen = forgottenPasswordOf(homeIndex);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title()->text(), l10n().forgotten_password());
    ASSERT_TRUE(processEventsUntil([&] { return focusedInContactScreens() == screen->codeRow()->field(); }));

    // The form's rules, checked before any request.
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("codeError")->text(), l10n().required_field());
    type(QStringLiteral("ABCDEFGH12345678ABCDEFG"));
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("codeError")->text(), l10n().physical_data_transfer_wrong_format());
    EXPECT_EQ(server.requestCount(kReadTransfer), 0);

    // Only a password-recovery link is taken from a scan.
    const QString before = screen->codeRow()->code();
    EXPECT_FALSE(screen->codeRow()->acceptScan(app::dataRecoveryQrText(code)));
    EXPECT_FALSE(
        screen->codeRow()->acceptScan(QStringLiteral("https://password-backup-protocol?code=") + code));
    EXPECT_EQ(screen->codeRow()->code(), before);
    EXPECT_TRUE(screen->codeRow()->acceptScan(app::passwordRecoveryQrText(code)));
    EXPECT_EQ(screen->codeRow()->code(), code);

    // A code nobody made: its error, the screen stays.
    clearField("codeField");
    type(QStringLiteral("ABCDEFGH12345678ZYXWVUTS"));
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(harness.page(), QStringLiteral("ForgottenPasswordScreen"));
    EXPECT_EQ(server.requestCount(kReadTransfer), 1);
    dropToasts();

    // The contact's code: the new password is asked on the create-password screen, typed twice.
    clearField("codeField");
    type(QString(code).remove(u'-'));
    EXPECT_EQ(screen->codeRow()->code(), code);
    screen->validateButton()->click();
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    EXPECT_EQ(find<QLabel>("pageTitle")->text(), l10n().new_password());
    EXPECT_EQ(server.requestCount(kReadTransfer), 2);
    ASSERT_TRUE(screen->recovered() && screen->recovered()->opened());

    // Given up once: the code stays, and the next try needs no new code (the server gives a
    // transfer out once).
    find<QToolButton>("createPasswordBackButton")->click();
    ASSERT_TRUE(waitForPage("ForgottenPasswordScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return !screen->running(); })); // it ends on a later turn
    EXPECT_EQ(screen->codeRow()->code(), code);
    EXPECT_TRUE(core.personalVault(homeIndex).value().isLocked());
    screen->validateButton()->click();
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    EXPECT_EQ(server.requestCount(kReadTransfer), 2);
    typeInto("passwordField", QStringLiteral("Fresh-Lantern-47-Quay"));
    typeInto("repeatField", QStringLiteral("Fresh-Lantern-47-Quay"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().password_updated()));
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (app::CurrentVault{false, homeIndex}));
    PersoVaultOrchestrator& recovered = core.personalVault(homeIndex);
    EXPECT_TRUE(recovered.value().isUnlocked());
    EXPECT_TRUE(checkPassword(recovered, "Fresh-Lantern-47-Quay"));

    // The vault opens with the new password only.
    app::go(app::VaultListRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    runTask(core.vaultListOrchestrator().lockAll());
    EXPECT_THROW(runTask(authWithPassword(recovered, "Home-Pwd-1")), LockWrenCoreException);
    EXPECT_NO_THROW(runTask(authWithPassword(recovered, "Fresh-Lantern-47-Quay")));
    ASSERT_TRUE(idle());
}

TEST_P(ForgottenPasswordFlows, WhatACodeGaveIsDroppedOnceTheVaultIsUnlockedElsewhere)
{
    ContactVault ann(server);
    const int homeIndex = openHome();
    const QString code = recoveryCodeFrom(ann);
    auto* screen = forgottenPasswordOf(homeIndex);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->codeRow()->acceptScan(app::passwordRecoveryQrText(code)));
    screen->validateButton()->click();
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    find<QToolButton>("createPasswordBackButton")->click();
    ASSERT_TRUE(waitForPage("ForgottenPasswordScreen"));
    // The given-up flow ends on a later turn; a validation before it was ignored (a loaded machine
    // reached the click below first).
    ASSERT_TRUE(processEventsUntil([&] { return !screen->running(); }));
    ASSERT_TRUE(screen->recovered() && screen->recovered()->opened());

    // The password came back to mind: what the code gave goes, and the spent code is read again
    // (and refused) if the user validates once more.
    runTask(authWithPassword(core.personalVault(homeIndex), "Home-Pwd-1"));
    EXPECT_EQ(screen->recovered(), nullptr);
    runTask(core.vaultListOrchestrator().lockAll());
    screen->validateButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(harness.page(), QStringLiteral("ForgottenPasswordScreen"));
    EXPECT_EQ(server.requestCount(kReadTransfer), 2);
    EXPECT_NO_THROW(runTask(authWithPassword(core.personalVault(homeIndex), "Home-Pwd-1")));
    ASSERT_TRUE(idle());
}

INSTANTIATE_TEST_SUITE_P(Languages, ForgottenPasswordFlows, ::testing::Values(Language::en, Language::fr),
                         contactScreenLanguageName);

} // namespace
} // namespace lockwren::testing::forgotten_password_test
