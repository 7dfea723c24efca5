#include "imaging/framepool.h"

namespace imaging {

cv::Mat FramePool::take(cv::Size size) {
    // An empty frame has no buffer to share; it is kept nowhere.
    if (size.empty()) return cv::Mat(size, type);
    std::lock_guard lock(mutex);
    for (cv::Mat& buffer : buffers) {
        if (buffer.size() == size && CV_XADD(&buffer.u->refcount, 0) == 1) return buffer;
    }
    cv::Mat made(size, type);
    // Held elsewhere, or of an earlier size: the oldest goes.
    if (buffers.size() >= keep) buffers.erase(buffers.begin());
    buffers.push_back(made);
    return made;
}

void FramePool::clear() {
    std::lock_guard lock(mutex);
    buffers.clear();
}

}  // namespace imaging
