#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "devices/reservedfile.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace devices {

// An AVI file of MPEG-4 Part 2 video under the XVID tag, written through libavformat and
// libavcodec so that every step reports its errors. The conversion to YUV 4:2:0 (libyuv)
// runs on the calling thread, the encoder on threads of its own on its behalf.
//
// The frame size is the one asked for, made even (a last odd column or row is left out, as
// 4:2:0 needs pairs). Frames of another size are scaled to the asked size first; gray and
// BGRA frames are taken as colour.
//
// When the disk fills, the writer takes no more frames and finish() still writes the index,
// for which the file keeps room on the disk: the file then plays every frame counted.
class AviWriter {
public:
    using Failure = ReservedFile::Failure;

    AviWriter();
    ~AviWriter();  // finishes an open file
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates `path` (its bytes as the system names files), replacing any file of that name,
    // and writes the file's header. False when that fails; no file is left then.
    bool open(const std::string& path, double fps, cv::Size size);

    // Encodes one frame and adds it to the file. False once anything has failed: the frame
    // and every later one are then not in the file.
    bool write(const cv::Mat& frame);

    // Writes what the encoder holds and the index, and closes the file. False when the file
    // could not be finished cleanly; a file that failed before its first frame is deleted.
    // A second call does nothing.
    bool finish();

    // Whether the file still stands under its name; when it does not (it or its folder was
    // deleted), the writer takes no more frames, failure() says Vanished, and finish() only
    // lets the file go. A few system calls: for now and then, not for every frame.
    bool stillThere();

    // Why writing stopped; None while all went well.
    Failure failure() const { return failed; }
    // Frames in the file (complete, and listed in its index once finished).
    std::uint64_t framesWritten() const { return written; }
    // The frame size in the file.
    cv::Size frameSize() const { return encoded; }
    // Bytes handed to the file so far.
    std::int64_t bytesWritten() const { return bytesOut; }

private:
    bool convert(const cv::Mat& frame);
    bool encode(AVFrame* frame);
    void fail(Failure why);
    void release();

    static int writePacket(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seekFile(void* opaque, std::int64_t offset, int whence);

    ReservedFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    cv::Mat scaled;  // the last frame of another size, scaled to the asked one
    cv::Size asked;
    cv::Size encoded;
    std::int64_t largestPacket = 0;
    std::int64_t nextPts = 0;
    std::uint64_t written = 0;
    std::int64_t bytesOut = 0;
    bool headerWritten = false;
    bool full = false;  // no more frames: the disk filled up or a step failed
    Failure failed = Failure::None;
};

}  // namespace devices
