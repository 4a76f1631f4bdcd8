/*
 * Drives the vault password page by keyboard and compares what the screens show with what the core
 * and the fake keychain hold afterwards. A table test first pins which controls vaultPasswordParts
 * grants; the flows then open a vault through the inherited fixture, go to the password page and
 * act through dialogs and toasts. Since the UI finishes its work asynchronously, a flow notes the
 * toasts on show before it acts and then waits for one that was not among them. Tests that reach
 * biometric items install the shared keychain fake as the platform instance before anything is
 * stored.
 */
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault_settings/vault_password_screen.h"
#include "core/api/local_persistors/settings_persistors.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "tests/app/features/vault_settings/vault_settings_fixture.h"
#include "tests/core/api/local_persistors/fake_keychain_platform.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"

#include <QCheckBox>
#include <QRadioButton>

#include <functional>

// How the open vault is locked: its password defined, changed and removed, and biometric unlock.
namespace lockwren::testing::vault_password_flows_test {
namespace {

using namespace vault_settings_support;
using app::CurrentVault;
using app::VaultPasswordParts;

// Each case compares the whole struct, and the designated initializers leave unnamed parts false,
// so a control that appears without being listed fails its case too.
TEST(VaultPasswordParts, FollowTheVaultAndWhatTheDeviceOffers)
{
    struct Case {
        const char* name;
        bool isPro;
        bool hasPassword;
        // An empty optional is an answer that has not come or that failed; in both cases the
        // biometry row stays out, while edit and remove do not wait for it.
        std::optional<bool> available;
        std::optional<bool> enabled;
        VaultPasswordParts parts;
    };
    // For a personal vault the row needs a password, availability true and a known flag. The
    // flag's value does not matter: with {true, false} the row is there so that biometry can be
    // switched on, but {true, nullopt} and {false, true} give no row. A professional vault gets
    // edit even when hasPassword is false, and never define, remove or the forgotten-password
    // part.
    const Case cases[] = {
        {"personal without password", false, false, true, false, {.define = true}},
        {"personal with password",
         false,
         true,
         true,
         false,
         {.edit = true, .remove = true, .biometry = true, .forgottenPassword = true}},
        {"biometry still loading",
         false,
         true,
         true,
         std::nullopt,
         {.edit = true, .remove = true, .forgottenPassword = true}},
        {"no enrolled biometry",
         false,
         true,
         false,
         true,
         {.edit = true, .remove = true, .forgottenPassword = true}},
        {"availability failed",
         false,
         true,
         std::nullopt,
         true,
         {.edit = true, .remove = true, .forgottenPassword = true}},
        {"professional", true, true, true, true, {.edit = true, .biometry = true}},
        {"professional, flag unknown", true, false, true, false, {.edit = true, .biometry = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::vaultPasswordParts(c.isPro, c.hasPassword, c.available, c.enabled), c.parts);
    }
}

class VaultPasswordFlows : public VaultSettingsFlows {
protected:
    // False covers both a widget that does not exist and one that is hidden. QWidget::isVisible
    // also needs every ancestor to be visible, so a control on a page that is not showing counts
    // as not shown.
    bool shown(const char* name) const
    {
        auto* widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    void openPasswordPage()
    {
        activate("vaultPasswordRow");
        ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    }
    // Serves both defining and changing, which share this screen. The toasts are noted before
    // Return, because a toast left by an earlier step would otherwise end the wait at once.
    void typeNewPassword(const QString& password)
    {
        ASSERT_TRUE(harness.waitForPage("CreatePasswordScreen"));
        typeInto("passwordField", password);
        typeInto("repeatField", password);
        const auto before = shownToasts();
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForNewToast(before));
        // Only the page's name is polled here: after a first definition the biometry offer opens
        // as a dialog over this page, and the caller deals with it.
        ASSERT_TRUE(processEventsUntil([&] { return harness.page() == QStringLiteral("VaultPassword"); }));
    }
    // For a change, where no biometry offer follows and the flow ends on the password page itself.
    void defineThroughTheScreen(const QString& password)
    {
        typeNewPassword(password);
        ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    }

    PlatformInstanceGuard platformGuard;
    // Shared with the platform instance, so a test can script refusals and read the stored items
    // and calls on the same object the core talks to.
    std::shared_ptr<FakeKeychainPlatform> keychain = std::make_shared<FakeKeychainPlatform>();
};

// Define, switch biometry on, change, then remove: biometry goes off with the password.
TEST_P(VaultPasswordFlows, APersonalVaultPasswordFromDefinitionToRemoval)
{
    // Installed before the vault exists, so that the items checked at the end are those of the
    // whole flow.
    LockwrenCorePlatform::setInstance(keychain);
    biometry->available = true;
    const int index = openPersoSettings();
    openPasswordPage();
    // The page as the table's first case describes it: without a password, defining one is the
    // only thing on offer.
    EXPECT_TRUE(shown("definePasswordButton"));
    EXPECT_FALSE(shown("editPasswordButton"));
    EXPECT_FALSE(shown("removePasswordButton"));
    EXPECT_FALSE(shown("biometryRow"));
    EXPECT_FALSE(shown("forgottenPasswordSlot"));
    shot(QStringLiteral("vault-password-none"));

    // The new password comes with the offer of biometry: declined, nothing is stored.
    activate("definePasswordButton");
    typeNewPassword(QStringLiteral("Tall-Ladder-92-Orbit"));
    ASSERT_TRUE(harness.waitForDialog("OnBoardBiometryView"));
    EXPECT_FALSE(harness.inDialog<QWidget>("biometryReminder")->isVisible());
    // The reminder follows the selected choice: hidden at first, shown once biometry is picked,
    // hidden again when the choice goes back to password only.
    ASSERT_TRUE(tabTo(QStringLiteral("biometryChoice")));
    press(Qt::Key_Space);
    EXPECT_TRUE(harness.inDialog<QWidget>("biometryReminder")->isVisible());
    shot(QStringLiteral("biometry-onboarding"));
    harness.inDialog<QRadioButton>("passwordOnlyChoice")->click();
    EXPECT_FALSE(harness.inDialog<QWidget>("biometryReminder")->isVisible());
    activate("continueButton");
    ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    // Read from the persisted settings rather than from the page, so a declined offer that was
    // stored all the same would be caught.
    EXPECT_FALSE(runTask(core.persistence().biometry.hasBiometrySetup(index)));
    EXPECT_TRUE(checkPassword(core.personalVault(index), "Tall-Ladder-92-Orbit"));
    // Waited for, because the row depends on the biometry flag, which is read by a coroutine;
    // until it arrives the page is in the "still loading" case, without the row.
    ASSERT_TRUE(processEventsUntil([&] { return shown("removePasswordButton") && shown("biometryRow"); }));
    EXPECT_FALSE(shown("definePasswordButton"));
    EXPECT_TRUE(shown("editPasswordButton"));

    auto* biometrySwitch = find<QCheckBox>("biometrySwitch");
    ASSERT_TRUE(tabTo(QStringLiteral("biometrySwitch")));
    auto before = shownToasts();
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForNewToast(before));
    ASSERT_TRUE(processEventsUntil([&] { return biometrySwitch->isChecked(); }));
    EXPECT_TRUE(runTask(core.persistence().biometry.hasBiometrySetup(index)));
    EXPECT_EQ(toasts().back(),
              french() ? QStringLiteral("Biométrie activée") : QStringLiteral("Biometry activated"));
    shot(QStringLiteral("vault-password-with-biometry"));

    // Changing: the current password first; a wrong one keeps the dialog open.
    activate("editPasswordButton");
    ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
    typeInto("passwordField", QStringLiteral("not it"));
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] {
        auto* error = harness.inDialog<QLabel>("passwordError");
        return error && !error->text().isEmpty();
    }));
    // keyClicks adds to what the field already holds; without the clear, the dialog would receive
    // "not it" followed by the right password and refuse it again.
    harness.inDialog<QLineEdit>("passwordField")->clear();
    typeInto("passwordField", QStringLiteral("Tall-Ladder-92-Orbit"));
    press(Qt::Key_Return);
    defineThroughTheScreen(QStringLiteral("Short-Oak-17-River"));
    EXPECT_TRUE(checkPassword(core.personalVault(index), "Short-Oak-17-River"));

    // Cancelling the warning changes nothing and shows nothing.
    before = shownToasts();
    activate("removePasswordButton");
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    // Sent straight to the top dialog, so the cancel does not depend on which widget has the
    // focus.
    QTest::keyClick(harness.shell().topDialog(), Qt::Key_Escape);
    ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    // Compares toast pointers, not texts: a second toast with the same wording would still be
    // noticed.
    EXPECT_EQ(shownToasts(), before);

    activate("removePasswordButton");
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    shot(QStringLiteral("vault-password-removal-warning"));
    harness.inDialog<QPushButton>("confirmButton")->click();
    ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
    typeInto("passwordField", QStringLiteral("Short-Oak-17-River"));
    press(Qt::Key_Return);
    // The list noted before the cancelled attempt still serves, as the check above has just shown
    // that the cancel left it unchanged.
    ASSERT_TRUE(waitForNewToast(before));
    ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    EXPECT_EQ(toasts().back(),
              french() ? QStringLiteral("Mot de passe supprimé") : QStringLiteral("Password removed"));
    EXPECT_FALSE(hasPassword(core.personalVault(index)));
    ASSERT_TRUE(processEventsUntil([&] { return shown("definePasswordButton") && !shown("biometryRow"); }));
    ASSERT_TRUE(
        processEventsUntil([&] { return !runTask(core.persistence().biometry.hasBiometrySetup(index)); }));
    // Clearing the flag is not enough: the item holding the secret must have left the keychain as
    // well.
    EXPECT_TRUE(keychain->items.empty());
}

