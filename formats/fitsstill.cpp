/*
 * Encodes one 8-bit picture and its record as a FITS image held wholly in memory. encodeFits
 * checks the pixel layout, then drives a MemoryFits through a fixed order: create the file,
 * describe the image, write the header cards, write the planes, add the checksum, and finish. One
 * cfitsio status integer runs through every step. The helpers here return true on success, while
 * cfitsio calls return nonzero on failure, so the conditions mix both senses.
 */
#include "formats/fitsstill.h"

#include <QTimeZone>

#include <fitsio.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/numbers.h"

namespace formats {

namespace {

// FITS headers hold printable ASCII only: micro becomes u, accented letters lose their
// accents, anything else that has no ASCII form becomes a question mark.
std::string headerText(const QString& text) {
    QString s = text;
    // Both micro signs must go before the normalization: it turns U+00B5 into the Greek letter,
    // which has no ASCII form and would end as a question mark.
    s.replace(QChar(0x00B5), QLatin1Char('u')).replace(QChar(0x03BC), QLatin1Char('u'));
    // Compatibility decomposition splits an accented letter into its base letter and a combining
    // mark; the loop keeps the first and drops the second.
    s = s.normalized(QString::NormalizationForm_KD);
    std::string out;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f) {
            out += static_cast<char>(u);
        } else if (!c.isMark()) {
            out += '?';
        }
    }
    return out;
}

// False for an empty optional too, so callers may dereference the value after it.
bool positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

// A FITS file in memory: cfitsio grows the buffer with realloc; it is ours to free, and the
// file is closed whatever happens on the way.
class MemoryFits {
public:
    // The size is initialized from the buffer, which works because buffer is declared before size.
    // After a failed allocation both are empty and create() returns false.
    MemoryFits() : buffer(std::malloc(2880)), size(buffer ? 2880 : 0) {}
    // Closing comes before freeing, since cfitsio may still write to the buffer while it closes.
    ~MemoryFits() {
        if (file) {
            int ignored = 0;
            fits_close_file(file, &ignored);
        }
        fits_clear_errmsg();  // cfitsio keeps its messages on a stack of its own
        std::free(buffer);
    }
    // A copy would close the same file and free the same buffer twice.
    MemoryFits(const MemoryFits&) = delete;
    MemoryFits& operator=(const MemoryFits&) = delete;

    // cfitsio keeps the addresses of buffer and size and updates both as the file grows, so this
    // object must stay where it is while the file is open.
    bool create(int& status) {
        const auto grow = [](void* p, std::size_t n) { return std::realloc(p, n); };
        return buffer && fits_create_memfile(&file, &buffer, &size, 2880, grow, &status) == 0;
    }
    // Closes the file and gives its bytes: the header and the data up to the end of their
    // last 2880-byte block.
    std::optional<QByteArray> finish(int& status) {
        LONGLONG headstart = 0;
        LONGLONG datastart = 0;
        LONGLONG dataend = 0;
        // The addresses can be asked for only while the file is open, so this precedes the close.
        if (fits_get_hduaddrll(file, &headstart, &datastart, &dataend, &status)) {
            return std::nullopt;
        }
        // The member is cleared first so that the destructor does not close the file again, even
        // when this close fails.
        fitsfile* closing = file;
        file = nullptr;
        if (fits_close_file(closing, &status)) return std::nullopt;
        // The buffer may be larger than the file, so its size is only an upper limit; dataend
        // gives the length.
        if (dataend <= 0 || dataend % 2880 != 0 || static_cast<std::size_t>(dataend) > size) {
            return std::nullopt;
        }
        return QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(dataend));
    }

    fitsfile* file = nullptr;

private:
    void* buffer = nullptr;
    std::size_t size = 0;
};

bool writeText(fitsfile* f, const char* key, const std::string& value, const char* comment,
               int& status) {
    return fits_write_key_str(f, key, value.c_str(), comment, &status) == 0;
}

// 15 significant digits in G form: the value the record carries, read back alike.
bool writeNumber(fitsfile* f, const char* key, double value, const char* comment, int& status) {
    // Rounding first makes the card agree with the record: 0.30000000000000004 is written as 0.3.
    // Callers pass finite values only, as a FITS card cannot hold NaN or infinity.
    return fits_write_key_dbl(f, key, carried(value), -15, comment, &status) == 0;
}

