/*
 * Checks the global settings page, the PDF viewer it opens and the jailbreak warning, on a real
 * shell whose outside world is replaced. The fixture hands the page its sources through provider
 * overrides: device information, proxy rule, Android autofill, PDF download and the native
 * screenshot channel. Those replacements read the fixture's fields when they are called, so a test
 * can change an answer after the page is shown. What the page asks for is recorded in lists that
 * the tests compare: addresses opened, documents fetched, native calls and autofill calls. Answers
 * arrive through the event loop, so most checks follow a wait.
 */
#include "app/app_shell.h"
#include "app/features/jailbreak/jailbreak_warning.h"
#include "app/features/links/external_links.h"
#include "app/features/pdf/pdf_view.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "core/exceptions/core_exceptions.h"
#include "platform/channel/method_channel.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/support/event_loop.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>

namespace lockwren::testing::settings_pdf_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;
using app::PlatformName;

// Builds a real document in memory, so that the viewer's own loading is exercised and the page
// count of two can be checked.
QByteArray twoPagePdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Privacy policy"));
    writer.newPage();
    painter.drawText(100, 100, QStringLiteral("Page two"));
    // The end of the document is written when the painter ends, so the buffer must not be read
    // before this call.
    painter.end();
    return buffer.data();
}

// Plays the native end of the screenshot channel. Calls are kept unanswered until answer() is
// called, which lets a test look at the switch between the request and the reply.
struct NativeSide {
    explicit NativeSide(channel::BinaryMessenger& messenger)
        : channel(messenger, "lockwren_data_leak_protection")
    {
        channel.setMethodCallHandler(
            [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
                // calls keeps the whole history, while pending holds the replies still owed.
                calls.push_back(call.method);
                pending.push_back(std::move(result));
            });
    }
    // Gives all the waiting calls the same reply, a success or an error.
    void answer(bool fail = false)
    {
        for (auto& result : pending) {
            if (fail)
                result->error("UNAVAILABLE", "no capture protection");
            else
                result->success();
        }
        // Emptied after each answer, so a later wait for one pending call really waits for a new
        // one; calls is left as it is.
        pending.clear();
    }
    channel::MethodChannel channel;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<channel::MethodResult>> pending;
};

