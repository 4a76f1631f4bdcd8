#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <functional>
#include <optional>

#include "app/components/page_frame.h"
#include "app/features/platform_name.h"
#include "app/features/qr/qr_detection.h"
#include "app/routing/screen_context.h"

// The scan button of the code-entry screens and the full page that reads a QR code with the camera.
namespace lockwren::app {

class CameraView;

// The full page over the camera: it starts the controller when first shown, stops it when it goes,
// and closes (router pop) with the first text the validator accepts.
class QRCodeScanner : public PageFrame {
    Q_OBJECT
public:
    QRCodeScanner(const ScreenContext& context, QrScanController* controller, ScanValidator validator,
                  PlatformName platform = currentPlatformName());
    ~QRCodeScanner() override;

    // One reading of the controller.
    void onCodes(const std::vector<ScannedCode>& codes);
    // The message shown under the frame; empty when none.
    QString message() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ScreenContext context_;
    QPointer<QrScanController> controller_;
    ScanValidator validator_;
    CameraView* view_;
    std::optional<QString> lastAccepted_;
    bool closing_ = false;
};

// The "Scan" button beside a code field. `onScan` gets the accepted text as a link.
class QRButton : public QPushButton {
    Q_OBJECT
public:
    using OnScan = std::function<void(const QUrl& link)>;
    QRButton(const ScreenContext& context, ScanValidator validator, OnScan onScan, QWidget* parent,
             PlatformName platform = currentPlatformName());

    QCoro::Task<void> onScanPressed();
    // The controller, once the button was shown on a platform that scans.
    QrScanController* controller() const { return controller_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<bool> hasCameraPermission();
    QCoro::Task<void> explainPermission();

    ScreenContext context_;
    ScanValidator validator_;
    OnScan onScan_;
    PlatformName platform_;
    QrScanController* controller_ = nullptr;
};

} // namespace lockwren::app
