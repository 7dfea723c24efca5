/*
 * Turns a PictureRecord into the JSON text that goes beside a picture. recordJson gathers one
 * object for each part of the record from the helpers above it, which share number() for rounding
 * and putNumber() for values that may be missing. Whether the record holds a video decides the
 * kind and whether a still's time is written; histogram and focus appear only when present.
 * QJsonObject sorts its keys, so the order of the inserts does not show in the text. The time and
 * path functions at the end also serve callers outside.
 */
#include "formats/picturerecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

#include "formats/numbers.h"

namespace formats {

namespace {

// Every number at the precision it carries; JSON has no infinity or not-a-number.
QJsonValue number(double v) { return carried(v); }

// A value that is not there, or that JSON cannot hold, is left out.
void putNumber(QJsonObject& o, const QString& key, const std::optional<double>& v) {
    // The whole key is missing then, so a script has to test for it rather than expect null.
    if (v && std::isfinite(*v)) o.insert(key, number(*v));
}

// Unlike putNumber, this keeps the key and gives null, so a script finds the time's place even
// when there is no time.
QJsonValue timeValue(const std::optional<QDateTime>& t) {
    return t ? QJsonValue(isoLocalTime(*t)) : QJsonValue(QJsonValue::Null);
}

QJsonObject cameraJson(const CameraRecord& c) {
    QJsonObject o{{"index", c.index},
                  {"frame_width_px", c.frameWidth},
                  {"frame_height_px", c.frameHeight},
                  {"exposure", c.exposure},
                  {"brightness", c.brightness},
                  {"gain", c.gain}};
    // An empty name counts as unknown and gets no key.
    if (!c.name.isEmpty()) o.insert("name", c.name);
    // Beside the control's own value, where the camera says what it comes to.
    putNumber(o, "exposure_s", c.exposureSeconds);
    return o;
}

QJsonObject scaleJson(const ScaleRecord& s) {
    static const char* const modes[] = {"none", "microscope", "telescope"};
    QJsonObject o;
    // A mode other than 1 or 2, negative ones included, is written as "none"; this also keeps the
    // index inside the table.
    o.insert("mode", modes[s.mode >= 1 && s.mode <= 2 ? s.mode : 0]);
    // The mode picks the key for the name, and a magnification or focal length that belongs to the
    // other mode is not written even if the record holds it.
    if (s.mode == 1) {
        if (s.name) o.insert("objective", *s.name);
        putNumber(o, "magnification", s.magnification);
    } else if (s.mode == 2) {
        if (s.name) o.insert("telescope", *s.name);
        putNumber(o, "focal_length_mm", s.focalLengthMm);
    }
    o.insert("pixel_length_text", s.pixelLengthText);
    putNumber(o, "pixel_length_um", s.pixelLengthUm);
    // Repeats putNumber's test, so "calibrated" is true exactly when at least one of the two
    // per-pixel keys below is written. A value that is there but not finite does not count.
    const bool calibrated = (s.micrometresPerPixel && std::isfinite(*s.micrometresPerPixel)) ||
                            (s.arcsecondsPerPixel && std::isfinite(*s.arcsecondsPerPixel));
    o.insert("calibrated", calibrated);
    putNumber(o, "um_per_pixel", s.micrometresPerPixel);
    putNumber(o, "arcsec_per_pixel", s.arcsecondsPerPixel);
    return o;
}

QJsonObject viewJson(const ViewRecord& v) {
    // The steps are written as set even while "processing" is false, so a script has to read that
    // switch before it takes them as applied.
    return {{"flip_x", v.flipX},
            {"flip_y", v.flipY},
            {"processing", v.processing},
            {"saturation", number(v.saturation)},
            {"lightness", number(v.lightness)},
            {"equaliser", v.equaliser},
            {"equaliser_amplitude", number(v.equaliserAmplitude)},
            {"equaliser_clip_limit", number(v.equaliserClipLimit)},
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
    // A mode or intensity still held for a lamp that is not connected stays out of the record.
    if (l.connected) {
        o.insert("mode", l.mode);
        o.insert("intensity_percent", l.intensityPercent);
    }
    return o;
}

QJsonObject videoJson(const VideoRecord& v) {
    // A default QJsonValue is null, so this key is there even without a rate, as is the time-lapse
    // period below.
    QJsonObject o{{"nominal_fps", v.nominalFps ? number(*v.nominalFps) : QJsonValue()}};
    o.insert("timelapse_period_s", v.timelapsePeriodS && std::isfinite(*v.timelapsePeriodS)
                                       ? number(*v.timelapsePeriodS)
                                       : QJsonValue(QJsonValue::Null));
    // QJsonValue has no constructor for unsigned 64-bit integers; without the cast the call would
    // be ambiguous. The other counts are cast for the same reason.
    o.insert("frames_written", static_cast<qint64>(v.framesWritten));
    if (v.stoppedBy) o.insert("stopped_by", *v.stoppedBy);
    o.insert("first_frame_time", timeValue(v.firstFrame));
    o.insert("last_frame_time", timeValue(v.lastFrame));
    // One entry for each element of frameTimesS, in the same order, so the position in the array
    // tells the frame. With no frames the array is there but empty.
    QJsonArray times;
    for (const double t : v.frameTimesS) times.append(number(t));
    o.insert("frame_times_s", times);
    if (v.firstFrameUtc) o.insert("first_frame_utc", isoUtcMicroseconds(*v.firstFrameUtc));
    if (v.format) o.insert("format", *v.format);
    if (v.cameraMode) o.insert("camera_mode", *v.cameraMode);
    // framesDropped switches the whole group: without it the counts by cause and the list are left
    // out even if they are set. A script can so tell "not counted" (no keys) from "none lost" (0).
    if (v.framesDropped) {
        o.insert("frames_dropped", static_cast<qint64>(*v.framesDropped));
        o.insert("frames_dropped_camera", static_cast<qint64>(v.framesDroppedCamera));
        o.insert("frames_dropped_queue", static_cast<qint64>(v.framesDroppedQueue));
        QJsonArray drops;
        for (const DropRecord& d : v.drops) {
            drops.append(QJsonObject{{"before_frame", static_cast<qint64>(d.beforeFrame)},
                                     {"time_utc", isoUtcMicroseconds(d.utc)},
                                     {"count", static_cast<qint64>(d.count)},
                                     {"cause", d.cause}});
        }
        o.insert("drops", drops);
    }
    putNumber(o, "mean_disk_rate_mb_per_s", v.meanDiskRateMBPerS);
    return o;
}

QJsonObject histogramJson(const HistogramRecord& h) {
    QJsonObject channels;
    // The channel's name becomes its key, so of two channels with the same name only the later one
    // would remain.
    for (const ChannelRecord& c : h.channels) {
        QJsonObject o{{"max", c.maximum}};
        putNumber(o, "mean", c.mean);
        putNumber(o, "share_at_0", c.shareAt0);
        putNumber(o, "share_at_255", c.shareAt255);
        channels.insert(c.name, o);
    }
    return {{"source", "camera frame before processing"},
            {"sample_step_px", h.sampleStep},
            {"sampled_pixels", static_cast<qint64>(h.samples)},
            {"channels", channels}};
}

QJsonObject focusJson(const FocusRecord& f) {
    QJsonObject o{{"method", f.method},
                  {"region_px", QJsonObject{{"x", f.region.x},
                                            {"y", f.region.y},
                                            {"width", f.region.width},
                                            {"height", f.region.height}}},
                  {"pixels_scored", static_cast<qint64>(f.pixels)}};
    putNumber(o, "score", f.score);
    // Three cases stay apart: no "star" key when the record has none, "found" false with the
    // reason, and "found" true with the measurements. The measured values are not written for a
    // star that was not found, even if they are set.
    if (f.star) {
        QJsonObject s{{"found", f.star->found}};
        if (f.star->found) {
            putNumber(s, "half_flux_radius_px", f.star->halfFluxRadiusPx);
            putNumber(s, "half_flux_radius_arcsec", f.star->halfFluxRadiusArcsec);
            putNumber(s, "centre_x_px", f.star->centreX);
            putNumber(s, "centre_y_px", f.star->centreY);
            s.insert("saturated", f.star->saturated);
        } else {
            s.insert("why", f.star->why);
        }
        o.insert("star", s);
    }
    return o;
}

}  // namespace

QString isoLocalTime(const QDateTime& time) {
    // A local time written with Qt::ISODate carries no offset; one fixed at the local
    // offset does.
    const QDateTime local = time.toLocalTime();
    // The offset is asked of this moment, not of today, so a picture taken in summer keeps its
    // summer offset when the record is written in winter.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString isoUtcMicroseconds(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Whole seconds below the moment, also before 1970, and the microseconds above them.
    const qint64 seconds = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    // Lies between 0 and 999999 because the seconds were rounded down. One microsecond before
    // 1970, us is -1: seconds is -1 and rest 999999, which reads 23:59:59.999999. Plain division
    // would give 0 seconds and a rest of -1.
    const qint64 rest = us - seconds * 1000000;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    // QDateTime holds no more than milliseconds, so the fraction is added as text, filled with
    // zeros to six digits: 113 becomes ".000113".
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(".%1Z").arg(rest, 6, 10, QLatin1Char('0'));
}

QByteArray recordJson(const PictureRecord& r) {
    QJsonObject o;
    o.insert("program", QJsonObject{{"name", r.program}, {"version", r.version}});
    o.insert("file", r.file);
    o.insert("kind", r.video ? "video" : "still");
    // A video has no time at this level, as its first and last frame times stand in its own part;
    // a still without one gets null.
    if (!r.video) o.insert("time", timeValue(r.taken));
    o.insert("camera", cameraJson(r.camera));
    o.insert("scale", scaleJson(r.scale));
    o.insert("view", viewJson(r.view));
    o.insert("lamp", lampJson(r.lamp));
    if (r.video) o.insert("video", videoJson(*r.video));
    if (r.histogram) o.insert("histogram", histogramJson(*r.histogram));
    if (r.focus) o.insert("focus", focusJson(*r.focus));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The picture's extension stays: "moon7.tif" gives "moon7.tif.json", so a still and a video with
// the same number keep separate records. pictureEndings builds the same ending when it looks for
// taken names, so the two have to change together.
QString recordPath(const QString& picturePath) { return picturePath + QStringLiteral(".json"); }

}  // namespace formats
