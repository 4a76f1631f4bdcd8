/*
 * Drives the settings page of an open vault in English and French, and checks apart from any
 * window the rule that decides which rows are offered and the routine that writes an export. The
 * page tests share the fixture's container, harness, failure switch and file chooser. They open
 * the settings, act by key press or click, wait for the page, dialog or toast that ends the step,
 * and then compare toasts, providers and files on disk. A toast that may follow earlier ones is
 * awaited against a snapshot taken before the action.
 */
#include "tests/app/features/vault_settings/vault_settings_fixture.h"

// The settings of the open vault.
namespace lockwren::testing::vault_settings_flows_test {
namespace {

using namespace vault_settings_support;
using app::CurrentVault;

// Covers the four combinations of the two flags. Compatibility mode counts only together with
// isPro: {false, true} expects the same rows as {false, false}, while {true, true} turns off both
// the password and the export. Rename depends on isPro alone.
TEST(VaultSettingsRows, CompatibilityModeGreysThePasswordAndTheExport)
{
    struct Case {
        bool isPro;
        bool compatibilityMode;
        app::VaultSettingsRows rows;
    };
    const Case cases[] = {
        {false, false, {.rename = true, .passwordEnabled = true, .exportEnabled = true}},
        {false, true, {.rename = true, .passwordEnabled = true, .exportEnabled = true}},
        {true, false, {.rename = false, .passwordEnabled = true, .exportEnabled = true}},
        {true, true, {.rename = false, .passwordEnabled = false, .exportEnabled = false}},
    };
    for (const auto& c : cases) {
        // A bool prints as a digit here, so a failure traced as "10" belongs to the professional
        // vault without compatibility mode.
        SCOPED_TRACE(std::to_string(c.isPro) + std::to_string(c.compatibilityMode));
        EXPECT_EQ(app::vaultSettingsRows(c.isPro, c.compatibilityMode), c.rows);
    }
}

// The file is replaced only once the whole text exists and the page still wants it; every other end
// leaves the earlier file as it was.
TEST(VaultExportWrite, TheFileIsReplacedWholeOrLeftAsItWas)
{
    struct Case {
        const char* name;
        bool generationFails;
        // The answer the writer gets when it asks whether the file is still wanted; false must end
        // in "skipped", not in an error.
        bool stillWanted;
        bool writeFails;
        const char* outcome; // "written", "skipped" or "failed"
    };
    const Case cases[] = {
        {"written", false, true, false, "written"},
        {"page left meanwhile", false, false, false, "skipped"},
        {"generation failed", true, true, false, "failed"},
        {"write failed half way", false, true, true, "failed"},
    };
    // The process umask takes part in the mode of a new file, so it is held steady while modes are
    // compared.
    const ScopedUmask usualUmask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("LockWren-export.csv"));
        // An earlier file has to exist, or "left as it was" could not be told from "never
        // written".
        saveFileAtomically(path, QByteArray("earlier"));
        const bool generationFails = c.generationFails;
        // A coroutine lambda reaches its captures through the lambda object, not through the
        // coroutine frame, so `generate` must live until the task has ended. The exception is kept
        // in the task and comes out where the task is awaited.
        std::function<QCoro::Task<std::string>()> generate = [generationFails]() -> QCoro::Task<std::string> {
            if (generationFails) throw std::runtime_error("no export");
            co_return std::string("name,url\nmail,https://mail.example\n");
        };
        const bool writeFails = c.writeFails;
        FileSaver save = [writeFails](const QString& target, QByteArrayView content) {
            if (!writeFails) {
                saveFileAtomically(target, content);
                return;
            }
            // The third argument replaces the writing step: it writes half of the piece and then
            // reports -1, the error result of a Qt write. If the 35 bytes come as one piece, 17 of
            // them reach the QSaveFile, whose temporary file must not take the place of the
            // earlier one.
            saveFileAtomically(target, content, [](QSaveFile& file, QByteArrayView piece) -> qint64 {
                file.write(piece.first(piece.size() / 2).data(), piece.size() / 2);
                return -1;
            });
        };
        const bool wanted = c.stillWanted;
        std::string outcome;
        try {
            // Three ends are told apart: true is written, false is skipped, and an exception is
            // failed.
            outcome = runTask(app::writeVaultExport(generate, path, save, [wanted] { return wanted; }))
                          ? "written"
                          : "skipped";
        } catch (const std::exception&) {
            outcome = "failed";
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(readWholeFile(path), outcome == std::string("written")
                                           ? QByteArray("name,url\nmail,https://mail.example\n")
                                           : QByteArray("earlier"));
        // Holds for the skipped and failed cases too, because the earlier file was also made by
        // saveFileAtomically.
        EXPECT_EQ(modeOf(path), 0600);
        // A temporary file left beside the export would make this 2.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
}

TEST_P(VaultSettingsFlows, APersonalVaultOffersEveryRowAndRenamesWithTheKeyboard)
{
    const int index = openPersoSettings();
    EXPECT_EQ(find<QLabel>("vaultSettingsHeading")->text(),
              french() ? QStringLiteral("Paramètres du coffre-fort Home")
                       : QStringLiteral("Settings for vault Home"));
    for (const char* row : {"vaultPasswordRow", "renameVaultRow", "exportDataRow", "deleteVaultRow"}) {
        SCOPED_TRACE(row);
        ASSERT_NE(find<QPushButton>(row), nullptr);
        EXPECT_TRUE(find<QPushButton>(row)->isEnabled());
    }
    // The global settings appear on the same page, below or beside the rows of the vault.
    EXPECT_NE(find<QWidget>("globalSettingsHeading"), nullptr);
    shot(QStringLiteral("vault-settings-personal"));

    ASSERT_TRUE(tabTo(QStringLiteral("renameVaultRow")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("textEditionDialog"));
    auto* field = harness.inDialog<QLineEdit>("textField");
    ASSERT_NE(field, nullptr);
    // Typing replaces a selection. Without it, a field that opens with the current name could end
    // up holding "HomeWork".
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Work"));
    press(Qt::Key_Return);
    // The empty list serves as the snapshot because nothing before this step has shown a toast;
    // the one-element comparison that follows depends on that too.
    ASSERT_TRUE(waitForNewToast({}));
    EXPECT_EQ(toasts(), std::vector<QString>{french() ? QStringLiteral("Coffre-fort modifié")
                                                      : QStringLiteral("Vault edited")});
    ASSERT_TRUE(harness.waitForPage("VaultSettingsScreen"));
    // The label is looked up again on each round, so the wait also works if the page builds a new
    // one after the rename.
    ASSERT_TRUE(
        processEventsUntil([&] { return find<QLabel>("vaultSettingsHeading")->text().endsWith("Work"); }));
    // Compares the whole name, where the wait on the heading looks only at its end and would
    // accept "HomeWork".
    EXPECT_EQ(container->read(app::currentVaultNameProvider), QStringLiteral("Work")) << index;
}

TEST_P(VaultSettingsFlows, TheAutoLockDelayIsStoredForTheVault)
{
    const int index = openPersoSettings();
    auto* delay = find<QComboBox>("autoLockDelay");
    ASSERT_NE(delay, nullptr);
    ASSERT_EQ(delay->count(), 10);
    EXPECT_EQ(delay->currentText(), QStringLiteral("30min"));
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Home); // the first choice, "0s"
    // The key press returns before the delay is sure to be stored, so the stored value is polled;
    // the provider is read only after that.
    ASSERT_TRUE(processEventsUntil(
        [&] { return runTask(installation.persistence->lockDelay.getAutolockDelayInSeconds(index)) == 0; }));
    EXPECT_EQ(container->read(app::autoLockDelayProvider), 0);
}

// A delay that could not be stored is not the one in force: the drop-down shows the delay in force
// again and the failure is reported.
TEST_P(VaultSettingsFlows, AnAutoLockDelayThatCannotBeStoredIsNotShown)
{
    openPersoSettings();
    auto* delay = find<QComboBox>("autoLockDelay");
    ASSERT_NE(delay, nullptr);
    ASSERT_EQ(delay->currentText(), QStringLiteral("30min"));
    // Switched on only after the page has loaded and shown its delay, so that the failure hits the
    // storing and not the opening.
    failing->store(Failing::settings);
    const auto before = shownToasts();
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Home); // the first choice, "0s"
    EXPECT_TRUE(processEventsUntil([&] { return delay->currentText() == QStringLiteral("30min"); }));
    // 30 minutes are 1800 seconds: the provider must keep the old delay and not take the 0 that
    // was chosen.
    EXPECT_EQ(container->read(app::autoLockDelayProvider), 1800);
    ASSERT_TRUE(waitForNewToast(before));
    EXPECT_EQ(toasts(), std::vector<QString>{french() ? QStringLiteral("Une erreur inattendue est survenue.")
                                                      : QStringLiteral("An unexpected error occurred.")});
    failing->store(Failing::nothing);
}

// The export is written only once the whole text exists, 0600, and a failure on the way leaves the
// file that was there as it was.
TEST_P(VaultSettingsFlows, AnExportReplacesTheFileWholeOrNotAtAll)
{
    const ScopedUmask usualUmask;
    openPersoSettings();
    const QByteArray previous("an earlier export, kept whole\n");
    saveFileAtomically(exportPath(), previous);
    // The earlier file is opened to group and others on purpose, so that the 0600 expected later
    // can only come from the new file and not from the one it replaced.
    setMode(exportPath(), 0644);

    failing->store(Failing::exports);
    chooser->saveAnswers = {exportPath()};
    pressExport();
    EXPECT_EQ(readWholeFile(exportPath()), previous);
    // The exact listing also shows that the failed export left no second file behind.
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("LockWren-export.csv")});
    const QString failed = french() ? QStringLiteral("Impossible de générer l'export")
                                    : QStringLiteral("Cannot generate export");
    EXPECT_EQ(toasts(), std::vector<QString>{failed});

    failing->store(Failing::nothing);
    chooser->saveAnswers = {exportPath()};
    pressExport();
    const auto written = readWholeFile(exportPath());
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(*written, previous);
    EXPECT_FALSE(written->isEmpty());
    EXPECT_EQ(modeOf(exportPath()), 0600);
    // Only the last toast is compared, since the failure from the first round is still in the
    // list.
    EXPECT_EQ(toasts().back(), french() ? QStringLiteral("Données exportées avec succès")
                                        : QStringLiteral("Successfully exported data"));
    EXPECT_EQ(chooser->proposedNames.back(), QStringLiteral("LockWren-export.csv"));

    // Cancelled, or a chooser that fails: no file, and only the failing chooser says so.
    QFile::remove(exportPath());
    const auto before = shownToasts();
    chooser->saveAnswers = {std::nullopt};
    // A cancelled chooser shows no toast, so this round has none to wait for.
    pressExport(false);
    EXPECT_EQ(shownToasts(), before);
    chooser->saveFails = true;
    pressExport();
    EXPECT_EQ(toasts().back(),
              french() ? QStringLiteral("Aucun fichier sélectionné") : QStringLiteral("No file selected"));
    EXPECT_FALSE(QFile::exists(exportPath()));
}