// Owns the shell, its container and the replacements for what lies outside. A test calls start()
// for the platform it needs, and may do so again once it has reset the shell and then the
// container.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest()
    {
        // The launcher is shared by the whole process and this one captures the fixture. The
        // previous one is kept so that the destructor can put it back.
        previousLauncher_ = app::setUrlLauncher([this](const QUrl& url) {
            opened.push_back(url);
            return launcherOpens;
        });
    }
    ~SettingsTest() override
    {
        // A test that resets the shell itself leaves none here. Otherwise the open dialogs are
        // closed from the top down, so that code awaiting their result is released while the shell
        // still exists.
        if (shell)
            while (shell->dialogCount() > 0)
                shell->closeDialog(shell->topDialog(), std::nullopt);
        // One turn of the loop lets that code run to its end. The shell then goes before the
        // container it was built on.
        QTest::qWait(1);
        shell.reset();
        container.reset();
        QTest::qWait(1);
        app::setUrlLauncher(std::move(previousLauncher_));
    }

    // The assertion inside leaves this method and not the test that called it, which is why the
    // method returns void.
    void start(PlatformName platform, Language language = Language::en, bool hidden = false)
    {
        app::SettingsSources sources;
        sources.platform = platform;
        sources.deviceInfo = [this]() -> QCoro::Task<DeviceInfo> {
            // Being in a coroutine, the exception reaches the code that awaits the task, not the
            // caller that starts it. The flag is read at each call, so a test can turn the failure
            // on after start().
            if (deviceInfoFails) throw TimeOutAPIException();
            co_return DeviceInfo{"6.2.1", "Linux desktop", "Debian 12"};
        };
        // Kept in the fixture so that a test can change the rule while the page is shown.
        proxy = std::make_shared<Observable<std::string>>("PROXY proxy.example:3128");
        sources.httpsProxyConfig = proxy;
        sources.appVersion = "6.2.1";
        sources.androidAutofill = {
            .isSupported = [this]() -> QCoro::Task<bool> { co_return autofillSupported; },
            .isDefault = [this]() -> QCoro::Task<bool> { co_return autofillDefault; },
            .promptToChoose = [this]() -> QCoro::Task<bool> {
                // Neither this call nor the next changes autofillDefault, so a switch that moves
                // does so on the answer true and not on a second reading of the default.
                autofillCalls.push_back("prompt");
                co_return true;
            },
            .stopBeingDefault = [this]() -> QCoro::Task<bool> {
                autofillCalls.push_back("stop");
                co_return true;
            }};
        // pdfAnswer is read at the time of the download, so a retry can get another answer than
        // the first attempt.
        auto pdf = [this](QUrl url) -> QCoro::Task<QByteArray> {
            fetched.push_back(url);
            co_return pdfAnswer;
        };
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            app::settingsSourcesProvider.overrideWithValue(sources),
            app::hiddenSettingsUnlockedProvider.overrideWithValue(hidden),
            app::deviceUuidProvider.overrideWithValue("device-7"),
            app::screenCaptureProtectorProvider.overrideWithValue(
                std::make_shared<app::ScreenCaptureProtector>(&messenger, platform)),
            app::pdfDownloadsProvider.overrideWithValue(std::make_shared<app::PdfDownloads>(pdf))});
        shell = std::make_unique<AppShell>(*container, language, 300ms);
        shell->resize(800, 900);
        shell->show();
        // The rows are measured and clicked later, so the window must really be on screen before
        // the page is opened.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        app::go(app::SettingsRoute{}, shell->context());
        QTest::qWait(1);
    }
    template <typename T = QWidget> T* find(const QString& name) { return shell->findChild<T*>(name); }
    // The rows' names, top to bottom.
    std::vector<QString> rows()
    {
        // Rows that are not built are left out, and the rest are sorted by their height in the
        // shell. The order of the names in the list below therefore has no effect on the result.
        std::vector<std::pair<int, QString>> found;
        for (const char* name :
             {"iosAutofillRow", "androidAutofillRow", "browserAutofillRow", "screenshotProtectionRow",
              "feedbackRow", "deviceUuidTile", "httpsProxyConfigRow", "privacyPolicyLink"})
            if (auto* row = find(QString::fromLatin1(name)))
                found.emplace_back(row->mapTo(shell.get(), QPoint()).y(), QString::fromLatin1(name));
        std::sort(found.begin(), found.end());
        std::vector<QString> names;
        for (auto& entry : found)
            names.push_back(entry.second);
        return names;
    }

    // Declared before native, which registers its handler on it and so must also be destroyed
    // first.
    channel::BinaryMessenger messenger;
    NativeSide native{messenger};
    std::shared_ptr<Observable<std::string>> proxy;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<AppShell> shell;
    std::vector<QUrl> opened;
    std::vector<QUrl> fetched;
    // A valid document unless a test puts something else here.
    QByteArray pdfAnswer = twoPagePdf();
    bool deviceInfoFails = false;
    // Addresses are recorded whatever this says; false makes the launcher report that it could not
    // open them.
    bool launcherOpens = true;
    bool autofillSupported = true;
    bool autofillDefault = true;
    std::vector<std::string> autofillCalls;
    app::UrlLauncher previousLauncher_;
};

