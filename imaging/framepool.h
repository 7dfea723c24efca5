#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace imaging {

// Frame buffers that are written over once nobody holds them any more: a 4K frame freshly
// allocated costs its page faults on every use. A buffer is free when the pool's own
// reference is its only one; OpenCV counts references atomically, so the holders may let
// go on any thread. Any thread may take from the pool.
class FramePool {
public:
    // type: the OpenCV type of the buffers (unless take names another); keep: how many
    // buffers the pool holds on to.
    explicit FramePool(int type, std::size_t keep = 4) : type(type), keep(keep) {}

    // A buffer of this size that nobody else holds: a kept one, or a new one that the pool
    // keeps in place of its oldest. Its pixels are whatever they were. An empty size gives
    // an empty frame.
    cv::Mat take(cv::Size size) { return take(size, type); }
    // The same for a buffer of the given type, for a pool whose users' frames vary in type.
    cv::Mat take(cv::Size size, int bufferType);
    // Lets every buffer go (those still held elsewhere live on with their holders).
    void clear();

    // ThreadSanitizer does not see OpenCV count a buffer's holders (OpenCV is built without
    // it), so it cannot tell that a pool writes a buffer again, or that the last holder frees
    // it, only once every holder has let go. A thread that used a pool's frame and lets go of
    // it on a thread of its own says so first; the pool, before it writes the buffer again,
    // and the buffer's end take that in. Nothing outside ThreadSanitizer builds.
    static void letGo(const cv::Mat& frame) { letGo(frame.u); }
    static void letGo(const cv::UMatData* buffer);

private:
    const int type;
    const std::size_t keep;
    std::mutex mutex;  // guards buffers
    std::vector<cv::Mat> buffers;
};

}  // namespace imaging
