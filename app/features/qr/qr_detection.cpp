/*
 * Reads QR codes from camera frames on a worker and decides what a reading means for the scanner
 * page. The controller shows each incoming frame, then either starts a decode or keeps the frame
 * waiting, so one decode runs at a time. When a decode ends, its codes go to report, which emits
 * them if they are new, and the loop takes the waiting frame. Stopping ends the reports but not a
 * decode already on the worker.
 */
#include "app/features/qr/qr_detection.h"

// zxing-cpp hands texts as UTF-8 only with this set before its headers.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QPointer>

#include "app/components/camera_frames.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/worker.h"

namespace lockwren::app {

std::vector<ScannedCode> decodeQrCodes(const QImage& frame)
{
    std::vector<ScannedCode> codes;
    if (frame.isNull()) return codes;
    // The view below borrows these pixels, so the grey image has to live until ReadBarcodes is
    // done. QImage pads rows to four bytes, which is why the stride is passed: a width of 101 has
    // rows of 104 bytes.
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        const std::string text = result.text();
        // A code without text still takes a place in the list, so together with a second code it
        // counts as several.
        if (text.empty())
            codes.emplace_back(std::nullopt);
        else
            codes.emplace_back(QString::fromStdString(text));
    }
    return codes;
}

bool qrScanOffered(PlatformName platform)
{
    return platform == PlatformName::android || platform == PlatformName::iOS ||
           platform == PlatformName::macOS;
}

ScanDecision decideOnReading(const std::vector<ScannedCode>& codes, const ScanValidator& validator,
                             const std::optional<QString>& lastAccepted)
{
    if (codes.empty()) return {ScanDecision::Message::empty, std::nullopt};
    if (codes.size() > 1) return {ScanDecision::Message::severalCodes, std::nullopt};
    const ScannedCode& code = codes.front();
    // An unset validator refuses every code. One that accepts a code without text makes the page
    // close with an empty string.
    if (!validator || !validator(code)) return {ScanDecision::Message::invalidCode, std::nullopt};
    const QString text = code.value_or(QString());
    if (lastAccepted && *lastAccepted == text) return {};
    return {std::nullopt, text};
}

QrScanController::QrScanController(std::shared_ptr<CameraFrames> frames, QObject* parent)
    : QObject(parent), frames_(std::move(frames))
{
    if (frames_) connect(frames_.get(), &CameraFrames::frameReady, this, &QrScanController::takeFrame);
}

QrScanController::~QrScanController()
{
    stop();
}

bool QrScanController::start()
{
    if (running_) return true;
    if (!frames_ || !frames_->hasCamera()) return false;
    // Forgetting the last reading lets a code that is still in view be reported again after a
    // restart.
    previous_.reset();
    running_ = true;
    frames_->start();
    return true;
}

void QrScanController::stop()
{
    if (!running_) return;
    running_ = false;
    // decoding_ stays as it is, because the worker may still hold a frame; clearing it here would
    // let a second decode start beside the first.
    waiting_.reset();
    frames_->stop();
}

void QrScanController::switchCamera()
{
    if (frames_) frames_->switchCamera();
}

void QrScanController::takeFrame(const QImage& frame)
{
    if (!running_) return;
    Q_EMIT frameShown(frame);
    // The camera is faster than the decoder: only the newest frame waits for the one being read.
    if (decoding_) {
        // If frames 2 and 3 arrive while 1 is being read, 3 replaces 2 and is read next.
        waiting_ = frame;
        return;
    }
    decoding_ = true;
    fireAndForget(decode(this, frame));
}

// Static, with a guarded pointer and its own copy of the frame, because the controller can be
// destroyed while the worker reads. The pointer is tested after the wait and again after report,
// whose listeners may delete the controller.
QCoro::Task<void> QrScanController::decode(QPointer<QrScanController> self, QImage frame)
{
    while (true) {
        auto work = [frame] { return decodeQrCodes(frame); };
        std::vector<ScannedCode> codes = co_await runOnWorker(std::move(work));
        if (!self) co_return;
        self->report(codes);
        if (!self || !self->running_ || !self->waiting_) break;
        frame = *self->waiting_;
        self->waiting_.reset();
    }
    if (self) self->decoding_ = false;
}

void QrScanController::report(const std::vector<ScannedCode>& codes)
{
    // A frame read after a stop belongs to the scan that ended.
    if (!running_ || codes.empty() || codes == previous_) return;
    // Empty readings never get here, so A, nothing, A gives one signal, while A, B, A gives three.
    previous_ = codes;
    Q_EMIT codesRead(codes);
}

} // namespace lockwren::app

#undef ZX_USE_UTF8
