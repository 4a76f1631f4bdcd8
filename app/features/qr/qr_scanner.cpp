/*
 * Runs a scan from the button to the accepted link. A press tries the camera with a short start
 * and stop, then either explains the missing permission or pushes the scanner page. The page
 * starts the button's controller when shown, draws its frames, and passes each reading to
 * decideOnReading. An accepted text is popped as the route's answer, which the waiting button
 * turns into a QUrl for its callback. The button owns the controller and the page holds only a
 * guarded pointer, so either may go first.
 */
#include "app/features/qr/qr_scanner.h"

#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/components/camera_frames.h"
#include "app/components/dialog_card.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/links/external_links.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/routing/router.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {

// The camera's picture covering the widget (cropped, mirrored where the platform asks), the square
// frame the code goes in, and the message under it.
class CameraView : public QWidget {
public:
    CameraView(bool mirrored, QWidget* parent)
        : QWidget(parent), mirrored_(mirrored), message_(plainLabel(this))
    {
        setObjectName(QStringLiteral("cameraView"));
        // At this minimum of 240 by 320 the square spans rows 60 to 259 and the message starts at
        // 271, which leaves 49 pixels for its text.
        setMinimumSize(kSide + 40, kSide + 120);
        message_->setObjectName(QStringLiteral("scanMessage"));
        message_->setAlignment(Qt::AlignCenter);
        message_->setWordWrap(true);
        message_->hide();
    }
    void showFrame(const QImage& frame)
    {
        frame_ = frame;
        update();
    }
    // The message under the frame, which turns red while one is shown; empty for none.
    void setMessage(const QString& text)
    {
        message_->setText(text);
        message_->setVisible(!text.isEmpty());
        // New text can wrap to another height, so the label is laid out again here as well as on a
        // resize.
        placeMessage();
        update();
    }
    // isHidden reports the label's own flag. isVisible would also be false while the page itself
    // is not on screen, and the message would then read as empty.
    QString message() const { return message_->isHidden() ? QString() : message_->text(); }
    // The frame's square, centred.
    QRect square() const { return QRect(width() / 2 - kSide / 2, height() / 2 - kSide / 2, kSide, kSide); }

    static constexpr int kSide = 200;
    static constexpr int kMessageWidth = 400;

protected:
    void resizeEvent(QResizeEvent*) override { placeMessage(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!frame_.isNull()) {
            const QImage shown = mirrored_ ? frame_.mirrored(true, false) : frame_;
            // Expanding fills the widget and lets the surplus fall outside it: a 640 by 480 frame
            // in a 300 by 600 widget becomes 800 by 600, drawn from x = -250, so both sides are
            // cropped equally.
            const QSize covering = shown.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - covering.width()) / 2, (height() - covering.height()) / 2),
                               covering);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, shown);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(message_->isHidden() ? theme::secondary : theme::error);
        pen.setWidth(3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 3, which keeps the whole outline inside the square.
        painter.drawRoundedRect(QRectF(square()).adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
    }

private:
    void placeMessage()
    {
        // Leaves 8 pixels on each side of a narrow widget: 300 wide gives a label of 284 at x = 8,
        // while 1000 wide gives the full 400 at x = 300. The width is fixed before adjustSize so
        // that the height fits the wrapped text.
        const int width = std::min(kMessageWidth, this->width() - 16);
        message_->setFixedWidth(width);
        message_->adjustSize();
        message_->move((this->width() - width) / 2, square().bottom() + 12);
    }

    bool mirrored_;
    QLabel* message_;
    QImage frame_;
};

namespace {

QString messageText(ScanDecision::Message message, const AppLocalizations& l10n)
{
    switch (message) {
    case ScanDecision::Message::empty:
        return l10n.physical_data_transfer_scan_code_empty();
    case ScanDecision::Message::severalCodes:
        return l10n.physical_data_transfer_scan_multiple_codes_error();
    case ScanDecision::Message::invalidCode:
        return l10n.physical_data_transfer_bad_code();
    }
    return {};
}

} // namespace

