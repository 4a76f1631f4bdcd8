#pragma once

#include <QImage>
#include <QObject>

#include <memory>

#include "platform/state/provider_container.h"

// The camera's frames for the screens that scan QR codes: screens reach them through the provider
// below, which the start-up supplies and tests replace with a double that hands frames in.
namespace lockwren::app {

class CameraFrames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a camera can be started at all; a screen offers scanning only then.
    virtual bool hasCamera() const = 0;
    // Frames arrive through frameReady between start and stop.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Turns to the device's other camera, where it has one.
    virtual void switchCamera() {}

Q_SIGNALS:
    void frameReady(const QImage& frame);
};

// The source of a build without camera support (Qt Multimedia is not in the stack): no camera.
class NoCameraFrames final : public CameraFrames {
    Q_OBJECT
public:
    using CameraFrames::CameraFrames;

    bool hasCamera() const override { return false; }
    void start() override {}
    void stop() override {}
};

// Supplied at start-up.
extern const state::Provider<std::shared_ptr<CameraFrames>> cameraFramesProvider;

} // namespace lockwren::app