TEST_P(VaultSettingsFlows, APageLeftWhileTheChooserIsOpenWritesNothing)
{
    auto held = std::make_shared<HeldSaveChooser>();
    // The harness runs on the container, so it is stopped before that container is replaced and
    // started again on the new one. Core and biometry stay the same; only the chooser differs.
    harness.stop();
    container =
        shellContainer(app::VaultServices{.core = &core, .biometry = biometry},
                       {app::fileChooserProvider.overrideWithValue(std::shared_ptr<app::FileChooser>(held))});
    ASSERT_TRUE(harness.start(*container, GetParam()));
    openPersoSettings();
    // A real path is answered, so the missing file at the end is due to the page having been left
    // and not to a cancelled choice.
    held->answer = exportPath();
    ASSERT_TRUE(tabTo(QStringLiteral("exportDataRow")));
    press(Qt::Key_Return);
    app::go(app::VaultListRoute{}, context());
    ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    // Gives the event loop a turn, so that work queued by leaving the page can run before the
    // chooser answers.
    QTest::qWait(1);
    held->gate.succeed();
    ASSERT_TRUE(harness.idle(*container));
    // A write that must not happen cannot be waited for, so a late one gets 50 ms to show itself.
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(exportPath()));
    EXPECT_TRUE(toasts().empty());
}

