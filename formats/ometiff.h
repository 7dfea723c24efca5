#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "formats/picturerecord.h"
#include "formats/tiffstill.h"

namespace formats {

// Whether a still's extension names OME-TIFF: "ome.tif" or "ome.tiff", in any case.
bool isOmeTiffExtension(const QString& extension);

// The OME-XML that describes the still, from its record: the picture's size and channel
// layout (one gray channel, or one RGB channel of three samples), the acquisition date in
// UTC, the pixel size in um (PhysicalSizeX, PhysicalSizeY) when the microscope's scale is
// calibrated, the objective with its magnification, and the exposure where the camera
// states it. UTF-8, as OME-TIFF readers expect it.
QByteArray omeXml(int width, int height, int channels, const PictureRecord& record);

// The still as an OME-TIFF file's bytes: a TIFF whose description is omeXml(), compressed
// with Deflate, which every OME-TIFF reader and ImageJ's own TIFF reader decode. The pixel
// size is in the resolutions too, in pixels a centimetre, so that a reader that knows no
// OME-XML still finds the scale. Nothing when the picture is not one a TIFF still takes or
// libtiff fails.
std::optional<QByteArray> encodeOmeTiff(const StillPixels& pixels, const PictureRecord& record);

}  // namespace formats
