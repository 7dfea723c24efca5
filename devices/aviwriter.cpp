#include "devices/aviwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <QFile>

#include <libyuv/convert.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>

namespace devices {

namespace {

constexpr int ioBufferSize = 64 * 1024;

// Room the file keeps for its ending beyond the index entries: the last buffer of the
// output, the counters written into the header and the chunk headers around the index.
constexpr std::int64_t endingRoom = 2 * ioBufferSize + 64 * 1024;
// Index bytes per frame: an old-style entry (16) and an OpenDML entry (8).
constexpr std::int64_t indexPerFrame = 24;
// Kept for the ending as well: the record written beside the file once it is finished.
constexpr std::int64_t besideRoom = recordRoom;
constexpr std::int64_t besidePerFrame = recordRoomPerFrame;

}  // namespace

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() { finish(); }

bool AviWriter::open(const std::string& path, double fps, cv::Size size) {
    if (format || fps <= 0) return false;
    asked = size;
    // 4:2:0 takes pixels in pairs: an odd last column or row stays out of the file.
    encoded = cv::Size(size.width & ~1, size.height & ~1);
    if (encoded.width < 2 || encoded.height < 2) return false;

    const auto givenUp = [this](Failure why) {
        fail(why);
        release();
        file.discard();
        return false;
    };
    if (avformat_alloc_output_context2(&format, nullptr, "avi", nullptr) < 0 || !format) {
        return givenUp(Failure::WriteFailed);
    }
    const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!mpeg4) return givenUp(Failure::WriteFailed);
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(mpeg4);
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (!stream || !codec || !picture || !packet) return givenUp(Failure::WriteFailed);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = encoded.width;
    picture->height = encoded.height;
    if (av_frame_get_buffer(picture, 0) < 0) return givenUp(Failure::WriteFailed);

    // The settings of the recordings made so far: MPEG-4 Part 2 under the XVID tag, a key
    // frame at least every 12, a rate so high that the quantiser stays at its floor of 3.
    const AVRational rate = av_d2q(fps, 100000);
    codec->codec_tag = MKTAG('X', 'V', 'I', 'D');
    codec->width = encoded.width;
    codec->height = encoded.height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = av_inv_q(rate);
    codec->framerate = rate;
    codec->gop_size = 12;
    codec->qmin = 3;
    const double bitrate =
        std::min(fps * encoded.width * encoded.height, static_cast<double>(INT_MAX) / 2);
    codec->bit_rate = std::min<std::int64_t>(static_cast<std::int64_t>(bitrate * 1.5), INT_MAX);
    // Slices of the picture encoded side by side, on every core the machine has.
    codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(codec, mpeg4, nullptr) < 0) return givenUp(Failure::WriteFailed);
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        return givenUp(Failure::WriteFailed);
    }
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = rate;

    // A recording starts only where its first frame fits too (at the quantiser's floor a
    // camera frame takes well under half a byte a pixel).
    const std::int64_t firstFrame = std::int64_t(encoded.width) * encoded.height / 2;
    if (!file.open(QFile::decodeName(QByteArray::fromStdString(path)),
                   endingRoom + besideRoom + firstFrame)) {
        fail(file.failure());
        release();
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer) return givenUp(Failure::WriteFailed);
    io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &AviWriter::writePacket,
                            &AviWriter::seekFile);
    if (!io) {
        av_free(buffer);
        return givenUp(Failure::WriteFailed);
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(format, nullptr) < 0) {
        return givenUp(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
    }
    avio_flush(io);
    // A disk too full for the header and the room for the ending: no recording at all.
    if (io->error < 0 || file.spaceRanOut()) {
        return givenUp(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
    }
    headerWritten = true;
    return true;
}

bool AviWriter::write(const cv::Mat& frame) {
    if (!headerWritten || full || frame.empty()) return false;
    if (!convert(frame)) return false;
    return encode(picture);
}

namespace {

// Y of a gray pixel (B = G = R) as libyuv's BGR conversion gives it, by value: taken once
// from libyuv itself on a ramp of every gray. Its chroma is 128, exactly, as the mean of four
// gray pixels is gray again.
const cv::Mat& grayToY() {
    static const cv::Mat table = [] {
        cv::Mat ramp(2, 256, CV_8UC3);
        for (int v = 0; v < 256; ++v) {
            ramp.at<cv::Vec3b>(0, v) = ramp.at<cv::Vec3b>(1, v) = cv::Vec3b::all(uchar(v));
        }
        cv::Mat y(2, 256, CV_8UC1);
        cv::Mat u(1, 128, CV_8UC1);
        cv::Mat v(1, 128, CV_8UC1);
        libyuv::RGB24ToI420(ramp.data, static_cast<int>(ramp.step), y.data, 256, u.data, 128,
                            v.data, 128, 256, 2);
        return cv::Mat(y.row(0).clone());
    }();
    return table;
}

}  // namespace

bool AviWriter::convert(const cv::Mat& frame) {
    if (frame.depth() != CV_8U || frame.dims != 2 ||
        (frame.channels() != 1 && frame.channels() != 3 && frame.channels() != 4)) {
        fail(Failure::WriteFailed);
        return false;
    }
    try {
        const cv::Mat* source = &frame;
        if (frame.size() != asked) {
            cv::resize(frame, scaled, asked, 0, 0, cv::INTER_AREA);
            source = &scaled;
        }
        if (av_frame_make_writable(picture) < 0) {
            fail(Failure::WriteFailed);
            return false;
        }
        // BT.601 in studio range, as swscale made it for the recordings before, with each
        // chroma value the mean of its four pixels where swscale took one of them: the same
        // file, a truer picture (about 0.7 dB more PSNR on camera frames) in a third of the
        // time. libyuv's "RGB24" is B, G, R in memory and its "ARGB" B, G, R, A; it reads and
        // writes only inside the rows it is given.
        const cv::Mat& in = *source;
        const int step = static_cast<int>(in.step);
        std::uint8_t* const* to = picture->data;
        const int* pitch = picture->linesize;
        int result = 0;
        if (in.channels() == 1) {
            // Gray: Y by table, chroma neutral, as its colour version would give.
            cv::Mat y(encoded, CV_8UC1, to[0], static_cast<std::size_t>(pitch[0]));
            cv::LUT(in(cv::Rect(cv::Point(), encoded)), grayToY(), y);
            for (int plane = 1; plane < 3; ++plane) {
                cv::Mat(encoded / 2, CV_8UC1, to[plane], static_cast<std::size_t>(pitch[plane]))
                    .setTo(128);
            }
        } else if (in.channels() == 4) {
            result = libyuv::ARGBToI420(in.data, step, to[0], pitch[0], to[1], pitch[1], to[2],
                                        pitch[2], encoded.width, encoded.height);
        } else {
            result = libyuv::RGB24ToI420(in.data, step, to[0], pitch[0], to[1], pitch[1], to[2],
                                         pitch[2], encoded.width, encoded.height);
        }
        if (result != 0) {
            fail(Failure::WriteFailed);
            return false;
        }
        picture->pts = nextPts++;
        return true;
    } catch (const std::exception&) {
        fail(Failure::WriteFailed);
        return false;
    }
}

bool AviWriter::encode(AVFrame* frame) {
    // The encoder takes a reference of its own; the picture is made writable again (a
    // fresh buffer while the encoder holds this one) before the next conversion.
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) {
        fail(Failure::WriteFailed);
        return false;
    }
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            fail(Failure::WriteFailed);
            return false;
        }
        // Before a packet goes in, the disk must hold it and the ending of the file after
        // it; when it cannot, the file ends with the frames before.
        largestPacket = std::max<std::int64_t>(largestPacket, packet->size);
        const std::int64_t need = largestPacket + endingRoom + besideRoom +
                                  (indexPerFrame + besidePerFrame) * std::int64_t(written + 1);
        if (!file.ensureReserve(need)) {
            av_packet_unref(packet);
            fail(file.failure() == Failure::None ? Failure::DiskFull : file.failure());
            return false;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int muxed = av_write_frame(format, packet);
        av_packet_unref(packet);
        if (muxed < 0) {
            fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
            return false;
        }
        ++written;
        // The reserve had to give way: this frame is in, and the ending still fits.
        if (file.spaceRanOut()) {
            fail(Failure::DiskFull);
            return false;
        }
    }
}

