#include "imaging/framepool.h"

namespace imaging {

cv::Mat FramePool::take(cv::Size size, int bufferType) {
    // An empty frame has no buffer to share; it is kept nowhere.
    if (size.empty()) return cv::Mat(size, bufferType);
    std::lock_guard lock(mutex);
    for (cv::Mat& buffer : buffers) {
        if (buffer.size() == size && buffer.type() == bufferType &&
            CV_XADD(&buffer.u->refcount, 0) == 1) {
            return buffer;
        }
    }
    cv::Mat made(size, bufferType);
    // Held elsewhere, or of an earlier size or type: the oldest goes.
    if (buffers.size() >= keep) buffers.erase(buffers.begin());
    buffers.push_back(made);
    return made;
}

void FramePool::clear() {
    std::lock_guard lock(mutex);
    buffers.clear();
}

}  // namespace imaging