// A value the record lacks just leaves its card out; false means that cfitsio failed.
bool writeHeader(fitsfile* f, const PictureRecord& r, bool colour, int& status) {
    if (!writeText(f, "ROWORDER", "TOP-DOWN", "first row is the top of the picture", status) ||
        fits_write_date(f, &status)) {
        return false;
    }
    if (r.taken) {
        // The text carries no offset, so the conversion must come first: 21:30 at +02:00 becomes
        // 19:30.
        const QString utc = r.taken->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!writeText(f, "DATE-OBS", utc.toStdString(), "UTC time the frame was captured",
                       status)) {
            return false;
        }
    }
    const CameraRecord& c = r.camera;
    if (c.exposureSeconds && std::isfinite(*c.exposureSeconds) &&
        !writeNumber(f, "EXPTIME", *c.exposureSeconds, "[s] exposure time", status)) {
        return false;
    }
    if (fits_write_key_lng(f, "GAIN", c.gain, "camera gain setting, 0 to 100", &status) ||
        !writeText(f, "INSTRUME",
                   headerText(c.name.isEmpty() ? QStringLiteral("camera %1").arg(c.index) : c.name),
                   "camera", status)) {
        return false;
    }
    const ScaleRecord& s = r.scale;
    if (s.mode == 2) {
        if (s.name && !writeText(f, "TELESCOP", headerText(*s.name), "telescope", status)) {
            return false;
        }
        if (positive(s.focalLengthMm) &&
            !writeNumber(f, "FOCALLEN", *s.focalLengthMm, "[mm] focal length", status)) {
            return false;
        }
    }
    // Written in either mode, with one length for both axes.
    if (positive(s.pixelLengthUm) &&
        (!writeNumber(f, "XPIXSZ", *s.pixelLengthUm, "[um] pixel size", status) ||
         !writeNumber(f, "YPIXSZ", *s.pixelLengthUm, "[um] pixel size", status))) {
        return false;
    }
    if (s.mode == 2 && positive(s.arcsecondsPerPixel) &&
        !writeNumber(f, "PIXSCALE", *s.arcsecondsPerPixel, "[arcsec/pixel] image scale", status)) {
        return false;
    }
    if (s.mode == 1) {
        const LampRecord& l = r.lamp;
        // The LAMP card is present even without a lamp, but the intensity only with a connected
        // one.
        if (!writeText(f, "LAMP", l.connected ? headerText(l.mode) : "not connected",
                       "illumination mode", status) ||
            (l.connected && fits_write_key_lng(f, "LAMPINT", l.intensityPercent,
                                               "[%] illumination intensity", &status))) {
            return false;
        }
    }
    const std::string creator = headerText(r.program + QLatin1Char(' ') + r.version);
    if (!writeText(f, "SWCREATE", creator, "software that wrote this file", status)) return false;
    if (colour && fits_write_comment(f, "The three planes are red, green and blue.", &status)) {
        return false;
    }
    return fits_write_comment(f, "The picture as the live view showed it.", &status) == 0;
}

// One plane after the other, each row by row as the picture has them: red, green, blue from
// the frame's blue-green-red samples, or the gray plane as it is.
bool writePlanes(fitsfile* f, const StillPixels& p, int& status) {
    const auto width = static_cast<std::size_t>(p.width);
    const auto height = static_cast<std::size_t>(p.height);
    std::vector<unsigned char> plane(width * height);
    for (int k = 0; k < p.channels; ++k) {
        // For colour, planes 0, 1 and 2 take samples 2, 1 and 0 of each pixel, which turns
        // blue-green-red into red, green, blue.
        const int sample = p.channels == 3 ? 2 - k : 0;
        for (std::size_t y = 0; y < height; ++y) {
            // Rows are found by stride, so padding at a row's end is never copied.
            const unsigned char* src = p.data + y * p.stride + sample;
            unsigned char* dst = plane.data() + y * width;
            for (std::size_t x = 0; x < width; ++x) dst[x] = src[x * p.channels];
        }
        // cfitsio counts elements from 1 across the whole image: at 640 x 480 the planes start at
        // 1, 307201 and 614401.
        const auto first = static_cast<LONGLONG>(k) * static_cast<LONGLONG>(plane.size()) + 1;
        if (fits_write_img(f, TBYTE, first, static_cast<LONGLONG>(plane.size()), plane.data(),
                           &status)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The extension is expected without its dot; ".fits" does not match.
bool isFitsExtension(const QString& extension) {
    const QString e = extension.toLower();
    return e == QLatin1String("fits") || e == QLatin1String("fit") || e == QLatin1String("fts");
}

std::optional<QByteArray> encodeFits(const StillPixels& p, const PictureRecord& record) {
    if (p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 3) || !p.data ||
        p.stride < static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.channels)) {
        return std::nullopt;
    }
    MemoryFits fits;
    int status = 0;
    if (!fits.create(status)) return std::nullopt;
    const bool colour = p.channels == 3;
    // A gray picture has two axes, so the third entry is then not read.
    LONGLONG axes[3] = {p.width, p.height, 3};
    // The checksum covers header and data, so it must come last. On failure the MemoryFits
    // destructor closes the file and frees the buffer.
    if (fits_create_imgll(fits.file, BYTE_IMG, colour ? 3 : 2, axes, &status) ||
        !writeHeader(fits.file, record, colour, status) || !writePlanes(fits.file, p, status) ||
        fits_write_chksum(fits.file, &status)) {
        return std::nullopt;
    }
    return fits.finish(status);
}

}  // namespace formats
