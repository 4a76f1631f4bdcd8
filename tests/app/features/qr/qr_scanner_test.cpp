/*
 * Tests QR scanning in layers: images to texts, texts to a decision, a stream of frames to
 * readings, and at last the scan button and the scanner page in a running shell. The first two
 * layers are plain function calls. The later ones push drawn images into a fake camera and run the
 * event loop, since a frame is read on a worker. In the shell tests that camera is shared with the
 * application, so a test both feeds it frames and learns from it whether scanning has started or
 * stopped. What the button's callbacks receive is collected in the fixture.
 */
#include "app/app_shell.h"
#include "app/components/camera_frames.h"
#include "app/features/qr/qr_detection.h"
#include "app/features/qr/qr_scanner.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/file_and_camera_doubles.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/fake_personal_server.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <gtest/gtest.h>
#include <qrencode.h>

// Reading QR codes: frames drawn by libqrencode are read by the scanner's decoder, and the scanner
// page turns each reading into a message or its closing.
namespace lockwren::testing::qr_scanner_test {
namespace {

using app::ScanDecision;
using app::ScannedCode;

// A QR code of `text` as a camera would see it: black modules of 6 pixels on white, with its quiet
// zone.
QImage renderQr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library take the smallest code that fits. The returned code belongs to
    // the caller, and QRcode_free releases it once its modules are painted.
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    EXPECT_NE(code, nullptr);
    constexpr int kModule = 6;
    constexpr int kQuiet = 4;
    // The quiet zone counts on both edges: a code of 21 modules gives (21 + 8) * 6 = 174 pixels a
    // side.
    const int side = (code->width + 2 * kQuiet) * kModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The data holds one byte per module, row by row. The lowest bit tells black from white and
    // the other bits carry other flags, hence the mask.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kQuiet) * kModule, (y + kQuiet) * kModule, kModule, kModule, Qt::black);
    painter.end();
    QRcode_free(code);
    return image;
}

// The taller image sets the height and the rest stays white. The two quiet zones meet in the
// middle and leave 48 white pixels between the codes, so each keeps the margin it needs to be
// read.
QImage sideBySide(const QImage& left, const QImage& right)
{
    QImage both(left.width() + right.width(), std::max(left.height(), right.height()),
                QImage::Format_Grayscale8);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    return both;
}

QImage blankFrame()
{
    QImage image(320, 240, QImage::Format_Grayscale8);
    image.fill(Qt::lightGray);
    return image;
}

class ScanConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

const QString kGood = QStringLiteral("lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH");
const QString kOther = QStringLiteral("https://example.org/not-a-code");

TEST(QrDecoding, FramesGiveTheirCodesAndBlankFramesNone)
{
    EXPECT_EQ(app::decodeQrCodes(renderQr(kGood)), std::vector<ScannedCode>{kGood});
    // Accents and the like come back as written.
    const QString accented = QStringLiteral("Caf\u00e9 \u2713");
    EXPECT_EQ(app::decodeQrCodes(renderQr(accented)), std::vector<ScannedCode>{accented});
    std::vector<ScannedCode> both = app::decodeQrCodes(sideBySide(renderQr(kGood), renderQr(kOther)));
    // The test does not rely on an order of the codes within one image, so both lists are sorted
    // before they are compared.
    std::sort(both.begin(), both.end());
    std::vector<ScannedCode> expected{kGood, kOther};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected);
    EXPECT_TRUE(app::decodeQrCodes(blankFrame()).empty());
    EXPECT_TRUE(app::decodeQrCodes(QImage()).empty());
}

