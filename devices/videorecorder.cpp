#include "devices/videorecorder.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <exception>

namespace devices {

VideoRecorder::VideoRecorder(std::size_t capacity) : capacity(std::max<std::size_t>(capacity, 1)) {}

VideoRecorder::~VideoRecorder() { stop(); }

bool VideoRecorder::open(const std::string& path, int fourcc, double fps, cv::Size framesize) {
    if (opened || stopping) return false;
    // FFmpeg writes AVI on every platform; asking for it first keeps the other back ends from
    // trying (and complaining) when the file cannot be made.
    const int api = cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
    try {
        writer.open(path, api, fourcc, fps, framesize);
    } catch (const std::exception&) {
        return false;
    }
    if (!writer.isOpened()) return false;
    size = framesize;
    worker = std::thread(&VideoRecorder::run, this);
    opened = true;
    return true;
}

bool VideoRecorder::push(std::shared_ptr<const cv::Mat> frame) {
    std::unique_lock lock(queuemutex);
    if (!opened || stopping) return false;
    // The writer keeps running until this push is in, even when the stop comes meanwhile.
    ++pushing;
    room.wait(lock, [this] { return queue.size() < capacity; });
    queue.push_back(std::move(frame));
    --pushing;
    lock.unlock();
    queued.notify_one();
    return true;
}

void VideoRecorder::stop() {
    {
        std::lock_guard lock(queuemutex);
        if (stopping) return;
        stopping = true;
    }
    queued.notify_one();
    if (worker.joinable()) worker.join();
}

void VideoRecorder::run() {
    for (;;) {
        std::shared_ptr<const cv::Mat> frame;
        {
            std::unique_lock lock(queuemutex);
            queued.wait(lock, [this] { return !queue.empty() || (stopping && pushing == 0); });
            if (queue.empty()) break;  // stopping, and everything handed over is written
            frame = std::move(queue.front());
            queue.pop_front();
        }
        room.notify_one();
        if (frame && !frame->empty()) write(*frame);
    }
    try {
        writer.release();
    } catch (const std::exception&) {
        // Nothing more can be done for the file; the thread must still end.
    }
}

void VideoRecorder::write(const cv::Mat& frame) {
    try {
        cv::Mat colour;
        if (frame.channels() == 1) {
            cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
        } else if (frame.channels() == 4) {
            cv::cvtColor(frame, colour, cv::COLOR_BGRA2BGR);
        } else {
            colour = frame;
        }
        if (colour.size() != size) {
            cv::Mat scaled;
            cv::resize(colour, scaled, size, 0, 0, cv::INTER_AREA);
            colour = scaled;
        }
        writer.write(colour);
        ++written;
    } catch (const std::exception&) {
        // An exception must not end the program from this thread; the frame is missing.
    }
}

}  // namespace devices
