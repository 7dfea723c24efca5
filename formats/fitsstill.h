#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "formats/picturerecord.h"
#include "formats/tiffstill.h"

namespace formats {

// Whether a still's extension names FITS: "fits", "fit" or "fts", in any case.
bool isFitsExtension(const QString& extension);

// The still as a FITS file's bytes, written with cfitsio: 8-bit, a gray picture as one plane,
// a colour one as three planes in red, green, blue order, the rows top first as the picture
// shows them (ROWORDER = 'TOP-DOWN'). The header carries what astronomy software reads, taken
// from the picture's record so that file and record agree: DATE-OBS (the capture time in
// UTC), EXPTIME where the camera states it, GAIN, INSTRUME, TELESCOP, FOCALLEN and PIXSCALE
// (arc seconds a pixel) in telescope mode, XPIXSZ and YPIXSZ (the pixel length in um), the
// lamp in microscope mode, SWCREATE, and a checksum. Texts are reduced to the ASCII that FITS
// headers hold. Nothing when the picture is not one of the kinds above or cfitsio fails.
std::optional<QByteArray> encodeFits(const StillPixels& pixels, const PictureRecord& record);

}  // namespace formats
