/*
 * Encodes an 8-bit gray or blue-green-red picture as a TIFF built wholly in memory by libtiff. The
 * overload with a TiffScale turns it into a TiffLayout and passes it to the other, which checks
 * the input, opens libtiff on a MemoryFile through the callbacks and has writePixels set the tags
 * and write the rows. The bytes are copied out only after the close, and a refused input or a
 * failed write gives nothing.
 */
#include "formats/tiffstill.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace formats {

namespace {

// libtiff writes through these into a growing buffer, so that the finished file can be
// written whole in one go.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    // Where the next read or write starts; a seek may put it past the end of bytes.
    std::size_t at = 0;
};

tsize_t readBytes(thandle_t h, tdata_t data, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // The inner min keeps the subtraction from wrapping when the position is past the end. Of 10
    // bytes, a read of 4 at 8 gets 2, and one at 12 gets 0.
    const std::size_t n = std::min(static_cast<std::size_t>(size),
                                   f->bytes.size() - std::min(f->at, f->bytes.size()));
    if (n > 0) std::memcpy(data, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<tsize_t>(n);
}

tsize_t writeBytes(thandle_t h, tdata_t data, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const auto n = static_cast<std::size_t>(size);
    // Grows only when the write passes the end: libtiff also goes back to fill in offsets, and
    // those bytes are overwritten in place. A gap left by a seek is filled with zeros.
    if (f->at + n > f->bytes.size()) f->bytes.resize(f->at + n);
    std::memcpy(f->bytes.data() + f->at, data, n);
    f->at += n;
    return size;
}

toff_t seekTo(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::size_t base = 0;
    if (whence == SEEK_CUR) base = f->at;
    if (whence == SEEK_END) base = f->bytes.size();
    // With SEEK_SET the base stays 0. A negative offset arrives as a huge unsigned number and the
    // sum wraps back: 100 and -4 give 96.
    f->at = base + static_cast<std::size_t>(offset);
    return static_cast<toff_t>(f->at);
}

// Nothing to release: the MemoryFile belongs to encodeTiff, which still reads it after the close.
int closeFile(thandle_t) { return 0; }

toff_t fileSize(thandle_t h) {
    return static_cast<toff_t>(static_cast<MemoryFile*>(h)->bytes.size());
}

// Zero tells libtiff that there is no mapping, so it reads through readBytes instead.
int mapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapNothing(thandle_t, tdata_t, toff_t) {}

// libtiff reports problems through handlers; the result of each call is what counts here, so
// this file's handlers stay quiet, and the process-wide ones (which others set) stay as they are.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool writePixels(TIFF* tif, const StillPixels& p, const TiffLayout& layout) {
    const auto samples = static_cast<uint16_t>(p.channels);
    const bool deflate = layout.packing == TiffLayout::Packing::deflate;
    // The order matters: the predictor tag is known to libtiff only once the compression is set,
    // and the default strip size is worked out from the width, samples and bits set before it. The
    // chain stops at the first tag refused.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8}) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t{SAMPLEFORMAT_UINT}) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                           uint16_t(samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t{PLANARCONFIG_CONTIG}) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION,
                           uint16_t(deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW)) &&
              (deflate || TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t{PREDICTOR_HORIZONTAL})) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && !layout.description.empty()) {
        ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, layout.description.c_str());
    }
    // RESUNIT_NONE is written out because a TIFF without the tag counts as being in inches.
    if (ok && layout.pixelsPerUnit) {
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, *layout.pixelsPerUnit) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, *layout.pixelsPerUnit) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                          uint16_t(layout.unit == TiffLayout::Unit::centimetre ? RESUNIT_CENTIMETER
                                                                               : RESUNIT_NONE));
    }
    // One row without the stride's padding, in the red-green-blue order TIFF wants: a pixel held
    // as 10 20 30 goes out as 30 20 10. The caller's picture stays unchanged.
    std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * samples);
    for (int y = 0; ok && y < p.height; ++y) {
        const unsigned char* src = p.data + static_cast<std::size_t>(y) * p.stride;
        if (samples == 3) {
            for (std::size_t i = 0; i < row.size(); i += 3) {
                row[i] = src[i + 2];
                row[i + 1] = src[i + 1];
                row[i + 2] = src[i];
            }
        } else {
            std::memcpy(row.data(), src, row.size());
        }
        // Compared with 1 because a failure is -1, which would pass as true.
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    // Writes out the last strip and the tags here, where a failure can be seen; TIFFClose returns
    // nothing.
    return ok && TIFFWriteDirectory(tif) == 1;
}

}  // namespace

std::optional<QByteArray> encodeTiff(const StillPixels& p, const std::optional<TiffScale>& scale) {
    TiffLayout layout;
    if (scale) {
        // A line break would end the description's unit line early.
        if (scale->unit.empty() || scale->unit.find('\n') != std::string::npos) {
            return std::nullopt;
        }
        // ImageJ takes the unit from its description and the pixel size from the
        // resolutions; a TIFF unit of centimetres or inches would override the description's.
        layout.description = "ImageJ=1.11a\nunit=" + scale->unit + "\n";
        layout.pixelsPerUnit = scale->pixelsPerUnit;
    }
    return encodeTiff(p, layout);
}

std::optional<QByteArray> encodeTiff(const StillPixels& p, const TiffLayout& layout) {
    // A row must hold all its samples: 640 pixels of three channels need a stride of at least
    // 1920. writePixels relies on this and does not check again.
    if (p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 3) || !p.data ||
        p.stride < static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.channels)) {
        return std::nullopt;
    }
    // NaN needs the isfinite test, as it would pass the comparison with zero.
    if (layout.pixelsPerUnit &&
        (!std::isfinite(*layout.pixelsPerUnit) || *layout.pixelsPerUnit <= 0.0)) {
        return std::nullopt;
    }
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
        TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
    MemoryFile file;
    // "still" is only the name libtiff uses in messages. The MemoryFile must outlive the handle,
    // which keeps its address.
    TIFF* tif = TIFFClientOpenExt("still", "w", &file, readBytes, writeBytes, seekTo, closeFile,
                                  fileSize, mapNothing, unmapNothing, options.get());
    if (!tif) return std::nullopt;
    const bool ok = writePixels(tif, p, layout);
    // Comes before the test of ok, so that the handle is freed after a failure too.
    TIFFClose(tif);
    if (!ok) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<qsizetype>(file.bytes.size()));
}

}  // namespace formats
