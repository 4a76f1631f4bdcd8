/*
 * Drives the whole import by keyboard: a test writes a CSV file, queues its path as the chooser's
 * answer, presses the button, then inspects toasts, page and vault contents. openImport must come
 * first, because it creates the vault that the later checks read through the stored index. Between
 * them the tests cover a successful import, refused files, a cancelled chooser and the instruction
 * dialogs.
 */
#include "app/features/import/csv_import_file.h"
#include "app/features/import/import_credentials_screen.h"
#include "tests/app/features/vault_settings/vault_settings_fixture.h"

#include <QAbstractButton>
#include <QFile>

// The import screen over a real personal vault and the fake personal server: a file chosen through
// the chooser double is read, handed to the vault, and the screen says how it went.
namespace lockwren::testing::import_credentials_flows_test {
namespace {

using namespace vault_settings_support;
using app::CurrentVault;

class ImportCredentialsFlows : public VaultSettingsFlows {
protected:
    // An unlocked personal vault, its screen open, the import screen pushed over it.
    void openImport()
    {
        // The vault has to exist before the provider is set, as its index is what selects it. The
        // same index later serves vaultState().
        index = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        app::currentVaultProvider.set(*container, CurrentVault{false, index});
        app::go(app::VaultRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        fireAndForget(app::push(app::ImportCredentialsRoute{}, context()));
        ASSERT_TRUE(harness.waitForPage("ImportCredentialsScreen"));
    }
    // Writes into the fixture's exports directory; the file is closed on return, so its content is
    // complete before the screen reads it.
    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = QDir(exports.path()).filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Chooses `path` with the screen's button (Enter on it: the control it gives the keyboard).
    void chooseFile(std::optional<QString> path, bool toastExpected = true)
    {
        // The answer is queued before the button is pressed, so it is there when the chooser asks.
        // An empty optional stands for a cancelled chooser, in which case the caller passes false
        // for the toast.
        chooser->answers.push_back(std::move(path));
        pressThenWait(QStringLiteral("chooseCsvButton"), toastExpected);
    }
    // Needs an unlocked vault, so call it only after openImport. The tests ask again after an
    // import instead of keeping an earlier reference.
    const PersoVaultStateUnlocked& vaultState() { return *core.personalVault(index).value().unlockedState(); }
    const AppLocalizations& l10n() const { return *context().l10n; }

    int index = -1;
};

TEST_P(ImportCredentialsFlows, AnotherManagersSemicolonFileLandsInItsFoldersAndTheScreenCloses)
{
    openImport();
    // chooseFile presses Enter on whatever has the keyboard, so the focus must already be on this
    // button.
    EXPECT_EQ(focused(), find<QPushButton>("chooseCsvButton"));
    // The headers differ from the names the screen lists ("Login Name" for username, "Web Site"
    // for url), and the separator is a semicolon, so both have to be recognised. The first row has
    // an empty comment and a nested folder path.
    const QString path = file("other.csv", "Title;Login Name;Web Site;Password;Comments;Folder\n"
                                           "Mail;me@example.org;https://mail.example;pw1;;Work/Mail\n"
                                           "Caf\xC3\xA9;you;https://cafe.example;pw2;menu;Food\n");
    chooseFile(path);
    EXPECT_EQ(chooser->filters.back(), QStringList{QStringLiteral("CSV (*.csv)")});
    EXPECT_EQ(toasts().back(), l10n().import_data_success());
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));

