#include "devices/opencvcamera.h"

namespace devices {

int OpenCvCamera::api() {
#ifdef _WIN32
    return cv::CAP_DSHOW;
#else
    return cv::CAP_V4L2;
#endif
}

bool OpenCvCamera::open(int index) { return capture.open(index, api()); }

}  // namespace devices
