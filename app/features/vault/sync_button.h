#pragma once

#include <QAbstractButton>
#include <QTimer>

#include "app/features/vault/sync_button_state.h"
#include "app/routing/screen_context.h"
#include "platform/runtime/observable.h"

namespace lockwren::app {

// The synchronisation indicator and trigger of an open vault's header: a cloud with a badge of the
// state (turning arrows while syncing, a check mark, a warning), crossed out and disabled offline.
// Each failure is toasted once, by whichever button sees it first; a revoked device goes back to
// the vault list and removes the professional vault that the failure names, once.
class SyncButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncButton(const ScreenContext& context, QWidget* parent = nullptr);

    const SyncButtonLook& look() const { return look_; }
    QSize sizeHint() const override { return {40, 40}; }

    // Redraws from the synchronisation state and connectivity, with the failure side effects.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onPressed();

    ScreenContext context_;
    SyncButtonLook look_;
    QTimer spin_;
    int angle_ = 0;
    ObserverHandle syncObserver_;
    ObserverHandle onlineObserver_;
};

} // namespace lockwren::app
