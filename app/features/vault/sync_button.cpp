/*
 * Shows the synchronisation state as a painted cloud and starts a synchronisation when pressed.
 * The constructor and both observers lead to rebuild, which reads the state and connectivity
 * afresh and stores the look that onPressed and paintEvent then rely on. rebuild also acts on
 * failures, asking the record shared by the process so that a repeated rebuild, or a second
 * button, does not act twice on the same one. The timer only turns the badge and asks for a
 * repaint.
 */
#include "app/features/vault/sync_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/features/devices/device_list_providers.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/app_router.h"
#include "app/theme/theme.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/failure_origin.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

SyncButton::SyncButton(const ScreenContext& context, QWidget* parent)
    : QAbstractButton(parent), context_(context)
{
    setObjectName(QStringLiteral("SyncButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 18) % 360; // one turn per second
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &SyncButton::onPressed);
    pressOnEnter(this);
    // The observers capture a QPointer and not `this`: it turns null when the button is destroyed,
    // so a late notification does nothing.
    QPointer<SyncButton> self(this);
    syncObserver_ = synchronizationState().observe([self](const SyncState&) {
        if (self) self->rebuild();
    });
    onlineObserver_ =
        context_.container->read(vaultServicesProvider).facade().connectivity().observe([self](bool) {
            if (self) self->rebuild();
        });
    rebuild();
}

void SyncButton::rebuild()
{
    const SyncState state = synchronizationState().value();
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    const bool online = core.connectivity().value();
    look_ = syncButtonLook(state, online, *context_.l10n);
    if (look_.kind == SyncButtonLook::Kind::syncing) {
        // Starting an active QTimer again would restart its interval, so frequent state changes
        // during a synchronisation would hold the badge still.
        if (!spin_.isActive()) spin_.start();
    } else {
        spin_.stop();
        angle_ = 0;
    }
    SyncFailureRecord& record = SyncFailureRecord::shared();
    if (const auto revoked = record.takeRevocation(state, proVaultOfFailure)) {
        // Once, for the vault the failure came from, whatever vault is open by now.
        const ScreenContext context = context_;
        const int index = *revoked;
        // Put off to the event loop because leaving for the vault list may destroy this button
        // while rebuild still runs. The lambda therefore holds copies of the context and index,
        // not `this`, and is tied to the router, without which it does not run.
        QTimer::singleShot(0, context.router, [context, index, &core] {
            go(VaultListRoute{}, context);
            fireAndForget(core.vaultListOrchestrator().deleteProVaultWithoutRevocation(index));
        });
    }
    // The record keeps toasts and revocations apart, so a revoked-device failure that started the
    // removal above still gets its toast.
    if (record.takeToast(state))
        context_.notifications->error(syncFailureMessage(state.error(), *context_.l10n));
    setEnabled(look_.enabled);
    setToolTip(look_.tooltip);
    setAccessibleName(look_.tooltip);
    update();
}

void SyncButton::onPressed()
{
    if (!look_.enabled) return;
    const CurrentVault current = context_.container->read(currentVaultProvider);
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    if (current.isPro) {
        fireAndForget(core.proVault(current.vaultIndex).launchFullSynchro(false));
        // The server's list of this user's devices may have changed too.
        context_.container->invalidate(proDeviceListProvider);
        return;
    }
    launchPersoFullSynchro(core, current.vaultIndex);
}

void SyncButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() || look_.kind == SyncButtonLook::Kind::syncing ? theme::primary
                                                                                  : QColor(0x9E, 0x9E, 0x9E);
    if (hasFocus()) {
        painter.setPen(QPen(theme::orange, 2));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The cloud.
    QPainterPath cloud;
    cloud.addEllipse(QRectF(8, 14, 12, 12));
    cloud.addEllipse(QRectF(13, 9, 14, 14));
    cloud.addEllipse(QRectF(21, 14, 11, 11));
    cloud.addRect(QRectF(14, 18, 12, 8));
    // simplified() merges the overlapping shapes; the path's default odd-even fill would leave
    // holes where two of them overlap.
    painter.fillPath(cloud.simplified(), ink);
    if (look_.kind == SyncButtonLook::Kind::offline) {
        // The wide white stroke under the narrow one leaves a white edge on each side, which sets
        // the line off from the cloud of the same colour.
        painter.setPen(QPen(Qt::white, 4));
        painter.drawLine(QPointF(8, 8), QPointF(32, 32));
        painter.setPen(QPen(ink, 2));
        painter.drawLine(QPointF(8, 8), QPointF(32, 32));
        return;
    }
    QColor badge = theme::secondary;
    QString symbol = QStringLiteral("✓");
    if (look_.kind == SyncButtonLook::Kind::syncing) {
        badge = theme::orange;
        symbol = QStringLiteral("⟳");
    } else if (look_.kind == SyncButtonLook::Kind::failure) {
        badge = theme::error;
        symbol = QStringLiteral("!");
    }
    const QRectF circle(22, 22, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge);
    painter.drawEllipse(circle);
    painter.save();
    // With the origin at the badge's centre the symbol turns in place; angle_ is 0 outside a
    // synchronisation, so the other symbols stand upright.
    painter.translate(circle.center());
    painter.rotate(-angle_); // counter-clockwise
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(-8, -8, 16, 16), Qt::AlignCenter, symbol);
    painter.restore();
}

} // namespace lockwren::app
