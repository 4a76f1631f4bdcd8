#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "app/components/page_frame.h"
#include "app/features/devices/pairing_code_state.h"
#include "app/routing/page_back_guard.h"
#include "app/routing/screen_context.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace lockwren::app {

// The page on which the open personal vault's device makes the code that a new device types to join
// the vault. Leaving it while the code waits for the new device asks first.
class ConnectNewDeviceScreen : public PageFrame, public PageBackGuard {
    Q_OBJECT
public:
    explicit ConnectNewDeviceScreen(const ScreenContext& context, QWidget* parent = nullptr);

    void onBackRequested() override;
    // Whether the page may close now (asks the server, and maybe the user); see the leave check.
    QCoro::Task<bool> mayLeave();

private:
    void show(const PairingCodeState& state);

    ScreenContext context_;
    QStackedLayout* stack_ = nullptr;
    QWidget* codeView_ = nullptr;
    bool leaving_ = false;
};

// Pushes the page over the current one (it has no route of its own).
void pushConnectNewDeviceScreen(const ScreenContext& context);

} // namespace lockwren::app