TEST_F(SettingsTest, RowsFollowThePlatformAndTheHiddenSettings)
{
    struct Case {
        PlatformName platform;
        bool hidden;
        std::vector<QString> expected;
    };
    // Windows has the screenshot row and Linux does not. With the hidden settings, the device
    // identifier and the proxy rule come between the feedback and the privacy policy.
    const Case cases[] = {
        {PlatformName::linux, false, {"browserAutofillRow", "feedbackRow", "privacyPolicyLink"}},
        {PlatformName::windows,
         false,
         {"browserAutofillRow", "screenshotProtectionRow", "feedbackRow", "privacyPolicyLink"}},
        {PlatformName::linux,
         true,
         {"browserAutofillRow", "feedbackRow", "deviceUuidTile", "httpsProxyConfigRow", "privacyPolicyLink"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((app::platformKey(c.platform) + (c.hidden ? " hidden" : "")).toStdString());
        start(c.platform, Language::en, c.hidden);
        EXPECT_EQ(rows(), c.expected);
        EXPECT_EQ(find<QLabel>("settingsTitle")->text(), "Global settings");
        if (c.hidden) {
            EXPECT_EQ(find<QLabel>("deviceUuidTileValue")->text(), "device-7");
            EXPECT_EQ(find<QLabel>("httpsProxyConfigValue")->text(), "PROXY proxy.example:3128");
        }
        // With or without an icon, the rows' titles start at the same place.
        QTest::qWait(1);
        // Equal positions collapse into one entry: titles that all start at 40 leave a set of size
        // 1, while one at 40 and one at 64 would leave 2.
        std::set<int> titleStarts;
        for (const QString& row : c.expected)
            if (auto* title = find<QLabel>(row + QStringLiteral("Title")))
                titleStarts.insert(title->mapTo(shell.get(), QPoint()).x());
        EXPECT_EQ(titleStarts.size(), 1u);
        // The next round calls start() again, so the shell must be gone before its container is
        // replaced.
        shell.reset();
        container.reset();
    }
    // Linux never calls the native side.
    EXPECT_TRUE(native.calls.empty());
}

TEST_F(SettingsTest, TheHiddenRowsAppearWhenUnlockedAndTheProxyRuleFollowsItsSource)
{
    start(PlatformName::linux);
    EXPECT_EQ(find("deviceUuidTile"), nullptr);
    // Unlocked on the vault list while this page stays built underneath.
    app::hiddenSettingsUnlockedProvider.set(*container, true);
    QTest::qWait(1);
    EXPECT_EQ(rows(), (std::vector<QString>{"browserAutofillRow", "feedbackRow", "deviceUuidTile",
                                            "httpsProxyConfigRow", "privacyPolicyLink"}));
    // The same label is read before and after the change, so the row must be updated in place and
    // not built again.
    auto* value = find<QLabel>("httpsProxyConfigValue");
    EXPECT_EQ(value->text(), "PROXY proxy.example:3128");
    proxy->setValue("DIRECT");
    // No turn of the loop in between: the new rule has to reach the label during setValue itself.
    EXPECT_EQ(value->text(), "DIRECT");
}

TEST_F(SettingsTest, ThePrivacySentenceOpensThePolicyInTheLanguageShown)
{
    for (const Language language : {Language::en, Language::fr}) {
        start(PlatformName::linux, language);
        // Has no parent, so it is not part of the shell's widgets and the test deletes it, before
        // the shell whose context it was given.
        auto* tile = new app::PrivacyPolicyTile(shell->context());
        tile->show();
        const QString expected = language == Language::fr ? QStringLiteral("Vous pouvez aussi lire notre ")
                                                          : QStringLiteral("You can also read our ");
        EXPECT_TRUE(tile->findChild<QLabel*>("privacyPolicySentence")->text().startsWith(expected));
        tile->setFocus();
        // The key is sent to the tile itself, so the sentence can be followed without the mouse.
        QTest::keyClick(tile, Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return find<app::PDFView>("PDFView") != nullptr; }));
        ASSERT_TRUE(processEventsUntil([&] { return !fetched.empty(); }));
        EXPECT_TRUE(fetched.back().path().contains(language == Language::fr ? "/privacy-policy/fr/"
                                                                            : "/privacy-policy/en/"));
        delete tile;
        shell.reset();
        container.reset();
    }
}

