#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>

namespace formats {

// One 8-bit picture as the frames hold it: `channels` interleaved samples per pixel, one
// (gray) or three in blue-green-red order, rows `stride` bytes apart.
struct StillPixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::size_t stride = 0;
    const unsigned char* data = nullptr;
};

// The scale a TIFF still carries, in the form ImageJ reads: the description names the unit
// ("micron", "arcsec") and both resolutions give pixels per unit, with no TIFF unit of
// their own.
struct TiffScale {
    double pixelsPerUnit = 0.0;
    std::string unit;
};

// The picture as a TIFF file's bytes, compressed losslessly (LZW with the horizontal
// predictor), RGB or gray, and with `scale` when given. Nothing when the picture is not one
// of the kinds above, the scale is not a finite number above zero, or libtiff fails.
std::optional<QByteArray> encodeTiff(const StillPixels& pixels,
                                     const std::optional<TiffScale>& scale);

// What a TIFF still carries besides its pixels, for the formats built on TIFF.
struct TiffLayout {
    enum class Unit { none, centimetre };          // of the resolutions
    enum class Packing { lzwPredictor, deflate };  // both lossless
    std::string description;                       // the ImageDescription tag; none when empty
    std::optional<double> pixelsPerUnit;           // both resolutions; none when empty
    Unit unit = Unit::none;
    Packing packing = Packing::lzwPredictor;
};

// The picture as a TIFF file's bytes, RGB or gray, laid out as `layout` says. Nothing when
// the picture is not one of the kinds above, the resolution is not a finite number above
// zero, or libtiff fails.
std::optional<QByteArray> encodeTiff(const StillPixels& pixels, const TiffLayout& layout);

}  // namespace formats