TEST(QrDecoding, EachReadingGivesAMessageOrTheTextToCloseWith)
{
    using M = ScanDecision::Message;
    std::vector<ScannedCode> seen;
    const app::ScanValidator onlyGood = [&seen](const ScannedCode& code) {
        seen.push_back(code);
        return code == kGood;
    };
    struct Case {
        const char* name;
        std::vector<ScannedCode> codes;
        std::optional<QString> lastAccepted;
        ScanDecision decision;
        std::size_t validatorCalls;
    };
    // The number of codes is judged first: none or several never reach the validator, even when
    // they are the same text twice. A single code is put to it once, and a refused or missing text
    // gives invalidCode. An accepted text is the one to close with unless it equals lastAccepted,
    // as in the last case, where neither a message nor a text comes out.
    const Case cases[] = {
        {"no code", {}, std::nullopt, {M::empty, std::nullopt}, 0},
        {"two codes, one of them good", {kGood, kOther}, std::nullopt, {M::severalCodes, std::nullopt}, 0},
        {"the same code twice", {kGood, kGood}, std::nullopt, {M::severalCodes, std::nullopt}, 0},
        {"a refused code", {kOther}, std::nullopt, {M::invalidCode, std::nullopt}, 1},
        {"a code without text", {std::nullopt}, std::nullopt, {M::invalidCode, std::nullopt}, 1},
        {"an accepted code", {kGood}, std::nullopt, {std::nullopt, kGood}, 1},
        {"accepted after another accepted text", {kGood}, kOther, {std::nullopt, kGood}, 1},
        {"the text accepted last", {kGood}, kGood, {std::nullopt, std::nullopt}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        EXPECT_EQ(app::decideOnReading(c.codes, onlyGood, c.lastAccepted), c.decision);
        EXPECT_EQ(seen.size(), c.validatorCalls);
    }
}

TEST(QrDecoding, OnlyThePhonesAndMacOsScan)
{
    using P = app::PlatformName;
    const std::pair<P, bool> cases[] = {
        {P::android, true}, {P::iOS, true}, {P::macOS, true}, {P::windows, false}, {P::linux, false}};
    for (const auto& [platform, offered] : cases)
        EXPECT_EQ(app::qrScanOffered(platform), offered) << app::platformKey(platform).toStdString();
}

// The controller reads frames only between its start and stop, and reports a reading only when it
// differs from the one before.
TEST(QrScanController, ReportsEachNewReadingOnceWhileRunning)
{
    auto camera = std::make_shared<FakeCameraFrames>();
    app::QrScanController controller(camera);
    std::vector<std::vector<ScannedCode>> readings;
    QObject::connect(&controller, &app::QrScanController::codesRead,
                     [&](const std::vector<ScannedCode>& codes) { readings.push_back(codes); });
    // Each frame is read on a worker: wait until the controller read it.
    const auto show = [&](const QImage& frame) {
        // A frame shown while the controller is stopped is not read, so the wait then ends at
        // once.
        camera->show(frame);
        ASSERT_TRUE(processEventsUntil([&] { return !controller.isReading(); }));
    };

    show(renderQr(kGood)); // not started
    ASSERT_TRUE(controller.start());
    EXPECT_TRUE(camera->started);
    // From here to stop() six frames make three readings. The first good code is reported and its
    // repeat is not. The blank frame is neither reported nor counted as a change, so the good code
    // after it stays silent too. Then come the pair and the other code alone.
    show(renderQr(kGood));
    show(renderQr(kGood));
    show(blankFrame());
    show(renderQr(kGood));
    show(sideBySide(renderQr(kGood), renderQr(kOther)));
    show(renderQr(kOther));
    controller.stop();
    EXPECT_FALSE(camera->started);
    show(renderQr(kGood));
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0], std::vector<ScannedCode>{kGood});
    EXPECT_EQ(readings[1].size(), 2u);
    EXPECT_EQ(readings[2], std::vector<ScannedCode>{kOther});

    // A new scan starts afresh: the same code is reported again.
    ASSERT_TRUE(controller.start());
    // This text was the last one reported before stop(), so a fourth reading shows that starting
    // again forgets it.
    show(renderQr(kOther));
    EXPECT_EQ(readings.size(), 4u);

    // No camera: nothing starts.
    camera->camera = false;
    app::QrScanController without(camera);
    EXPECT_FALSE(without.start());
    EXPECT_FALSE(without.isRunning());
}

// The scan button on a page of its own over the shell, the camera double behind it.
class QrScanFlows : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        // The override puts the test's own camera behind the shell. The cast gives the provider
        // the base type, and both pointers share one camera.
        container = shellContainer(app::VaultServices{.core = &core},
                                   {app::cameraFramesProvider.overrideWithValue(
                                       std::static_pointer_cast<app::CameraFrames>(camera))});
        ASSERT_TRUE(harness.startOnVaultList(*container, GetParam()));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    const app::ScreenContext& context() const { return harness.shell().context(); }
    const AppLocalizations& l10n() const { return *context().l10n; }

    // Pushes a page holding only the scan button of `platform`; it accepts the device links.
    void openButtonPage(app::PlatformName platform)
    {
        // The push is not waited for, since the page has to stay open while the test works on it.
        fireAndForget(context().router->push(
            context().router->location(), [this, platform](const routing::RouteMatch&) {
                auto* page = new QWidget;
                page->setObjectName(QStringLiteral("ScanButtonPage"));
                auto* column = new QVBoxLayout(page);
                // A code may come without text, so that is tested before its start is read. Each
                // code is recorded first, whatever the answer.
                app::ScanValidator validator = [this](const ScannedCode& code) {
                    validated.push_back(code);
                    return code && code->startsWith(QStringLiteral("lockwren://"));
                };
                // The platform is passed in and not taken from the host, so the disabled button
                // can be tested on any machine.
                button = new app::QRButton(
                    context(), std::move(validator), [this](const QUrl& link) { scanned.push_back(link); },
                    page, platform);
                column->addWidget(button);
                column->addStretch(1);
                return page;
            }));
        ASSERT_TRUE(harness.waitForPage("ScanButtonPage"));
    }
    void pressScan()
    {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    }
    app::QRCodeScanner* scanner() const
    {
        return qobject_cast<app::QRCodeScanner*>(harness.shell().router().topPage());
    }
    // Shows `frame` to the camera and waits until the page's message is `message`.
    bool showUntilMessage(const QImage& frame, const QString& message)
    {
        camera->show(frame);
        return processEventsUntil([&] { return scanner() && scanner()->message() == message; });
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<ScanConnectivity>()};
    std::shared_ptr<FakeCameraFrames> camera = std::make_shared<FakeCameraFrames>();
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    QPointer<app::QRButton> button;
    std::vector<ScannedCode> validated;
    std::vector<QUrl> scanned;
};