TEST_F(SettingsTest, TheNewVaultsTermsOpenTheTermsInTheLanguageShown)
{
    for (const Language language : {Language::en, Language::fr}) {
        start(PlatformName::linux, language);
        // Goes to the creation page by its path; the link is then waited for, as the page is built
        // later.
        shell->context().router->go(QStringLiteral("/create/perso/virgin"));
        ASSERT_TRUE(processEventsUntil([&] { return find<QPushButton>("termsLink") != nullptr; }));
        find<QPushButton>("termsLink")->click();
        ASSERT_TRUE(processEventsUntil([&] { return find<app::PDFView>("PDFView") != nullptr; }));
        ASSERT_TRUE(processEventsUntil([&] { return !fetched.empty(); }));
        EXPECT_TRUE(fetched.back().path().contains(language == Language::fr ? "/terms-of-service/fr/"
                                                                            : "/terms-of-service/en/"));
        shell.reset();
        container.reset();
    }
}

TEST_F(SettingsTest, TheAndroidAutofillSwitchFollowsThePlatform)
{
    autofillSupported = false;
    start(PlatformName::android);
    auto* box = find<QCheckBox>("androidAutofillSwitch");
    ASSERT_NE(box, nullptr);
    QTest::qWait(1);
    // Unsupported: greyed out, and it cannot be moved.
    EXPECT_FALSE(box->isEnabled());
    // autofillDefault is still true here, so the missing support wins over it and the switch shows
    // off.
    EXPECT_FALSE(box->isChecked());
    shell.reset();
    container.reset();

    autofillSupported = true;
    start(PlatformName::android);
    // The earlier pointer went with its shell, so the switch has to be looked up again.
    box = find<QCheckBox>("androidAutofillSwitch");
    // Both answers are needed, that autofill is supported and that it is the default, before the
    // key presses below can have an effect.
    ASSERT_TRUE(processEventsUntil([&] { return box->isEnabled() && box->isChecked(); }));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return !box->isChecked(); }));
    QTest::keyClick(box, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return box->isChecked(); }));
    // Turning the switch off asks to stop and turning it on asks to choose, one call for each key
    // press and in that order.
    EXPECT_EQ(autofillCalls, (std::vector<std::string>{"stop", "prompt"}));
}

