/*
 * Builds an OME-TIFF from one still: an XML text that describes the picture, placed in the
 * description of a Deflate-packed TIFF. encodeOmeTiff takes the size and channel count from the
 * pixels, has omeXml compose the text from them and the record, and hands pixels and layout to
 * encodeTiff. Both functions ask micrometresPerPixel for the scale, so the XML and the TIFF
 * resolution either agree or both go without one. Nothing is kept between calls.
 */
#include "formats/ometiff.h"

#include <QTimeZone>

#include <cmath>

#include "formats/numbers.h"

namespace formats {

namespace {

// Turns <, >, & and the double quote into entities, so that a name holding one of them stays
// inside its quoted attribute.
QString attribute(const QString& value) { return value.toHtmlEscaped(); }

QString number(double value) { return QString::fromStdString(carriedText(value)); }

// Absent, not-a-number, infinite, zero and negative values all fail. Once this holds, a caller may
// dereference the optional.
bool positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

// The scale OME-XML can hold: micrometres, in the microscope's mode only (an angle has no
// unit of length).
std::optional<double> micrometresPerPixel(const ScaleRecord& s) {
    // A zero let through here would become a divisor in encodeOmeTiff.
    if (s.mode != 1 || !positive(s.micrometresPerPixel)) return std::nullopt;
    return carried(*s.micrometresPerPixel);
}

}  // namespace

// Expects the extension without a leading dot; a plain "tif" does not match.
bool isOmeTiffExtension(const QString& extension) {
    const QString e = extension.toLower();
    return e == QLatin1String("ome.tif") || e == QLatin1String("ome.tiff");
}

QByteArray omeXml(int width, int height, int channels, const PictureRecord& r) {
    const ScaleRecord& s = r.scale;
    // Decides both the Instrument block and the references to it inside Image, so that no
    // reference is written without its target. A name alone is not enough: without a positive
    // magnification the objective is left out.
    const bool objective = s.mode == 1 && positive(s.magnification);
    QString x;
    x += QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/2016-06 "
        "http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd\"");
    x += QStringLiteral(" Creator=\"%1\">\n").arg(attribute(r.program + u' ' + r.version));
    if (objective) {
        x += QStringLiteral("  <Instrument ID=\"Instrument:0\">\n");
        x += QStringLiteral("    <Objective ID=\"Objective:0:0\"");
        // Free text is filled into a template of its own, so a "%1" inside a name is not taken for
        // a placeholder by a later arg().
        if (s.name) x += QStringLiteral(" Model=\"%1\"").arg(attribute(*s.name));
        x += QStringLiteral(" NominalMagnification=\"%1\"/>\n").arg(number(*s.magnification));
        x += QStringLiteral("  </Instrument>\n");
    }
    x += QStringLiteral("  <Image ID=\"Image:0\" Name=\"%1\">\n").arg(attribute(r.file));
    if (r.taken) {
        // The Z is a plain character in the format, so the conversion to UTC has to come first.
        x += QStringLiteral("    <AcquisitionDate>%1</AcquisitionDate>\n")
                 .arg(r.taken->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    }
    // The OME schema fixes the order of elements in Image: the date, these two, then Pixels.
    if (objective) {
        x += QStringLiteral("    <InstrumentRef ID=\"Instrument:0\"/>\n");
        x += QStringLiteral("    <ObjectiveSettings ID=\"Objective:0:0\"/>\n");
    }
    // SizeC counts samples: an RGB still gives 3 and Interleaved "true", a gray one 1 and "false".
    x += QStringLiteral(
             "    <Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"%1\" "
             "SizeY=\"%2\" SizeC=\"%3\" SizeZ=\"1\" SizeT=\"1\" Interleaved=\"%4\"")
             .arg(width)
             .arg(height)
             .arg(channels)
             .arg(channels == 3 ? QStringLiteral("true") : QStringLiteral("false"));
    if (const auto um = micrometresPerPixel(s)) {
        // arg() fills each "%1" at once, so both axes get the same size: pixels count as square.
        x += QStringLiteral(
                 " PhysicalSizeX=\"%1\" PhysicalSizeXUnit=\"\u00b5m\" "
                 "PhysicalSizeY=\"%1\" PhysicalSizeYUnit=\"\u00b5m\"")
                 .arg(number(*um));
    }
    x += QStringLiteral(">\n");
    // A colour camera's picture is one channel of three samples, not three channels.
    x += QStringLiteral("      <Channel ID=\"Channel:0:0\" SamplesPerPixel=\"%1\"/>\n")
             .arg(channels);
    x += QStringLiteral("      <TiffData IFD=\"0\" PlaneCount=\"1\"/>\n");
    if (r.camera.exposureSeconds && std::isfinite(*r.camera.exposureSeconds)) {
        x += QStringLiteral(
                 "      <Plane TheZ=\"0\" TheT=\"0\" TheC=\"0\" ExposureTime=\"%1\" "
                 "ExposureTimeUnit=\"s\"/>\n")
                 .arg(number(*r.camera.exposureSeconds));
    }
    x += QStringLiteral("    </Pixels>\n  </Image>\n</OME>\n");
    return x.toUtf8();
}

std::optional<QByteArray> encodeOmeTiff(const StillPixels& p, const PictureRecord& record) {
    TiffLayout layout;
    layout.description = omeXml(p.width, p.height, p.channels, record).toStdString();
    // ImageJ's TIFF reader knows no OME-XML; centimetres it reads, and shows as micrometres
    // where its "convert to microns" preference asks for it.
    if (const auto um = micrometresPerPixel(record.scale)) {
        // A centimetre is 1e4 um, so 0.5 um a pixel gives 20000 pixels a centimetre.
        layout.pixelsPerUnit = 1e4 / *um;
        layout.unit = TiffLayout::Unit::centimetre;
    }
    // Deflate rather than LZW: Python's tifffile decodes it with zlib alone.
    layout.packing = TiffLayout::Packing::deflate;
    return encodeTiff(p, layout);
}

}  // namespace formats