// Biometry chosen in the offer: stored, or a refusal told once the sheet has closed.
TEST_P(VaultPasswordFlows, TheBiometryOfferStoresThePasswordOrSaysItCannot)
{
    LockwrenCorePlatform::setInstance(keychain);
    const int index = openPersoSettings();
    // Registered through the core, not the screen, so the offer is not opened by the definition
    // flow and can be opened on its own for each case.
    runTask(registerPassword(core.personalVault(index), "Tall-Ladder-92-Orbit"));
    const app::VaultScreenViews& views = container->read(app::vaultScreenViewsProvider);
    // The refused round comes first because both rounds share one vault and one keychain: it must
    // leave 0 items and the next one 1. In the other order, the stored item would still be there
    // when 0 is expected.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "stored");
        keychain->acceptUpserts = !refused;
        // Not awaited: the task ends only once the sheet is answered, and the answer comes from
        // the key presses below.
        fireAndForget(views.biometryOnboarding(context()));
        ASSERT_TRUE(harness.waitForDialog("OnBoardBiometryView"));
        ASSERT_TRUE(tabTo(QStringLiteral("biometryChoice")));
        press(Qt::Key_Space);
        const auto before = shownToasts();
        activate("continueButton");
        ASSERT_TRUE(waitForNewToast(before));
        ASSERT_TRUE(harness.waitForPage("VaultSettingsScreen"));
        const QString expected =
            refused ? (french() ? QStringLiteral("Impossible d'activer la biométrie")
                                : QStringLiteral("Cannot activate biometry"))
                    : (french() ? QStringLiteral("Biométrie activée") : QStringLiteral("Biometry activated"));
        ASSERT_FALSE(toasts().empty());
        EXPECT_EQ(toasts().back(), expected);
        EXPECT_EQ(keychain->items.size(), refused ? 0u : 1u);
    }
}