QRCodeScanner::QRCodeScanner(const ScreenContext& context, QrScanController* controller,
                             ScanValidator validator, PlatformName platform)
    : PageFrame(QStringLiteral("QRCodeScanner"), Look::plain), context_(context), controller_(controller),
      validator_(std::move(validator)), view_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("scannerBackButton"));
    setTitle(l10n.physical_data_transfer_scan(), QStringLiteral("pageTitle"));
    bar()->addStretch(1);
    auto* switchCamera = new QToolButton(this);
    switchCamera->setObjectName(QStringLiteral("switchCameraButton"));
    switchCamera->setIcon(makeIcon(Icon::switchCamera, theme::primary));
    switchCamera->setToolTip(l10n.qr_scanner_switch_camera());
    switchCamera->setAccessibleName(l10n.qr_scanner_switch_camera());
    switchCamera->setFocusPolicy(Qt::StrongFocus);
    switchCamera->setAutoRaise(true);
    addBarAction(switchCamera);
    connect(switchCamera, &QToolButton::clicked, this, [this] {
        if (controller_) controller_->switchCamera();
    });
    // Leaves without a text, so the button that opened the page does not call its callback.
    connect(this, &PageFrame::backRequested, this, [router = context.router] { router->pop(); });

    column()->setContentsMargins(0, 0, 0, 0);
    // Only macOS gets the mirrored picture. Mirroring happens while painting, so the decoder still
    // reads the frame as the camera gave it.
    view_ = new CameraView(platform == PlatformName::macOS, content());
    column()->addWidget(view_, 1);
    setFocusProxy(switchCamera);

    if (controller_) {
        connect(controller_, &QrScanController::frameShown, view_, &CameraView::showFrame);
        connect(controller_, &QrScanController::codesRead, this, &QRCodeScanner::onCodes);
    }
}

QRCodeScanner::~QRCodeScanner()
{
    // Covers a page destroyed without a hide event. After an earlier stop this does nothing.
    if (controller_) controller_->stop();
}

void QRCodeScanner::showEvent(QShowEvent* event)
{
    PageFrame::showEvent(event);
    // Once a text is accepted, a further show event must not turn the camera on again.
    if (controller_ && !closing_) controller_->start();
}

void QRCodeScanner::hideEvent(QHideEvent* event)
{
    PageFrame::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and the scan keeps running through it. The show event that follows then finds the controller
    // already running.
    if (controller_ && !event->spontaneous()) controller_->stop();
}

QString QRCodeScanner::message() const
{
    return view_->message();
}

void QRCodeScanner::onCodes(const std::vector<ScannedCode>& codes)
{
    // Drops readings that arrive after one was accepted, so the route is popped at most once from
    // here.
    if (closing_) return;
    const ScanDecision decision = decideOnReading(codes, validator_, lastAccepted_);
    // A decision without a message leaves the earlier one in place, so an error stays up until
    // another message replaces it or the page closes.
    if (decision.message) {
        view_->setMessage(messageText(*decision.message, *context_.l10n));
    }
    if (!decision.accepted) return;
    lastAccepted_ = decision.accepted;
    // Set before the stop and the pop, so that anything they trigger already finds the page
    // closing. The pop comes last because it gives up the page.
    closing_ = true;
    if (controller_) controller_->stop();
    context_.router->pop(QVariant(*decision.accepted));
}

