#pragma once

// What the widget tests that run the shell over a real core share: quiet error reporting, a core
// whose professional vaults derive at the least Argon2 limits the fake servers name, a biometry
// source answering as the test says, the application's look, and the shell shown with the waits
// the tests make on it. Each test fixture composes the pieces it needs.

#include "app/app_shell.h"
#include "app/components/loading_notifier.h"
#include "app/features/vault/current_vault.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/vault_list/pro_core_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/stall_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren::testing {

// Linux has no biometry: this source declines unless the test gave it the password to answer with.
class ScriptedBiometry : public app::BiometryUnlockSource {
public:
    QCoro::Task<void> unlockPersoVault(PersoVaultOrchestrator& vault, QString, QString,
                                       bool doNotKeepVaultUnlocked) override
    {
        ++prompts;
        if (!persoPassword) throw BiometryNotUsedException();
        auto opening = authWithPassword(vault, *persoPassword, doNotKeepVaultUnlocked);
        co_await std::move(opening);
    }
    QCoro::Task<std::string> proVaultPassword(int, QString, QString) override
    {
        ++prompts;
        if (!proPassword) throw BiometryNotUsedException();
        // A copy: `co_return` moves out of an lvalue, which would empty the scripted password.
        std::string password = *proPassword;
        co_return password;
    }
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<bool> isSetUp(const app::CurrentVault&) override { co_return false; }

    std::optional<std::string> persoPassword;
    std::optional<std::string> proPassword;
    bool available = false;
    int prompts = 0;
};

// For the life of a test: no earlier test's state (services, synchronisation failure, proxied
// clients) and an error reporter that reports nowhere; unhandled failures are swallowed.
class QuietProcess {
public:
    QuietProcess()
    {
        ServiceLocator::global().reset();
        synchronizationState().setValue(SyncState::syncing());
        previousSink_ = setUnhandledFailureSink([](std::exception_ptr) {});
        runTask(initializeErrorReporter(quietErrorReporterSources()));
    }
    ~QuietProcess()
    {
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }
    QuietProcess(const QuietProcess&) = delete;
    QuietProcess& operator=(const QuietProcess&) = delete;

private:
    UnhandledFailureSink previousSink_;
};

// The container of a shell over the services' core: a device that is not rooted, no integrity
// warning due, the device id "device", then the test's own overrides (which win over those).
inline std::unique_ptr<state::ProviderContainer> shellContainer(app::VaultServices services,
                                                                std::vector<state::Override> more = {})
{
    std::vector<state::Override> overrides{app::isJailbrokenProvider.overrideWithValue(false),
                                           app::showJailbreakWarningProvider.overrideWithValue(false),
                                           app::deviceUuidProvider.overrideWithValue("device"),
                                           app::vaultServicesProvider.overrideWithValue(std::move(services))};
    for (auto& override : more)
        overrides.push_back(std::move(override));
    return std::make_unique<state::ProviderContainer>(std::move(overrides));
}

// Once the shell is gone: the work its screens started (synchronisations, locks, writes) ends before
// the test's files go.
inline void settleAfterShell(LockWrenCore& core)
{
    runTask(core.vaultListOrchestrator().lockAll());
    processEventsUntil([] { return !synchronizationState().value().isSyncing(); }, 1500);
    runTask(core.vaultListOrchestrator().lockAll());
    QTest::qWait(100);
}

// Ends `probe` and prints the longest event-loop stall of the flow. A figure in milliseconds depends
// on the machine's load, so it is only shown, and checked against LOCKWREN_STALL_LIMIT_MS when a
// measuring run sets it (an optimised build on a quiet machine: 50).
inline void reportLongestStall(test::StallProbe& probe)
{
    const auto stall = probe.stop();
    std::cerr << "longest event-loop stall: " << stall.count() << " ms\n";
    if (const int limit = qEnvironmentVariableIntValue("LOCKWREN_STALL_LIMIT_MS"); limit > 0) {
        EXPECT_LT(stall, std::chrono::milliseconds(limit)) << "longest event-loop stall";
    }
}