bool AviWriter::stillThere() {
    if (failed == Failure::Vanished) return false;
    if (!headerWritten || !file.vanished()) return true;
    fail(Failure::Vanished);
    return false;
}

bool AviWriter::finish() {
    if (!format) return failed == Failure::None;
    bool clean = headerWritten;
    // A file gone from under its name gets no ending: nobody can reach it.
    if (headerWritten && failed != Failure::Vanished) {
        // What the encoder still holds goes in unless writing has stopped.
        if (!full) clean = encode(nullptr) && clean;
        const bool trailer = av_write_trailer(format) >= 0;
        if (trailer) avio_flush(io);
        if (!trailer || io->error < 0) {
            fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
            clean = false;
        }
    }
    release();
    if (written == 0 && failed != Failure::None) {
        // Not one frame fit: no empty video is left behind.
        file.discard();
        return false;
    }
    if (!file.close()) {
        fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
        clean = false;
    }
    return clean && failed == Failure::None;
}

void AviWriter::fail(Failure why) {
    if (failed == Failure::None) failed = why;
    full = true;
}

void AviWriter::release() {
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (format) {
        format->pb = nullptr;
        avformat_free_context(format);
        format = nullptr;
    }
    stream = nullptr;
    headerWritten = false;
}

int AviWriter::writePacket(void* opaque, std::uint8_t* data, int size) {
    auto& self = *static_cast<AviWriter*>(opaque);
    if (self.file.write(data, size)) {
        self.bytesOut += size;
        return size;
    }
    return AVERROR(self.file.failure() == Failure::DiskFull ? ENOSPC : EIO);
}

std::int64_t AviWriter::seekFile(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<AviWriter*>(opaque);
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self.file.size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += self.file.position();
            break;
        case SEEK_END:
            target += self.file.size();
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0 || !self.file.seek(target)) return AVERROR(EIO);
    return target;
}

}  // namespace devices
