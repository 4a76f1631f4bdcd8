/*
 * Stacks the failure strip, the banner row and the page area in one column, where only the page
 * area stretches. The strip and the row start hidden and take no room until their state asks for
 * them. The bind methods connect the screen to its sources: the poller's state shows or hides the
 * row, an update verdict leads to a dialog, and the screenshot setting leads to a notice. The
 * localizations are held by reference and must outlive the screen.
 */
#include "app/container/container_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/lockwren_notifications.h"
#include "app/features/app_update/app_update_check.h"
#include "app/features/emergency_message/emergency_message_banner.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

QWidget* makeSocketStrip(const AppLocalizations& l10n, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("socketFailureStrip"));
    // A plain QWidget does not paint a style sheet background without this attribute.
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(
        QStringLiteral("QWidget#socketFailureStrip { background: %1; }").arg(theme::orange.name()));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto* icon = new QLabel(strip);
    icon->setObjectName(QStringLiteral("socketFailureIcon"));
    icon->setPixmap(iconPixmap(Icon::warning, Qt::white, 24, strip->devicePixelRatioF()));
    row->addWidget(icon);
    auto* text = new QLabel(l10n.socket_server_failed(), strip);
    text->setObjectName(QStringLiteral("socketFailureText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: white; font-weight: 700; font-size: 14px;"));
    row->addWidget(text, 1);
    strip->hide();
    return strip;
}

} // namespace

ContainerScreen::ContainerScreen(const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent), l10n_(l10n), socketStrip_(makeSocketStrip(l10n, this)), bannerRow_(new QWidget(this)),
      pageArea_(new QWidget(this))
{
    setObjectName(QStringLiteral("ContainerScreen"));
    ui::setAccessibleLook(this, {}); // the banner and the strip, while hidden, stay out of the tree
    pageArea_->setObjectName(QStringLiteral("shellPageArea"));
    bannerRow_->setObjectName(QStringLiteral("emergencyBannerRow"));
    auto* bannerLayout = new QHBoxLayout(bannerRow_);
    bannerLayout->setContentsMargins(8, 8, 8, 0);
    bannerRow_->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(socketStrip_);
    column->addWidget(bannerRow_);
    column->addWidget(pageArea_, 1);
}

void ContainerScreen::bindEmergencyMessages(EmergencyMessagePoller& poller)
{
    // Binding again replaces the banner; on the first call the pointer is null and the delete does
    // nothing.
    delete banner_.data();
    banner_ = new EmergencyMessageBanner(poller, l10n_, bannerRow_);
    static_cast<QHBoxLayout*>(bannerRow_->layout())->addWidget(banner_, 0, Qt::AlignHCenter);
    auto follow = [this](const EmergencyMessageBannerState& state) {
        bannerRow_->setVisible(state.emergencyMessageToDisplay.has_value());
    };
    connect(&poller, &EmergencyMessagePoller::stateChanged, this, follow);
    // The signal reports only later changes, so a message the poller already holds is shown here.
    follow(poller.state());
}

EmergencyMessageBanner* ContainerScreen::banner() const
{
    return banner_.data();
}

void ContainerScreen::setSocketServerFailed(bool failed)
{
    socketStrip_->setVisible(failed);
}

void ContainerScreen::bindUpdateCheck(AppUpdateCheck& check, DialogContext context,
                                      UpdateAction onUpdatePressed)
{
    dialogs_.emplace(context);
    onUpdatePressed_ = std::move(onUpdatePressed);
    connect(&check, &AppUpdateCheck::updateAvailable, this, &ContainerScreen::offerUpdate);
}

void ContainerScreen::offerUpdate(const AppUpdateVerdict& verdict)
{
    if (updateDialogShown_ || !dialogs_) return;
    // Set before the timer runs: of two verdicts in a row, the first sets the flag and the second
    // is dropped, not queued.
    updateDialogShown_ = true;
    // Opened after the current frame, like every dialog that a state change opens.
    QTimer::singleShot(0, this, [this, verdict] {
        QPointer<ContainerScreen> self(this);
        // The dialog may outlast the screen, so the coroutine works on copies of the context and
        // the action and reaches the screen only through a guarded pointer. A lambda coroutine
        // reads its captures from the lambda object, which is therefore handed over whole, not
        // just its task.
        auto showing = [self, verdict, context = *dialogs_,
                        action = onUpdatePressed_]() -> QCoro::Task<void> {
            auto dialog = showAppUpdateDialog(context, verdict, action);
            co_await std::move(dialog);
            if (self) self->updateDialogShown_ = false;
        };
        fireAndForget(std::move(showing));
    });
}

void ContainerScreen::bindScreenshotProtection(state::ProviderContainer& container,
                                               LockWrenNotifications& notifications)
{
    // The listener holds a guarded pointer and its own copy of the text, so it needs neither
    // living notifications nor the localizations when the setting changes.
    QPointer<LockWrenNotifications> toasts(&notifications);
    const QString notice = l10n_.screen_protection_reactivation_notice();
    container.listen(preventDataLeakFromScreenshotStateProvider, this, [toasts, notice](bool wanted) {
        if (!wanted && toasts) toasts->info(notice);
    });
}

} // namespace lockwren::app
