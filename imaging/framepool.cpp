#include "imaging/framepool.h"

#include "annotations/tsanbuild.h"

namespace imaging {

namespace {

#ifdef ORVANTIS_TSAN
// OpenCV's own allocator, whose buffers' ends ThreadSanitizer is told of: before a buffer goes,
// what every holder said when it let go happens before.
class SeenEnds : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = standard()->allocate(dims, sizes, type, data, step, flags, usage);
        if (u) u->currAllocator = this;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return standard()->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override {
        if (u) __tsan_acquire(u);
        standard()->deallocate(u);
    }

private:
    static const cv::MatAllocator* standard() { return cv::Mat::getStdAllocator(); }
};

cv::MatAllocator* seenEnds() {
    static SeenEnds allocator;
    return &allocator;
}
#endif

cv::Mat newBuffer(cv::Size size, int type) {
    cv::Mat made;
#ifdef ORVANTIS_TSAN
    made.allocator = seenEnds();
#endif
    made.create(size, type);
    return made;
}

}  // namespace

void FramePool::letGo(const cv::UMatData* buffer) {
#ifdef ORVANTIS_TSAN
    if (buffer) __tsan_release(const_cast<cv::UMatData*>(buffer));
#else
    (void)buffer;
#endif
}

cv::Mat FramePool::take(cv::Size size, int bufferType) {
    // An empty frame has no buffer to share; it is kept nowhere.
    if (size.empty()) return cv::Mat(size, bufferType);
    std::lock_guard lock(mutex);
    for (cv::Mat& buffer : buffers) {
        if (buffer.size() == size && buffer.type() == bufferType &&
            CV_XADD(&buffer.u->refcount, 0) == 1) {
#ifdef ORVANTIS_TSAN
            __tsan_acquire(buffer.u);
#endif
            return buffer;
        }
    }
    cv::Mat made = newBuffer(size, bufferType);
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
