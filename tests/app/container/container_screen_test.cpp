/*
 * Runs the shell window with its services as a whole: a fake server answers the version and
 * emergency message requests of the real API client, and a clock moved by hand decides when the
 * next check falls due. A test that needs a certain answer puts it into the server's state first,
 * then calls start(), then settle() or processEventsUntil() so that requests and widgets can catch
 * up. Results are read from widgets found by object name, from the server's request counts and
 * from the list of opened addresses. The last test needs no window and checks the link rules
 * alone.
 */
#include "app/app_shell.h"
#include "app/desktop/shell_services.h"
#include "app/features/emergency_message/emergency_message_banner.h"
#include "app/features/links/external_links.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/visibility/app_visibility.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "tests/app/features/fake_shell_clock.h"
#include "tests/app/qstring_print.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::container_screen_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;
using app::ShellServices;
using Json = nlohmann::ordered_json;

// The smart pointers stay null until start() fills them, so the destructor has to cope with a test
// that never got that far.
class ContainerScreenTest : public ::testing::Test {
protected:
    ContainerScreenTest()
    {
        // setUrlLauncher returns the launcher it replaces, which is kept for the destructor to put
        // back. The lambda captures this, so it must not stay installed after the fixture is gone.
        // Returning true reports the link as opened.
        previousLauncher_ = app::setUrlLauncher([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~ContainerScreenTest() override
    {
        // Open dialogs are closed without a result before anything they could refer to is
        // destroyed. The loop relies on each closeDialog() lowering dialogCount().
        if (shell) {
            while (shell->dialogCount() > 0)
                shell->closeDialog(shell->topDialog(), std::nullopt);
        }
        QTest::qWait(1);
        // A message request under way goes through the lambda from start(), which uses this
        // fixture's api, so it is waited for. When start() did not get as far as the services, the
        // wait ends at once.
        processEventsUntil([this] { return !services || !services->emergencyMessages().fetching(); });
        // The reverse of the order in start(): services was built from the other two and
        // visibility from the shell, so what depends on something goes before it.
        services.reset();
        visibility.reset();
        shell.reset();
        // Runs whatever the destruction posted while server, api and clock still exist, since
        // members are destroyed only after this body.
        QTest::qWait(1);
        app::setUrlLauncher(std::move(previousLauncher_));
    }

    // The first requests go out as a result of this call, without the test asking for them. Server
    // answers must therefore be set before it, or the first check sees the defaults.
    void start(Language language)
    {
        shell = std::make_unique<AppShell>(container, language, 300ms);
        shell->resize(900, 640);
        shell->show();
        // AppVisibility is created only once the window is really on screen, so it starts from a
        // shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        visibility = std::make_unique<app::AppVisibility>(*shell);
        // Fixes whatever would differ between machines. The update check compares 6.2.1 with the
        // server's versions, and linux selects the entry read from mostRecentVersionByPlatform.
        services = std::make_unique<ShellServices>(
            *shell, *visibility,
            ShellServices::Sources{.fetchAppVersions = [this] { return api.fetchAppVersionInformations(); },
                                   .fetchEmergencyMessage = [this] { return api.getEmergencyMessage(); },
                                   .clock = &clock,
                                   .appVersion = "6.2.1",
                                   .platform = app::PlatformName::linux,
                                   .isStoreApp = [] { return false; }});
    }
    // Waits until neither service has a request under way, then gives the widgets 5 ms to take
    // over the results. The outcome of the wait is not checked here, so a request that hangs shows
    // up in the expectations that follow.
    void settle()
    {
        processEventsUntil([this] {
            return !services->updateCheck().checking() && !services->emergencyMessages().fetching();
        });
        QTest::qWait(5);
    }
    // Gives null when no child has both this name and this type. A test can thus tell a widget
    // that was never built from one that is only hidden.
    template <typename T = QWidget> T* find(const char* name)
    {
        return shell->findChild<T*>(QString::fromLatin1(name));
    }
    // True for exactly one dialog that is the update dialog, so a second one on top makes it false
    // too. The count comes first, so topDialog() is asked only when there is one.
    bool dialogOpen()
    {
        return shell->dialogCount() == 1 && shell->topDialog()->objectName() == "appUpdateDialog";
    }

    // The order of these members matters. api reads server.origin() while it is constructed, and
    // destruction runs backwards, so the server outlives its client.
    FakePersonalServer server;
    LockWrenApi api{"6.2.1", server.origin()};
    FakeShellClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    state::ProviderContainer container;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<app::AppVisibility> visibility;
    std::unique_ptr<ShellServices> services;
    std::vector<QUrl> opened;
    app::UrlLauncher previousLauncher_;
};

TEST_F(ContainerScreenTest, WithNothingToSayTheShellAddsNothingToThePage)
{
    start(Language::en);
    settle();
    EXPECT_FALSE(find("socketFailureStrip")->isVisible());
    EXPECT_FALSE(find("emergencyBannerRow")->isVisible());
    // geometry() is relative to the parent and rect() starts at 0,0, so equality means that the
    // hidden strips take no space from the page.
    EXPECT_EQ(find("shellPageArea")->geometry(), find("ContainerScreen")->rect());
    EXPECT_EQ(shell->dialogCount(), 0);

    shell->containerScreen().setSocketServerFailed(true);
    ASSERT_TRUE(find("socketFailureStrip")->isVisible());
    EXPECT_EQ(find<QLabel>("socketFailureText")->text(),
              "Failed to setup socket server. Browser extension communication will not work.");
    shell->containerScreen().setSocketServerFailed(false);
    EXPECT_FALSE(find("socketFailureStrip")->isVisible());
}

TEST_F(ContainerScreenTest, ABlockingUpdateCannotBePutOffAndItsButtonOpensTheDownloadPage)
{
    // The running 6.2.1 is below the minimum 6.2.5, which makes the update blocking. The version
    // shown is then that minimum, not the newest 6.3.0.
    server.state().setAppVersions(Json{{"minimumAllowedAppVersion", "6.2.5"},
                                       {"mostRecentVersionByPlatform", {{"linux", "6.3.0"}}},
                                       {"appVersionCheckIntervalInMinutes", 5}});
    start(Language::en);
    ASSERT_TRUE(processEventsUntil([this] { return dialogOpen(); }));
    // The button is not built at all, so no change of visibility could bring it back.
    EXPECT_EQ(find("appUpdateLaterButton"), nullptr);
    EXPECT_EQ(find<QLabel>("appUpdateExpectedVersion")->text(), "Expected minimum version: 6.2.5");
    EXPECT_EQ(find<QLabel>("appUpdateCurrentVersion")->text(), "Current version: 6.2.1");

    // Neither the system back nor a click beside the card closes it.
    QTest::keyClick(find("appUpdateButton"), Qt::Key_Escape);
    QTest::mouseClick(shell->topDialog()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(1);
    EXPECT_TRUE(dialogOpen());

    // The keyboard reaches the button; the dialog stays.
    auto* update = find<QPushButton>("appUpdateButton");
    update->setFocus();
    QTest::keyClick(update, Qt::Key_Space);
    QTest::qWait(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl("https://www.lockwren.com/downloads"));
    EXPECT_TRUE(dialogOpen());

    // A later check while the dialog is open opens no second one.
    clock.advance(5min);
    settle();
    // Five minutes is the interval the server sent. The second request proves that a check really
    // ran, so the single dialog below is not merely the result of nothing happening.
    EXPECT_EQ(server.requestCount("/api2/get-app-versions"), 2);
    EXPECT_EQ(shell->dialogCount(), 1);
}

TEST_F(ContainerScreenTest, APostponedUpdateIsOfferedAgainAtTheNextCheck)
{
    // Here 6.2.1 is above the minimum 6.0.0 but below the newest 6.3.0, so the update is optional
    // and the expected version shown is 6.3.0.
    server.state().setAppVersions(Json{{"minimumAllowedAppVersion", "6.0.0"},
                                       {"mostRecentVersionByPlatform", {{"linux", "6.3.0"}}},
                                       {"appVersionCheckIntervalInMinutes", 5}});
    start(Language::fr);
    ASSERT_TRUE(processEventsUntil([this] { return dialogOpen(); }));
    EXPECT_EQ(find<QLabel>("appUpdateExpectedVersion")->text(),
              QStringLiteral("Version minimum attendue : 6.3.0"));
    auto* later = find<QPushButton>("appUpdateLaterButton");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->text(), "PLUS TARD");
    QTest::mouseClick(later, Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(shell->dialogCount(), 0);
    // The screen's own flag has to fall together with the dialog.
    EXPECT_FALSE(shell->containerScreen().updateDialogShown());

    clock.advance(5min);
    ASSERT_TRUE(processEventsUntil([this] { return dialogOpen(); }));
    // Not blocking: the system back closes it.
    QTest::keyClick(find("appUpdateButton"), Qt::Key_Escape);
    QTest::qWait(1);
    EXPECT_EQ(shell->dialogCount(), 0);
}

TEST_F(ContainerScreenTest, TheBannerAppearsCollapsesAndKeepsItsStateWhileMinimised)
{
    server.state().setEmergencyMessage(Json{
        {"emergencyMessage", {{"en", "Sync is slow"}, {"fr", ""}, {"link", "https://status.lockwren.com"}}},
        {"emergencyMessageCheckFrequencyMinutes", 0}});
    start(Language::fr);
    settle();
    const char* path = "/api2/get-emergency-message";
    // The baseline for the counts below: still 1 while minimised, 2 once restored, 3 a minute
    // later.
    EXPECT_EQ(server.requestCount(path), 1);
    ASSERT_TRUE(find("emergencyBannerRow")->isVisible());
    // The French entry is empty: the English text is shown.
    EXPECT_EQ(find<QLabel>("emergencyBannerText")->text(), "Sync is slow");
    // Body and label are never shown together: expanded shows the body, collapsed the label.
    EXPECT_TRUE(find("emergencyBannerBody")->isVisible());
    EXPECT_FALSE(find("emergencyBannerLabel")->isVisible());
    // The page goes down below the banner.
    EXPECT_GE(find("shellPageArea")->y(), find("emergencyBanner")->height());

    QTest::mouseClick(find<QPushButton>("emergencyBannerLink"), Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl("https://status.lockwren.com"));

    auto* toggle = find<QToolButton>("emergencyBannerToggle");
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(find("emergencyBannerBody")->isVisible());
    EXPECT_EQ(find<QPushButton>("emergencyBannerLabel")->text(), "Message urgent");
    EXPECT_EQ(find("emergencyBanner")->height(), app::EmergencyMessageBanner::kCollapsedHeight);

    // Minimised: no request, however long; an interval of 0 counts as a minute.
    shell->showMinimized();
    // The change reaches AppVisibility through window events. Moving the clock before it arrived
    // would test a window that still counts as visible.
    ASSERT_TRUE(processEventsUntil([this] { return !visibility->visible(); }));
    clock.advance(2h);
    settle();
    EXPECT_EQ(server.requestCount(path), 1);

    // Restored: one request at once, the banner still collapsed.
    shell->showNormal();
    ASSERT_TRUE(processEventsUntil([this] { return visibility->visible(); }));
    settle();
    EXPECT_EQ(server.requestCount(path), 2);
    // The second answer carries the same message, which must not open a banner the user has
    // collapsed.
    EXPECT_FALSE(services->emergencyMessages().state().isExpanded);
    EXPECT_TRUE(find("emergencyBannerLabel")->isVisible());
    EXPECT_EQ(clock.pendingDelays().size(), 2u); // the update check's and the polling's
    clock.advance(1min);
    settle();
    EXPECT_EQ(server.requestCount(path), 3);
}

TEST_F(ContainerScreenTest, SwitchingScreenshotProtectionOffShowsTheNoticeOnce)
{
    start(Language::en);
    settle();
    // Counts labels by the start of their text and only while visible, so a label that exists but
    // is hidden does not count.
    auto toasts = [this] {
        int shown = 0;
        for (auto* label : shell->findChildren<QLabel*>())
            if (label->isVisible() &&
                label->text().startsWith("Protection will be automatically reactivated"))
                ++shown;
        return shown;
    };
    // Setting the provider in the container the shell was built with is enough; nothing is called
    // on the shell itself.
    app::preventDataLeakFromScreenshotStateProvider.set(container, false);
    QTest::qWait(1);
    EXPECT_EQ(toasts(), 1);
    // The toast lives 300 ms here; once it went, switching on shows nothing.
    ASSERT_TRUE(processEventsUntil([&] { return toasts() == 0; }));
    app::preventDataLeakFromScreenshotStateProvider.set(container, true);
    QTest::qWait(1);
    EXPECT_EQ(toasts(), 0);
}

TEST(ExternalLinks, OnlyHttpsLeavesTheApplication)
{
    std::vector<QUrl> opened;
    // This test has no fixture, so it swaps the launcher itself and puts it back in its last line.
    auto previous = app::setUrlLauncher([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const app::QueryParameters parameters{{"a", "x y"}, {"b", QStringLiteral("é")}};
    // The parameters replace the query of the address: old=1 is gone, the space becomes %20 and é
    // its two UTF-8 bytes.
    EXPECT_EQ(app::externalUrl("https://lockwren.com/help?old=1", parameters).query(QUrl::FullyEncoded),
              "a=x%20y&b=%C3%A9");
    // An address without a scheme gets https, which is why the bare lockwren.com below may open.
    EXPECT_EQ(app::externalUrl("lockwren.com/help"), QUrl("https://lockwren.com/help"));
    struct Case {
        const char* address;
        bool opens;
    };
    const Case cases[] = {{"https://lockwren.com", true},       {"lockwren.com", true},
                          {"http://lockwren.com", false},       {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},       {"mailto:support@lockwren.com", false},
                          {"lockwren://device-protocol", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Emptied for each case, so the size tells whether this very address reached the launcher.
        // A refused one must not only return false but never get there.
        opened.clear();
        EXPECT_EQ(runTask([&] { return app::openUrl(QString::fromLatin1(c.address)); }), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
    // Mail has its own way out, since openUrl refused the same scheme above; in turn it refuses
    // https.
    EXPECT_TRUE(app::openMailto(QUrl("mailto:support@lockwren.com?subject=About")));
    EXPECT_FALSE(app::openMailto(QUrl("https://lockwren.com")));
    EXPECT_EQ(app::getPrivacyPolicyUrl("fr"), "https://www.lockwren.com/privacy-policy/fr/2023-07-24.pdf");
    EXPECT_EQ(app::getTermsOfServiceUrl("en"), "https://www.lockwren.com/terms-of-service/en/20210621.pdf");
    // The camera settings are fixed system addresses, outside the https rule; Linux has none.
    opened.clear();
    EXPECT_FALSE(app::LinkToAppSettings::getPlatformAction(app::PlatformName::linux).has_value());
    const auto windows = app::LinkToAppSettings::getPlatformAction(app::PlatformName::windows);
    ASSERT_TRUE(windows.has_value());
    runTask([&] { return (*windows)(); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl("ms-settings:privacy-webcam"));
    app::setUrlLauncher(std::move(previous));
}

} // namespace
} // namespace lockwren::testing::container_screen_test