TEST_F(SettingsTest, TheIosAutofillDialogOpensTheSettingsAppAndStaysOpen)
{
    start(PlatformName::iOS, Language::fr);
    QTest::mouseClick(find<QPushButton>("iosAutofillRow"), Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_EQ(shell->dialogCount(), 1);
    QTest::mouseClick(find<QPushButton>("openSettingsButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), QUrl("App-Prefs:"));
    // Opening the settings app leaves the dialog in place; it is the OK button that closes it.
    EXPECT_EQ(shell->dialogCount(), 1);
    QTest::mouseClick(find<QPushButton>("okButton"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(shell->dialogCount(), 0);
}

TEST_F(SettingsTest, TheScreenshotSwitchMovesOnlyOnceThePlatformConfirmed)
{
    start(PlatformName::windows);
    auto* box = find<QCheckBox>("screenshotProtectionSwitch");
    ASSERT_NE(box, nullptr);
    // On at every start, with no call made yet.
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(native.calls.empty());

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    // The request has gone out but has no answer yet, so the next checks see the switch in
    // between: still on.
    ASSERT_TRUE(processEventsUntil([&] { return native.pending.size() == 1; }));
    EXPECT_EQ(native.calls, std::vector<std::string>{"disableScreenshotProtection"});
    EXPECT_TRUE(box->isChecked());
    native.answer();
    ASSERT_TRUE(processEventsUntil([&] { return !box->isChecked(); }));
    EXPECT_FALSE(container->read(app::preventDataLeakFromScreenshotStateProvider));

    // Opening a vault now enables nothing: protection is not wanted.
    auto protector = container->read(app::screenCaptureProtectorProvider);
    // The provider now says that protection is not wanted, so this must make no call, and the
    // count stays at the single request to disable.
    runTask([&] { return protector->maybeActivateScreenProtection(*container); });
    EXPECT_EQ(native.calls.size(), 1u);

    // A platform that refuses leaves the switch where it was.
    QTest::keyClick(box, Qt::Key_Space);
    // The first reply emptied the list, so the one found here belongs to this second key press,
    // which asks for the protection again.
    ASSERT_TRUE(processEventsUntil([&] { return native.pending.size() == 1; }));
    native.answer(true);
    // Leaves time for the refusal to arrive and for a wrong move of the switch to show; it must
    // stay off.
    QTest::qWait(5);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(container->read(app::preventDataLeakFromScreenshotStateProvider));
}

TEST_F(SettingsTest, FeedbackWritesAMailWithTheDeviceInformation)
{
    start(PlatformName::linux, Language::fr);
    QTest::mouseClick(find<QPushButton>("feedbackRow"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1; }));
    const QUrl mail = opened.front();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), supportEmailAddress());
    const QUrlQuery query(mail);
    // The values are percent-encoded inside the address. They must be fully decoded before the
    // accented text can be compared.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("À propos de LockWren"));
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains("Linux desktop")) << body.toStdString();
    EXPECT_TRUE(body.contains("device-7"));
    EXPECT_TRUE(body.contains("6.2.1"));

    // From here the device information fails, so the same button must show a message and open no
    // mail: the count of opened addresses stays at one.
    deviceInfoFails = true;
    QTest::mouseClick(find<QPushButton>("feedbackRow"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        for (auto* label : shell->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Impossible de récupérer")))
                return true;
        return false;
    }));
    EXPECT_EQ(opened.size(), 1u);

    // No mail client: the user reads where to write.
    deviceInfoFails = false;
    // The launcher still records the address and then answers false, so the count rises to two
    // although no mail program opened.
    launcherOpens = false;
    QTest::mouseClick(find<QPushButton>("feedbackRow"), Qt::LeftButton);
    // The message must hold the address itself, compared here as a whole, since the user has to
    // copy it by hand.
    const QString told = QStringLiteral("Impossible d'ouvrir le lien mailto :\n") + supportEmailAddress();
    ASSERT_TRUE(processEventsUntil([&] {
        for (auto* label : shell->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == told) return true;
        return false;
    }));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(SettingsTest, ThePrivacyPolicyOpensInTheViewerAndIsDownloadedOnce)
{
    start(PlatformName::linux, Language::fr);
    QTest::mouseClick(find<QPushButton>("privacyPolicyLink"), Qt::LeftButton);
    auto* view = find<app::PDFView>("PDFView");
    ASSERT_NE(view, nullptr);
    // The state becomes shown when the document has been fetched and loaded, so the page count is
    // read after it.
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == app::PDFView::State::shown; }));
    EXPECT_EQ(view->document().pageCount(), 2);
    EXPECT_EQ(find<QLabel>("pdfTitle")->text(), QStringLiteral("Politique de confidentialité"));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched.front().path().contains("/fr/"));
    // Ctrl with the wheel zooms the page column in and out.
    auto* pages = find<QPdfView>("pdfPageView");
    // Sends a wheel event with Ctrl held to the viewport, as a real wheel would. A step of 120 is
    // one notch of a common mouse.
    const auto wheel = [&](int delta) {
        const QPointF at(50, 50);
        QWheelEvent event(at, pages->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pages->viewport(), &event);
    };
    wheel(120);
    // The page column must have left its fitted mode, or the factor read below would not be the
    // one in use.
    ASSERT_EQ(pages->zoomMode(), QPdfView::ZoomMode::Custom);
    const qreal zoomedIn = pages->zoomFactor();
    // Two notches back after one forward, so the factor must end below the value just read.
    wheel(-240);
    EXPECT_LT(pages->zoomFactor(), zoomedIn);

    // The viewer is gone after one turn of the loop, so the link below builds a new one and the
    // old pointer must not be used.
    QTest::mouseClick(find<QWidget>("pdfCloseButton"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(find("PDFView"), nullptr);
    QTest::mouseClick(find<QPushButton>("privacyPolicyLink"), Qt::LeftButton);
    view = find<app::PDFView>("PDFView");
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == app::PDFView::State::shown; }));
    // The second viewer shows the document without a new download: the first one is kept by the
    // downloads object in the container, not by the viewer that was closed.
    EXPECT_EQ(fetched.size(), 1u);
}