    const PersoVaultStateUnlocked& state = vaultState();
    std::map<std::string, std::string> folderNames;
    // Accounts refer to their folder by id, so the names are indexed by id first.
    for (const auto& folder : state.folders())
        folderNames[folder.id()] = folder.name();
    std::map<std::string, std::string> folderOf;
    // An account whose parent is not a known folder gets an empty name here and fails the
    // comparison below. "Work/Mail" is expected to put its account in a folder named "Mail", the
    // last part of the path.
    for (const auto& account : state.internetAccounts())
        folderOf[account.name()] = folderNames[account.parentID()];
    EXPECT_EQ(folderOf, (std::map<std::string, std::string>{{"Mail", "Mail"}, {"Café", "Food"}}));
    // Synchronization may still be running once the screen has closed, so its outcome is read only
    // after it stops.
    processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

// Faults of the file or its content: a toast says which, nothing is imported, the screen stays.
TEST_P(ImportCredentialsFlows, AFileThatCannotBeImportedLeavesTheVaultAsItWasAndTheScreenOpen)
{
    openImport();
    const QString huge = QDir(exports.path()).filePath(QStringLiteral("huge.csv"));
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One byte past the cap is the smallest size that must be refused.
        ASSERT_TRUE(out.resize(app::kMaxCsvImportBytes + 1));
    }
    struct Case {
        const char* name;
        QString path;
        QString toast;
    };
    // The files are written while this table is built, before the first press; gone.csv is never
    // created. Wrong encoding, excess size and a missing file all expect the same toast.
    const Case cases[] = {
        {"Latin-1", file("latin1.csv", "name;url;username;password\nCaf\xE9;https://a;me;pw\n"),
         l10n().csv_import_bad_encoding()},
        {"over the cap", huge, l10n().csv_import_bad_encoding()},
        {"gone since it was chosen", QDir(exports.path()).filePath(QStringLiteral("gone.csv")),
         l10n().csv_import_bad_encoding()},
        // The engine's reason follows the screen's own words.
        {"a header without the columns", file("broken.csv", "name\nA\n"),
         l10n().cannot_import_data_error({})},
    };
    // The cases share one vault and one open screen, so anything imported by a faulty file would
    // show up in the checks at the end of its round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseFile(c.path);
        // An expected text ending in a space is only the beginning of the message: the toast must
        // start with it and be longer, which shows that a reason was added without fixing its
        // wording.
        if (c.toast.endsWith(' ')) {
            EXPECT_TRUE(toasts().back().startsWith(c.toast));
            EXPECT_GT(toasts().back().size(), c.toast.size());
        } else {
            EXPECT_EQ(toasts().back(), c.toast);
        }
        EXPECT_EQ(harness.page(), QStringLiteral("ImportCredentialsScreen"));
        EXPECT_TRUE(vaultState().internetAccounts().empty());
        EXPECT_TRUE(vaultState().folders().empty());
    }
}

TEST_P(ImportCredentialsFlows, CancellingTheChooserShowsNothing)
{
    openImport();
    // Comparing with a snapshot shows that cancelling added no toast, whatever was shown before.
    const auto before = shownToasts();
    chooseFile(std::nullopt, false);
    EXPECT_EQ(shownToasts(), before);
    EXPECT_EQ(harness.page(), QStringLiteral("ImportCredentialsScreen"));
}

TEST_P(ImportCredentialsFlows, TheColumnsAndTheSourcesDialogsAreShownInTheLanguage)
{
    openImport();
    const QString optional = french() ? QStringLiteral("optionnel") : QStringLiteral("optional");
    // Folder is the last column listed, so the label's end is enough to show that the marker is in
    // the current language.
    EXPECT_TRUE(find<QLabel>("columnNames")->text().endsWith(QStringLiteral("- folder (") + optional + ')'));
    // The Safari tile: one paragraph, no address to copy.
    ASSERT_TRUE(tabTo(QStringLiteral("safariDesktopCard")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("exportInstructionsDialog"));
    EXPECT_EQ(harness.inDialog<QLabel>("dialogTitle")->text(), l10n().import_credentials_dialog_title());
    EXPECT_NE(harness.inDialog<QLabel>("instruction1"), nullptr);
    // Finding the first instruction but no second proves that there is exactly one.
    EXPECT_EQ(harness.inDialog<QLabel>("instruction2"), nullptr);
    EXPECT_EQ(harness.inDialog<QAbstractButton>("copyAddressButton"), nullptr);
    shot(QStringLiteral("import-safari"));
    press(Qt::Key_Escape);
    // Both tiles open a dialog with the same name, so the first must be gone before the second is
    // looked up; otherwise the old one could be found.
    ASSERT_TRUE(processEventsUntil([&] { return harness.shell().dialogCount() == 0; }));
    // Firefox: its saved-logins page to copy.
    ASSERT_TRUE(tabTo(QStringLiteral("firefoxCard")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("exportInstructionsDialog"));
    auto* copy = harness.inDialog<QAbstractButton>("copyAddressButton");
    // Stops the test here when the button is absent, since the next line dereferences it.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QString::fromLatin1(app::kFirefoxPasswordsAddress));
    EXPECT_NE(harness.inDialog<QWidget>("menuIcon"), nullptr);
    press(Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return harness.shell().dialogCount() == 0; }));
}

// Runs each test once in English and once in French, so expected texts come from l10n() or depend
// on french().
INSTANTIATE_TEST_SUITE_P(Languages, ImportCredentialsFlows, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::import_credentials_flows_test
