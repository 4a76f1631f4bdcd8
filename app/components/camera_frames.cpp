/*
 * Defines the provider through which scanning screens get the camera source supplied at start-up.
 */
#include "app/components/camera_frames.h"

namespace lockwren::app {

const state::Provider<std::shared_ptr<CameraFrames>> cameraFramesProvider =
    state::Provider<std::shared_ptr<CameraFrames>>::supplied("cameraFramesProvider");

} // namespace lockwren::app