TEST_P(VaultSettingsFlows, AProfessionalVaultHasNoRenameAndItsServerMayForbidExports)
{
    FakeProServer server;
    server.setAllowedToExport(false);
    const int index = unlockedProVault(server);
    openSettings(CurrentVault{true, index});
    // The row is absent here, not greyed.
    EXPECT_EQ(find<QPushButton>("renameVaultRow"), nullptr);
    EXPECT_TRUE(find<QPushButton>("vaultPasswordRow")->isEnabled());
    // The row stays enabled although the server forbids exports; the refusal comes as a dialog
    // once it is pressed.
    EXPECT_TRUE(find<QPushButton>("exportDataRow")->isEnabled());
    shot(QStringLiteral("vault-settings-professional"));

    chooser->saveAnswers = {exportPath()};
    ASSERT_TRUE(tabTo(QStringLiteral("exportDataRow")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("exportNotAllowedDialog"));
    shot(QStringLiteral("vault-settings-export-not-allowed"));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultSettingsScreen"));
    EXPECT_TRUE(chooser->titles.isEmpty());
    // The queued answer is still there, which together with the empty titles shows that the
    // chooser was never opened.
    EXPECT_EQ(chooser->saveAnswers.size(), 1u);
    EXPECT_FALSE(QFile::exists(exportPath()));
}

TEST_P(VaultSettingsFlows, DeletingThePersonalVaultGoesBackToTheList)
{
    const int index = openPersoSettings();
    ASSERT_TRUE(tabTo(QStringLiteral("deleteVaultRow")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    auto* confirm = harness.inDialog<QPushButton>("confirmButton");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    // The list is empty because the deleted vault was the only one.
    EXPECT_TRUE(core.vaultListOrchestrator().value().empty()) << index;
    EXPECT_EQ(toasts().back(), french() ? QStringLiteral("Coffre-fort et données associées supprimés")
                                        : QStringLiteral("Vault and associated data deleted"));
}

// The new password is typed in the create-password screen; a vault file that cannot be written
// shows the error, never "Password saved", and the vault keeps opening without password.
TEST_P(VaultSettingsFlows, ADefinedPasswordThatCannotBeWrittenShowsTheError)
{
    const int index = openPersoSettings();
    // A failed ASSERT inside this lambda returns from the lambda only; the test is marked as
    // failed, but the lines after the call still run.
    const auto define = [&] {
        // The flow goes on while the page it opens is filled in below, so waiting for it here
        // would block the test.
        fireAndForget(app::definePasswordFlow(context()));
        ASSERT_TRUE(harness.waitForPage("CreatePasswordScreen"));
        for (const char* name : {"passwordField", "repeatField"}) {
            auto* field = find<QLineEdit>(name);
            ASSERT_NE(field, nullptr);
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("Tall-Ladder-92-Orbit"));
        }
        // Taken on each call, because the second one starts with the error toast of the first
        // already in the list.
        const auto before = shownToasts();
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForNewToast(before));
        ASSERT_TRUE(harness.waitForPage("VaultSettingsScreen"));
    };
    const QString saved =
        french() ? QStringLiteral("Mot de passe enregistré") : QStringLiteral("Password saved");

    failing->store(Failing::vaultFile);
    define();
    failing->store(Failing::nothing);
    const std::vector<QString> shown = toasts();
    ASSERT_FALSE(shown.empty());
    // Only the start is fixed text; the detail of the error follows it.
    EXPECT_TRUE(shown.back().startsWith(french() ? QStringLiteral("Le mot de passe n'a pas pu être défini: ")
                                                 : QStringLiteral("The password could not be set: ")))
        << shown.back().toStdString();
    // Searches the whole list, so a success toast shown before the error would be found as well.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), saved), 0);
    EXPECT_FALSE(hasPassword(core.personalVault(index)));
    EXPECT_FALSE(container->read(app::passwordEnabledProvider));

    // The same steps succeed once the failure is switched off, so the first attempt left nothing
    // that blocks a new one.
    define();
    EXPECT_EQ(toasts().back(), saved);
    EXPECT_TRUE(hasPassword(core.personalVault(index)));
}

// Runs each flow once per language; the expected texts are chosen by french() inside the tests.
INSTANTIATE_TEST_SUITE_P(Languages, VaultSettingsFlows, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::vault_settings_flows_test
