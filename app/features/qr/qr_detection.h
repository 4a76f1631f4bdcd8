#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/features/platform_name.h"

// How the application reads QR codes from the camera's frames, and what the scanner page makes of
// each reading. The decisions are pure functions; the controller only carries frames to them.
namespace lockwren::app {

class CameraFrames;

// One QR code found in a frame: its text, none when the code holds no text.
using ScannedCode = std::optional<QString>;

// The QR codes of a frame (QR codes only, no other symbology), in the order they were found.
std::vector<ScannedCode> decodeQrCodes(const QImage& frame);

// Whether the scan button works on `platform`: the phones and macOS only; elsewhere it is shown
// disabled.
bool qrScanOffered(PlatformName platform);

// What the scanner page does with one reading.
struct ScanDecision {
    enum class Message { empty, severalCodes, invalidCode };
    // The message to show now; none keeps the one shown.
    std::optional<Message> message;
    // The text the page closes with; none keeps the page open.
    std::optional<QString> accepted;
    friend bool operator==(const ScanDecision&, const ScanDecision&) = default;
};

// Whether a scanned code is acceptable to the screen that asked for the scan.
using ScanValidator = std::function<bool(const ScannedCode& code)>;

// No code: empty; several: several codes; one: the validator decides, and an accepted text equal to
// `lastAccepted` does nothing (the page is already closing with it).
ScanDecision decideOnReading(const std::vector<ScannedCode>& codes, const ScanValidator& validator,
                             const std::optional<QString>& lastAccepted);

// Drives the camera for the scanner: explicit start and stop, camera switching, and a reading
// reported only when it differs from the previous one (a code held in view is reported once).
// Frames in which no QR code is found report nothing. Signals come on the thread of the controller.
class QrScanController : public QObject {
    Q_OBJECT
public:
    QrScanController(std::shared_ptr<CameraFrames> frames, QObject* parent = nullptr);
    ~QrScanController() override;

    // False (and nothing started) when there is no camera to start.
    bool start();
    void stop();
    bool isRunning() const { return running_; }
    // A frame is being read on a worker.
    bool isReading() const { return decoding_; }
    void switchCamera();
    // One frame, as the camera hands it in; it is read on a worker.
    void takeFrame(const QImage& frame);

Q_SIGNALS:
    void frameShown(const QImage& frame);
    void codesRead(const std::vector<lockwren::app::ScannedCode>& codes);

private:
    static QCoro::Task<void> decode(QPointer<QrScanController> self, QImage frame);
    void report(const std::vector<ScannedCode>& codes);

    std::shared_ptr<CameraFrames> frames_;
    bool running_ = false;
    bool decoding_ = false;
    std::optional<QImage> waiting_;
    std::optional<std::vector<ScannedCode>> previous_;
};

} // namespace lockwren::app
