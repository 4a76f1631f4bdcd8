#pragma once

// The vault's settings pages driven with the keyboard over a real core and the fake servers: a
// personal vault or an unlocked professional one opened in its settings, a file chooser and a
// saver that the test can make fail.

#include "app/app_shell.h"
#include "app/components/file_chooser.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/features/vault_settings/vault_settings_screen.h"
#include "app/routing/app_router.h"
#include "core/api/local_persistors/atomic_file.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/file_and_camera_doubles.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/file_modes.h"
#include "tests/support/gate.h"
#include "tests/support/stall_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace lockwren::testing::vault_settings_support {

using app::CurrentVault;

const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-9";

class OfflineConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// A save chooser that answers only when the test opens its gate.
class HeldSaveChooser final : public app::FileChooser {
public:
    Gate gate;
    std::optional<QString> answer;

    QCoro::Task<std::optional<QString>> chooseFileToOpen(QString, QStringList) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseFileToSave(QString, QString) override
    {
        co_await gate.wait();
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString) override { co_return std::nullopt; }
};

// Which writes of the installation's saver fail half way.
enum class Failing { nothing, exports, vaultFile, settings };

inline std::shared_ptr<LocalPersistence> persistenceWithSaver(const QString& dir,
                                                              std::shared_ptr<std::atomic<Failing>> failing)
{
    FileSaver saver = [failing](const QString& path, QByteArrayView content) {
        const Failing now = failing->load();
        const bool hit = (now == Failing::exports && path.endsWith(QStringLiteral(".csv"))) ||
                         (now == Failing::vaultFile && path.endsWith(QStringLiteral("DATA.txt"))) ||
                         (now == Failing::settings && path.endsWith(QStringLiteral("v6-settings.json")));
        if (!hit) {
            saveFileAtomically(path, content);
            return;
        }
        saveFileAtomically(path, content, [](QSaveFile& file, QByteArrayView piece) -> qint64 {
            file.write(piece.first(piece.size() / 2).data(), piece.size() / 2);
            return -1;
        });
    };
    return std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir), saver),
                                              makeInMemorySecretProtector(), nullptr);
}

// Biometry as the vault's own settings say it is set up (the platform items are the test's).
class SettingsBiometry : public ScriptedBiometry {
public:
    LockWrenCore* core = nullptr;
    QCoro::Task<bool> isSetUp(const app::CurrentVault& vault) override
    {
        auto reading = core->persistence().biometry.hasBiometrySetup(vault.vaultIndex);
        const bool setUp = co_await std::move(reading);
        co_return setUp;
    }
};

class VaultSettingsFlows : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        installation.persistence = persistenceWithSaver(installation.dir.path(), failing);
        biometry->core = &core;
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = personalServer.origin(),
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        container = shellContainer(app::VaultServices{.core = &core, .biometry = biometry},
                                   {app::fileChooserProvider.overrideWithValue(chooser)});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        probe.start();
    }
    void TearDown() override
    {
        reportLongestStall(probe);
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    bool french() const { return GetParam() == Language::fr; }
    const app::ScreenContext& context() const { return harness.shell().context(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : &harness.shell(), key); }
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 80; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            press(Qt::Key_Tab);
        }
        ADD_FAILURE() << "no focus reached " << name.toStdString();
        return false;
    }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    std::vector<QString> toasts() const { return harness.toasts(); }
    // The toasts on show now, and the wait until one that was not among them shows (a flow's toast
    // ends it: the loading overlay goes down between its calls, and a new toast replaces the last).
    std::vector<app::LockWrenToast*> shownToasts() const
    {
        return harness.shell().notifications().shownToasts();
    }
    bool waitForNewToast(const std::vector<app::LockWrenToast*>& before)
    {
        return processEventsUntil([&] {
            for (auto* toast : shownToasts())
                if (std::find(before.begin(), before.end(), toast) == before.end()) return true;
            return false;
        });
    }

    // An unlocked personal vault without password, open in its settings.
    int openPersoSettings()
    {
        const int index =
            static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        openSettings(CurrentVault{false, index});
        return index;
    }
    void openSettings(CurrentVault vault)
    {
        app::currentVaultProvider.set(*container, vault);
        app::go(app::VaultRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        app::go(app::VaultSettingsRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultSettingsScreen"));
    }
    // A professional vault of bob on `server`, unlocked.
    int unlockedProVault(FakeProServer& server)
    {
        server.addUser(kBob, kBobPassword);
        server.setEnrolment(FakeProServer::Enrolment::authorized);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        const auto enrolment =
            runTask(initNonValidatedProVault(list, kBob, server.serverUrl(), ProVaultConfig("Acme")));
        const auto first = runTask(getProVaultChallenges(list, enrolment.vaultIndex));
        runTask(
            createProVaultData(list, enrolment.vaultIndex, kBobPassword, std::get<DeviceChallenge>(first)));
        runTask(list.lockAll());
        runTask(unlockProVaultWithPassword(list, enrolment.vaultIndex, kBobPassword));
        return static_cast<int>(enrolment.vaultIndex);
    }
    // With LOCKWREN_SHOTS_DIR set: the window as shown now, as <dir>/<language>-<name>.png.
    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(250); // animations settle
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString language = french() ? QStringLiteral("fr") : QStringLiteral("en");
        harness.shell().grab().save(QString::fromLocal8Bit(dir) +
                                    QStringLiteral("/%1-%2.png").arg(language, name));
    }
    // Tabs to the named control and presses Enter.
    void activate(const char* name)
    {
        ASSERT_TRUE(tabTo(QString::fromLatin1(name)));
        press(Qt::Key_Return);
    }
    void typeInto(const char* name, const QString& text)
    {
        QLineEdit* field = harness.inDialog<QLineEdit>(name);
        if (!field) field = harness.find<QLineEdit>(name);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    QString exportPath() const
    {
        return QDir(exports.path()).filePath(QStringLiteral("LockWren-export.csv"));
    }
    // Presses the export row; waits for the flow's toast, or a while when it ends without one.
    void pressExport(bool toastExpected = true)
    {
        pressThenWait(QStringLiteral("exportDataRow"), toastExpected);
    }
    // Tabs to the named control, presses Enter, then waits as `pressExport` does.
    void pressThenWait(const QString& control, bool toastExpected)
    {
        const auto before = shownToasts();
        ASSERT_TRUE(tabTo(control));
        press(Qt::Key_Return);
        if (toastExpected) {
            ASSERT_TRUE(waitForNewToast(before));
        } else {
            QTest::qWait(300);
        }
        ASSERT_TRUE(harness.idle(*container));
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    std::shared_ptr<std::atomic<Failing>> failing = std::make_shared<std::atomic<Failing>>(Failing::nothing);
    LockWrenCore core{std::make_unique<OfflineConnectivity>()};
    std::shared_ptr<SettingsBiometry> biometry = std::make_shared<SettingsBiometry>();
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>();
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    QTemporaryDir exports;
    test::StallProbe probe;
};

} // namespace lockwren::testing::vault_settings_support