TEST_P(VaultPasswordFlows, AFailedRemovalSaysSoAndKeepsThePassword)
{
    const int index = openPersoSettings();
    runTask(registerPassword(core.personalVault(index), "Tall-Ladder-92-Orbit"));
    openPasswordPage();
    ASSERT_TRUE(processEventsUntil([&] { return shown("removePasswordButton"); }));
    // Set only now, since registering the password writes the vault file too. From here the saver
    // writes half of the content of DATA.txt and then reports an error.
    failing->store(Failing::vaultFile);
    activate("removePasswordButton");
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    harness.inDialog<QPushButton>("confirmButton")->click();
    ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
    typeInto("passwordField", QStringLiteral("Tall-Ladder-92-Orbit"));
    press(Qt::Key_Return);
    // With an empty list, whatever toast is on show ends the wait.
    ASSERT_TRUE(waitForNewToast({}));
    ASSERT_TRUE(harness.waitForPage("VaultPassword"));
    // Lifted before the checks, so that later writes, those of the teardown included, go through
    // again.
    failing->store(Failing::nothing);
    const std::vector<QString> shownToasts = toasts();
    ASSERT_FALSE(shownToasts.empty());
    // Only the start is compared; what follows the colon is the detail of the error.
    EXPECT_TRUE(
        shownToasts.back().startsWith(french() ? QStringLiteral("Impossible de supprimer le mot de passe: ")
                                               : QStringLiteral("Cannot remove password: ")))
        << shownToasts.back().toStdString();
    const QString removed =
        french() ? QStringLiteral("Mot de passe supprimé") : QStringLiteral("Password removed");
    // Looks through all the toasts, as a success announced before the failure would not be the
    // last one.
    EXPECT_EQ(std::count(shownToasts.begin(), shownToasts.end(), removed), 0);
    EXPECT_TRUE(hasPassword(core.personalVault(index)));
    EXPECT_TRUE(shown("removePasswordButton"));
}

