#include "formats/picturerecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace formats {

namespace {

// JSON has no infinity or not-a-number: such a value is left out like a missing one.
void putNumber(QJsonObject& o, const QString& key, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) o.insert(key, *v);
}

QJsonValue timeValue(const std::optional<QDateTime>& t) {
    return t ? QJsonValue(isoLocalTime(*t)) : QJsonValue(QJsonValue::Null);
}

QJsonObject cameraJson(const CameraRecord& c) {
    return {{"index", c.index},
            {"frame_width_px", c.frameWidth},
            {"frame_height_px", c.frameHeight},
            {"exposure", c.exposure},
            {"brightness", c.brightness},
            {"gain", c.gain}};
}

QJsonObject scaleJson(const ScaleRecord& s) {
    static const char* const modes[] = {"none", "microscope", "telescope"};
    QJsonObject o;
    o.insert("mode", modes[s.mode >= 1 && s.mode <= 2 ? s.mode : 0]);
    if (s.mode == 1) {
        if (s.name) o.insert("objective", *s.name);
        putNumber(o, "magnification", s.magnification);
    } else if (s.mode == 2) {
        if (s.name) o.insert("telescope", *s.name);
        putNumber(o, "focal_length_mm", s.focalLengthMm);
    }
    o.insert("pixel_length_text", s.pixelLengthText);
    putNumber(o, "pixel_length_um", s.pixelLengthUm);
    const bool calibrated = (s.micrometresPerPixel && std::isfinite(*s.micrometresPerPixel)) ||
                            (s.arcsecondsPerPixel && std::isfinite(*s.arcsecondsPerPixel));
    o.insert("calibrated", calibrated);
    putNumber(o, "um_per_pixel", s.micrometresPerPixel);
    putNumber(o, "arcsec_per_pixel", s.arcsecondsPerPixel);
    return o;
}

QJsonObject viewJson(const ViewRecord& v) {
    return {{"flip_x", v.flipX},
            {"flip_y", v.flipY},
            {"processing", v.processing},
            {"saturation", v.saturation},
            {"lightness", v.lightness},
            {"equaliser", v.equaliser},
            {"equaliser_amplitude", v.equaliserAmplitude},
            {"equaliser_tiles", v.equaliserTiles},
            {"offset_subtraction", v.offsetSubtraction},
            {"autostretch", v.autostretch},
            {"invert", v.invert},
            {"gray", v.gray},
            {"averaging", v.averaging},
            {"averaging_frames", v.averagingFrames},
            {"frozen", v.frozen},
            {"info_overlay", v.infoOverlay}};
}

QJsonObject lampJson(const LampRecord& l) {
    QJsonObject o{{"connected", l.connected}};
    if (l.connected) {
        o.insert("mode", l.mode);
        o.insert("intensity_percent", l.intensityPercent);
    }
    return o;
}

QJsonObject videoJson(const VideoRecord& v) {
    QJsonObject o{{"nominal_fps", v.nominalFps}};
    o.insert("timelapse_period_s", v.timelapsePeriodS && std::isfinite(*v.timelapsePeriodS)
                                       ? QJsonValue(*v.timelapsePeriodS)
                                       : QJsonValue(QJsonValue::Null));
    o.insert("frames_written", static_cast<qint64>(v.framesWritten));
    if (v.stoppedBy) o.insert("stopped_by", *v.stoppedBy);
    o.insert("first_frame_time", timeValue(v.firstFrame));
    o.insert("last_frame_time", timeValue(v.lastFrame));
    QJsonArray times;
    for (const double t : v.frameTimesS) times.append(t);
    o.insert("frame_times_s", times);
    return o;
}

}  // namespace

QString isoLocalTime(const QDateTime& time) {
    // A local time written with Qt::ISODate carries no offset; one fixed at the local
    // offset does.
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray recordJson(const PictureRecord& r) {
    QJsonObject o;
    o.insert("program", QJsonObject{{"name", r.program}, {"version", r.version}});
    o.insert("file", r.file);
    o.insert("kind", r.video ? "video" : "still");
    if (!r.video) o.insert("time", timeValue(r.taken));
    o.insert("camera", cameraJson(r.camera));
    o.insert("scale", scaleJson(r.scale));
    o.insert("view", viewJson(r.view));
    o.insert("lamp", lampJson(r.lamp));
    if (r.video) o.insert("video", videoJson(*r.video));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString recordPath(const QString& picturePath) { return picturePath + QStringLiteral(".json"); }

}  // namespace formats
