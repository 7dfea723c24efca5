#pragma once

// The modes of a V4L2 camera, from the driver's own lists. Linux only: the definitions live in
// v4l2modes_linux.cpp, and callers ask for them behind `#ifdef __linux__`.

#include <functional>
#include <string>
#include <vector>

#include "devices/cameramode.h"

namespace devices {

// The system's ioctl on an open device: -1 with errno set when it fails. Tests hand a fake.
using V4l2Ioctl = std::function<int(unsigned long request, void* argument)>;

// Every mode the device lists, sorted (sortModes): each pixel format that OpenCV's V4L2 back
// end reads (VIDIOC_ENUM_FMT), each of its frame sizes (VIDIOC_ENUM_FRAMESIZES) and each rate
// at that size (VIDIOC_ENUM_FRAMEINTERVALS). A driver that gives ranges rather than lists gets
// the common sizes and rates within them and their ends. Empty for a device that captures no
// video (a UVC camera's metadata node) or lists nothing.
std::vector<CameraMode> v4l2Modes(const V4l2Ioctl& ioctl);

// The same for the camera that OpenCV opens for this index (/dev/video<index>); empty when it
// cannot be opened or asked.
std::vector<CameraMode> v4l2Modes(int index);

// The camera's own name (its V4L2 card name, "USB 4K Camera"); empty when unknown.
std::string v4l2CameraName(int index);

}  // namespace devices