QRButton::QRButton(const ScreenContext& context, ScanValidator validator, OnScan onScan, QWidget* parent,
                   PlatformName platform)
    : QPushButton(parent), context_(context), validator_(std::move(validator)), onScan_(std::move(onScan)),
      platform_(platform)
{
    const AppLocalizations& l10n = *context.l10n;
    setObjectName(QStringLiteral("scanButton"));
    setText(l10n.physical_data_transfer_scan());
    setAccessibleName(l10n.physical_data_transfer_scan());
    setIcon(makeIcon(Icon::qrCodeScanner, Qt::white, 36));
    setIconSize(QSize(36, 36));
    setCursor(Qt::PointingHandCursor);
    pressOnEnter(this);
    // Elsewhere than on the phones and macOS it is shown, greyed, and does nothing.
    setEnabled(qrScanOffered(platform));
    connect(this, &QPushButton::clicked, this, [this] {
        if (isEnabled()) fireAndForget(onScanPressed());
    });
}

void QRButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    // The controller is made once, at the first show, and the camera provider is not read at all
    // on platforms that do not scan. There controller_ stays null, which the other methods test
    // for.
    if (controller_ || !qrScanOffered(platform_)) return;
    controller_ = new QrScanController(context_.container->read(cameraFramesProvider), this);
}

QCoro::Task<bool> QRButton::hasCameraPermission()
{
    // The platforms that scan here answer by a start of the camera: it fails when the user refused it.
    const bool started = controller_ && controller_->start();
    // The trial start must not leave the camera on: the page starts it again itself when shown. A
    // missing controller or camera also counts as not permitted.
    if (controller_) controller_->stop();
    co_return started;
}

QCoro::Task<void> QRButton::onScanPressed()
{
    // The button can be destroyed during any wait below, so the context is copied and self is
    // tested before members are used again.
    QPointer<QRButton> self(this);
    const ScreenContext context = context_;
    auto checking = hasCameraPermission();
    const bool permitted = co_await std::move(checking);
    // A button that went out of view during the check opens neither the page nor the dialog.
    if (!self || !self->isVisible()) co_return;
    if (!permitted) {
        auto explaining = explainPermission();
        co_await std::move(explaining);
        co_return;
    }
    // The page builder captures these copies instead of the button. If the button is gone when the
    // page is built, the guarded pointer gives null and the page opens without a controller.
    QPointer<QrScanController> controller = controller_;
    ScanValidator validator = validator_;
    const PlatformName platform = platform_;
    auto opening =
        context.router->push(context.router->location(), [=](const routing::RouteMatch&) -> QWidget* {
            return new QRCodeScanner(context, controller.data(), validator, platform);
        });
    const std::optional<QVariant> answer = co_await std::move(opening);
    // Only onCodes answers with a QString; any other way of closing the page ends the scan without
    // a callback.
    if (!self || !answer || answer->metaType() != QMetaType::fromType<QString>()) co_return;
    self->onScan_(QUrl(answer->toString()));
}

QCoro::Task<void> QRButton::explainPermission()
{
    // Everything needed after the dialog is copied before the first wait, so the rest runs without
    // touching the button.
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const PlatformName platform = platform_;
    auto* card = new DialogCard(QStringLiteral("cameraPermissionDialog"), l10n.camera_permission_error());
    card->addText(l10n.camera_permission_needed(), QStringLiteral("dialogMessage"));
    ui::LayerHost& host = *context.host;
    QObject::connect(card->addAction({l10n.close().toUpper(), std::nullopt}, QStringLiteral("closeButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(false)); });
    // The two buttons differ only in their answer: true goes on to the system settings, while
    // false, or no answer at all, ends here.
    QObject::connect(card->addAction({l10n.camera_permission_settings().toUpper(), std::nullopt},
                                     QStringLiteral("systemSettingsButton"), true),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(true)); });
    const std::optional<QVariant> answer = co_await host.openDialog(card, true);
    // The dialog is closed before the settings open.
    if (!answer || !answer->toBool()) co_return;
    // Some platforms may have no action for opening the settings; the dialog then just closes.
    if (const auto open = LinkToAppSettings::getPlatformAction(platform)) {
        auto opening = (*open)();
        co_await std::move(opening);
    }
}

} // namespace lockwren::app