// Saves a picture of `window` as "<dir>/<en|fr>-<name>.png" when LOCKWREN_SHOTS_DIR names a folder.
inline void saveShotWhenAsked(QWidget& window, Language language, const QString& name)
{
    const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(300);
    QDir().mkpath(QString::fromLocal8Bit(dir));
    window.grab().save(
        QString::fromLocal8Bit(dir) +
        QStringLiteral("/%1-%2.png")
            .arg(language == Language::fr ? QStringLiteral("fr") : QStringLiteral("en"), name));
}

// The application's look, as the program sets it; given back to the other tests when it goes.
class AppliedTheme {
public:
    AppliedTheme()
        : style_(qApp->styleSheet()), palette_(QApplication::palette()), font_(QApplication::font())
    {
        theme::applyTheme(*qApp);
    }
    ~AppliedTheme()
    {
        qApp->setStyleSheet(style_);
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    AppliedTheme(const AppliedTheme&) = delete;
    AppliedTheme& operator=(const AppliedTheme&) = delete;

private:
    QString style_;
    QPalette palette_;
    QFont font_;
};

// The shell a test drives, and the waits it makes on it. `start` makes one in a window of its own;
// `watch` follows one that a test placed in a window itself.
class ShellHarness {
public:
    bool start(state::ProviderContainer& container, Language language)
    {
        owned_ = std::make_unique<app::AppShell>(container, language, std::chrono::seconds(5));
        shell_ = owned_.get();
        owned_->resize(520, 760);
        owned_->show();
        owned_->activateWindow();
        return QTest::qWaitForWindowExposed(owned_.get());
    }
    // A flow test's start: the shell over `container`, once it shows the vault list.
    bool startOnVaultList(state::ProviderContainer& container, Language language)
    {
        return start(container, language) && waitForPage("VaultListScreen");
    }
    void watch(app::AppShell* shell) { shell_ = shell; }
    void stop()
    {
        owned_.reset();
        shell_ = nullptr;
    }
    // A flow test's end: the shell, then its container, go; then the work its screens started ends.
    void stopAndSettle(std::unique_ptr<state::ProviderContainer>& container, LockWrenCore& core)
    {
        stop();
        container.reset();
        settleAfterShell(core);
    }

    app::AppShell& shell() const { return *shell_; }
    QString page() const { return shell_->router().topPage()->objectName(); }
    bool waitForPage(const char* name, int timeoutMs = 20000) const
    {
        return processEventsUntil([&] { return page() == QLatin1String(name) && shell_->dialogCount() == 0; },
                                  timeoutMs);
    }
    bool waitForDialog(const char* name, int timeoutMs = 20000) const
    {
        return processEventsUntil(
            [&] { return shell_->topDialog() && shell_->topDialog()->objectName() == QLatin1String(name); },
            timeoutMs);
    }
    // Until the loading overlay is down.
    bool idle(state::ProviderContainer& container) const
    {
        return processEventsUntil([&] { return !container.read(app::loadingNotifierProvider).loading; });
    }
    // Enter on `button`, until it has clicked (Enter shows the press first, a tenth of a second) and
    // the call the click made has ended. A fixed wait for the click missed it on a loaded machine:
    // the call had not started, and the test saw the state before it.
    bool pressEnter(QAbstractButton& button, state::ProviderContainer& container) const
    {
        bool clicked = false;
        const QMetaObject::Connection connection =
            QObject::connect(&button, &QAbstractButton::clicked, [&clicked] { clicked = true; });
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Return);
        const bool done = processEventsUntil([&] { return clicked; });
        QObject::disconnect(connection);
        return done && idle(container);
    }
    // In the page shown (pages left behind may still wait for their deletion).
    template <typename T> T* find(const char* name) const
    {
        return shell_->router().topPage()->findChild<T*>(QLatin1String(name));
    }
    template <typename T> T* inDialog(const char* name) const
    {
        return shell_->topDialog() ? shell_->topDialog()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    std::vector<QString> toasts() const
    {
        std::vector<QString> texts;
        for (auto* toast : shell_->notifications().shownToasts())
            texts.push_back(toast->message());
        return texts;
    }

private:
    std::unique_ptr<app::AppShell> owned_;
    app::AppShell* shell_ = nullptr;
};

} // namespace lockwren::testing