TEST_P(QrScanFlows, SeveralCodesThenARefusedOneThenAnAcceptedOneClosesWithTheLink)
{
    openButtonPage(app::PlatformName::macOS);
    ASSERT_TRUE(button->isEnabled());
    pressScan();
    ASSERT_TRUE(harness.waitForPage("QRCodeScanner"));
    EXPECT_TRUE(camera->started);
    EXPECT_EQ(scanner()->message(), QString());

    ASSERT_TRUE(showUntilMessage(sideBySide(renderQr(kGood), renderQr(kOther)),
                                 l10n().physical_data_transfer_scan_multiple_codes_error()));
    EXPECT_TRUE(validated.empty());
    ASSERT_TRUE(showUntilMessage(renderQr(kOther), l10n().physical_data_transfer_bad_code()));
    EXPECT_EQ(validated, std::vector<ScannedCode>{kOther});
    EXPECT_EQ(harness.page(), QStringLiteral("QRCodeScanner"));

    // An accepted code closes the page instead of setting a message, so the change of page is what
    // is waited for.
    camera->show(renderQr(kGood));
    ASSERT_TRUE(harness.waitForPage("ScanButtonPage"));
    EXPECT_FALSE(camera->started);
    // The button's callback may run a little after its page is back, so the link is waited for as
    // well.
    ASSERT_TRUE(processEventsUntil([&] { return !scanned.empty(); }));
    EXPECT_EQ(scanned, std::vector<QUrl>{QUrl(kGood)});
}

// A reading that comes while the page is already closing with its text closes nothing more.
TEST_P(QrScanFlows, TheSameAcceptedTextTwiceClosesTheScannerOnce)
{
    openButtonPage(app::PlatformName::macOS);
    pressScan();
    ASSERT_TRUE(harness.waitForPage("QRCodeScanner"));
    QPointer<app::QRCodeScanner> page = scanner();
    // Calling onCodes() directly leaves out the camera and the event loop, so the second reading
    // comes right behind the first. The guarded pointer covers a page that is already gone by
    // then.
    page->onCodes({kGood});
    if (page) page->onCodes({kGood});
    ASSERT_TRUE(harness.waitForPage("ScanButtonPage"));
    // A second closing could take away the button page too or add a second link, and it gets 50 ms
    // to show.
    QTest::qWait(50);
    EXPECT_EQ(harness.page(), QStringLiteral("ScanButtonPage"));
    EXPECT_EQ(scanned, std::vector<QUrl>{QUrl(kGood)});
}

TEST_P(QrScanFlows, LeavingTheScannerByBackCallsNothing)
{
    openButtonPage(app::PlatformName::macOS);
    pressScan();
    ASSERT_TRUE(harness.waitForPage("QRCodeScanner"));
    scanner()->backControl()->click();
    ASSERT_TRUE(harness.waitForPage("ScanButtonPage"));
    QTest::qWait(50);
    EXPECT_FALSE(camera->started);
    EXPECT_TRUE(scanned.empty());
}

TEST_P(QrScanFlows, WithoutCameraTheDialogExplainsAndNoScannerOpens)
{
    camera->camera = false;
    openButtonPage(app::PlatformName::macOS);
    pressScan();
    ASSERT_TRUE(harness.waitForDialog("cameraPermissionDialog"));
    EXPECT_EQ(harness.inDialog<QLabel>("dialogTitle")->text(), l10n().camera_permission_error());
    auto* close = harness.inDialog<QPushButton>("closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), l10n().close().toUpper());
    close->click();
    ASSERT_TRUE(harness.waitForPage("ScanButtonPage"));
    EXPECT_TRUE(scanned.empty());
}

TEST_P(QrScanFlows, OnLinuxAndWindowsTheButtonIsShownDisabledAndDoesNothing)
{
    for (const app::PlatformName platform : {app::PlatformName::linux, app::PlatformName::windows}) {
        SCOPED_TRACE(app::platformKey(platform).toStdString());
        openButtonPage(platform);
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), l10n().physical_data_transfer_scan());
        // click() on a disabled button does nothing in Qt. The pause would let a scanner page
        // appear if the button reacted all the same.
        button->click();
        QTest::qWait(100);
        EXPECT_EQ(harness.page(), QStringLiteral("ScanButtonPage"));
        EXPECT_FALSE(camera->started);
        // Each round pushes its own button page, so this one is removed first and the next starts
        // from the vault list again.
        context().router->pop();
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, QrScanFlows, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::qr_scanner_test
