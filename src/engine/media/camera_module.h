#pragma once
// The camera module: capture devices read through OpenCV's video module, in a shared library of its
// own (facereel-camera.so, beside the program) that is loaded only when a device is opened. Linking
// OpenCV's video module into the program would load it and the hundred libraries it brings at every
// start, for the few sessions that use a camera.
#include <memory>

#include "engine/media/web_cam.h"

namespace facereel::engine {

// The module's file name, and the name of the one function it exports.
inline constexpr const char* kCameraModuleFile = "facereel-camera.so";
inline constexpr const char* kCameraModuleEntry = "facereel_open_camera_device";

// The exported function: opens /dev/video<index> into `camera`, throwing std::runtime_error as
// OpenWebCamDevice states.
using OpenCameraDeviceFunction = void(int index, std::unique_ptr<WebCam>& camera);

}  // namespace facereel::engine