TEST_F(SettingsTest, AnErrorPageShowsTheFailureAndRetryDownloadsAgain)
{
    // The download itself succeeds but brings a web page, so the failure has to be found in the
    // content.
    pdfAnswer = "<html><body>502 Bad Gateway</body></html>";
    start(PlatformName::linux);
    QTest::mouseClick(find<QPushButton>("termsOfServiceLink"), Qt::LeftButton);
    auto* view = find<app::PDFView>("PDFView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == app::PDFView::State::failed; }));
    EXPECT_EQ(find<QLabel>("pdfError")->text(), "The document could not be downloaded.");
    EXPECT_TRUE(fetched.front().path().contains("/terms-of-service/en/"));

    // Changed before the retry, whose download reads this field again.
    pdfAnswer = twoPagePdf();
    auto* retry = find<QPushButton>("pdfRetryButton");
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return view->state() == app::PDFView::State::shown; }));
    // A failed answer is not kept: the retry makes a second download, unlike a second opening of a
    // document that was shown.
    EXPECT_EQ(fetched.size(), 2u);
}

TEST(PdfDownloadsTest, RefusesAnythingButHttps)
{
    // Built without a replacement for the download. The kind of exception shows that the address
    // itself is turned down, before a connection or a file could fail in its own way.
    app::PdfDownloads downloads;
    EXPECT_THROW(runTask([&] { return downloads.bytes("http://127.0.0.1:1/x.pdf"); }), std::invalid_argument);
    EXPECT_THROW(runTask([&] { return downloads.bytes("file:///etc/passwd"); }), std::invalid_argument);
}

} // namespace
} // namespace lockwren::testing::settings_pdf_test

namespace lockwren::testing::jailbreak_warning_test {
namespace {

// Shows the warning twice in two ways: first as the vault list offers it, then called directly
// with a callback that counts how often the choice is stored.
TEST(JailbreakWarning, OnlyContinueClosesItAndATickedBoxSilencesIt)
{
    state::ProviderContainer container({app::showJailbreakWarningProvider.overrideWithValue(true)});
    app::AppShell shell(container, Language::fr);
    shell.resize(800, 700);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    // The vault list offers it at its first display; Continue without the box only closes it.
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    QTest::mouseClick(shell.findChild<QPushButton*>("jailbreakContinueButton"), Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_EQ(shell.dialogCount(), 0);
    // Closing without the box leaves the provider at true, so the warning is still wanted.
    EXPECT_TRUE(container.read(app::showJailbreakWarningProvider));
    int stored = 0;
    auto stop = [&stored]() -> QCoro::Task<void> {
        ++stored;
        co_return;
    };
    // The round without the tick comes first because the ticked one turns the provider off for
    // good, and the count is not reset between rounds.
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick);
        // The task does not end until the dialog closes, so waiting for it here would block the
        // clicks that close it.
        fireAndForget(app::showJailbreakWarningModal(shell.context(), stop));
        QTest::qWait(1);
        ASSERT_EQ(shell.dialogCount(), 1);
        EXPECT_TRUE(shell.findChild<QLabel*>("jailbreakWarningText")->text().startsWith("Avertissement!"));
        // Escape closes many dialogs by default; this one has to stay open.
        QTest::keyClick(shell.topDialog(), Qt::Key_Escape);
        QTest::qWait(1);
        EXPECT_EQ(shell.dialogCount(), 1);
        if (tick) shell.findChild<QCheckBox*>("jailbreakDoNotWarnAgain")->setChecked(true);
        QTest::mouseClick(shell.findChild<QPushButton*>("jailbreakContinueButton"), Qt::LeftButton);
        QTest::qWait(1);
        EXPECT_EQ(shell.dialogCount(), 0);
        // Without the tick the provider stays true and nothing is stored; with it the provider is
        // false and the callback has run once.
        EXPECT_EQ(container.read(app::showJailbreakWarningProvider), !tick);
        EXPECT_EQ(stored, tick ? 1 : 0);
    }
}

} // namespace
} // namespace lockwren::testing::jailbreak_warning_test