TEST_P(VaultPasswordFlows, AProfessionalVaultOnlyChangesItsPassword)
{
    biometry->available = true;
    FakeProServer server;
    const int index = unlockedProVault(server);
    // The first field marks the vault as professional; openPersoSettings passes false there.
    openSettings(CurrentVault{true, index});
    openPasswordPage();
    EXPECT_TRUE(shown("editPasswordButton"));
    EXPECT_FALSE(shown("removePasswordButton"));
    EXPECT_FALSE(shown("definePasswordButton"));
    EXPECT_FALSE(shown("forgottenPasswordSlot"));
    EXPECT_FALSE(shown("deviceSpecificRow"));
    ASSERT_TRUE(processEventsUntil([&] { return shown("biometryRow"); }));
    shot(QStringLiteral("vault-password-professional"));
}

// The biometry source the application ships, over the engines and the platform's items: once set up
// through the engine the flag reads true and a locked vault opens (or answers its password) through
// the prompt; once removed, the read is refused as not used.
TEST_P(VaultPasswordFlows, ThePlatformSourceReadsPersonalAndProfessionalVaults)
{
    LockwrenCorePlatform::setInstance(keychain);
    // Built directly over the core, in place of the scripted source that the fixture hands to the
    // screens.
    const std::shared_ptr<app::BiometryUnlockSource> source = app::platformBiometrySource(core);
    const QString title = QStringLiteral("Unlock vault");
    const QString cancel = QStringLiteral("Cancel");
    FakeProServer server;
    struct Case {
        const char* name;
        bool isPro;
        // An unlocked vault with a password of its own.
        std::function<int()> open;
        // True sets biometry up, false takes it away; the task is returned unrun to the loop,
        // which runs it.
        std::function<QCoro::Task<void>(int, bool)> setBiometry;
        // Through the source, the vault locked: whether it opened, or its password came back.
        std::function<bool(int)> readsThroughSource;
    };
    const Case cases[] = {
        {"personal", false,
         [&] {
             const int index =
                 static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
             runTask(registerPassword(core.personalVault(index), "Tall-Ladder-92-Orbit",
                                      GuardedFailure::alsoRaised));
             return index;
         },
         [&](int index, bool on) {
             PersoVaultOrchestrator& vault = core.personalVault(index);
             return on ? setupAuthenticationWithBiometrics(vault)
                       : setupAuthenticationWithoutBiometrics(vault);
         },
         [&](int index) {
             // A personal vault is opened by the source itself, so success is read from the
             // vault's state; for a professional one the source only hands back the password,
             // which is compared instead.
             runTask(source->unlockPersoVault(core.personalVault(index), title, cancel, false));
             return core.personalVault(index).value().isUnlocked() &&
                    checkPassword(core.personalVault(index), "Tall-Ladder-92-Orbit");
         }},
        {"professional", true, [&] { return unlockedProVault(server); },
         [&](int index, bool on) {
             const auto vault = core.proVault(index).orchestrator();
             return on ? vault->setupAuthenticationWithBiometrics()
                       : vault->setupAuthenticationWithoutBiometrics();
         },
         [&](int index) { return runTask(source->proVaultPassword(index, title, cancel)) == kBobPassword; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = c.open();
        const CurrentVault vault{c.isPro, index};
        EXPECT_FALSE(runTask(source->isSetUp(vault)));
        runTask(c.setBiometry(index, true));
        // The vault is still open after the setup; locked, it can only be read through the prompt.
        runTask(core.vaultListOrchestrator().lockAll());
        EXPECT_TRUE(runTask(source->isSetUp(vault)));
        // Drops the calls made by the setup, so that the first one left is the read's own.
        keychain->calls.clear();
        EXPECT_TRUE(c.readsThroughSource(index));
        const std::string prompt =
            "get " + BiometryPersistor::biometricItemKey(index) + " Unlock vault Cancel";
        ASSERT_FALSE(keychain->calls.empty());
        // rfind with position 0 is a "starts with" test: the call must begin with "get", the
        // item's key, the title and the cancel label, and may carry more after them.
        EXPECT_EQ(keychain->calls.front().rfind(prompt, 0), 0u) << keychain->calls.front();

        runTask(c.setBiometry(index, false));
        // Locks again, because the read above opened the personal vault.
        runTask(core.vaultListOrchestrator().lockAll());
        EXPECT_FALSE(runTask(source->isSetUp(vault)));
        EXPECT_THROW(c.readsThroughSource(index), BiometryNotUsedException);
    }
}

// The server took the document under the new password but not its backups: the change is saved
// all the same, and the user learns the forgotten-password procedure is off on this device.
TEST_P(VaultPasswordFlows, AProfessionalChangeWhoseBackupFailedIsSaved)
{
    FakeProServer server;
    const int index = unlockedProVault(server);
    openSettings(CurrentVault{true, index});
    openPasswordPage();
    activate("editPasswordButton");
    ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
    typeInto("passwordField", QString::fromStdString(kBobPassword));
    press(Qt::Key_Return);
    // Armed after the current password has been entered and before the new one is, so the failure
    // falls on the change.
    server.failNext("backup-password", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    const QString changed = QStringLiteral("Tall-Ladder-92-Orbit");
    typeNewPassword(changed);
    // typeNewPassword returns at the first new toast; the note about the procedure may come after
    // it, so the flow is left to finish.
    ASSERT_TRUE(harness.idle(*container));
    // A batch removes no toast: the last two are the success, then the note.
    auto told = toasts();
    ASSERT_GE(told.size(), 2u);
    // Keeps the last two: with 3 toasts, the range from begin to end - 2 erases 1. The size check
    // above must stay ahead of it, as end - 2 is undefined on a shorter vector.
    told.erase(told.begin(), told.end() - 2);
    EXPECT_EQ(told,
              (std::vector<QString>{
                  french() ? QStringLiteral("Mot de passe enregistré") : QStringLiteral("Password saved"),
                  french() ? QStringLiteral("La procédure de mot de passe oublié n'est pas active sur "
                                            "cet appareil.")
                           : QStringLiteral("The forgotten password procedure is not active on this "
                                            "device.")}));

    // The vault opens with the new password (the server is told it, as its own users' tools would).
    runTask(core.vaultListOrchestrator().lockAll());
    server.setPassword(kBob, changed.toStdString());
    EXPECT_TRUE(
        runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, changed.toStdString()))
            .empty());
    // The server is local to the test and is destroyed before TearDown runs, so the vault is
    // locked while it still exists.
    runTask(core.vaultListOrchestrator().lockAll());
}

// Runs each TEST_P once per language; GetParam decides the language the shell starts in and,
// through french(), the texts expected.
INSTANTIATE_TEST_SUITE_P(Languages, VaultPasswordFlows, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::vault_password_flows_test
