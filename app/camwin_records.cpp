// The record written beside each still and video, and the log of finished measurements.
// The capture loop only takes what they need; they are written on the GUI thread.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "camwin.h"
#include "formats/wholefile.h"
#include "imaging/measurement.h"
#include "ui_camcom_gui.h"

namespace {

// Keeps whole milliseconds only; the part of the time below one millisecond is dropped before Qt
// turns it into a local date and time.
QDateTime localtime(std::chrono::system_clock::time_point t) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// Turns an index outside the table into "no value" rather than a read past its end, so the
// record's field stays unset. With three entries, 2 gives the last one, while 3 and -1 give
// nothing.
template <typename T>
std::optional<T> entry(const std::vector<T>& table, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return std::nullopt;
    return table[static_cast<std::size_t>(i)];
}

std::optional<QString> entry(const QStringList& names, int i) {
    if (i < 0 || i >= names.size()) return std::nullopt;
    return names[i];
}

}  // namespace

// Copies the settings into one value, so that a record made later describes the pass and not the
// sliders as they have been moved since.
camwin::PassState camwin::passstate() const {
    PassState s;
    s.widgets = widgets();
    s.lightness = lightness;
    s.saturation = saturation;
    s.contrast = contrast;
    s.contrast2 = contrast2;
    s.averaging = averagemode;
    s.averagenum = averagenum;
    s.frozen = freeze;
    s.measurescale = measurescale;
    s.objID = objID;
    s.telID = telID;
    s.camera = cameraindex;
    {
        // Model and exposure are copied under one lock, so the pair comes from the same state of
        // the camera facts.
        std::lock_guard lock(camfactsmutex);
        s.cameramodel = camfacts.model;
        s.exposureseconds = camfacts.exposureseconds;
    }
    // Two clocks, because they serve different ends: wall time can be shown as a date, as
    // logsecondpoint does, while the steady clock is unaffected when the system time is set.
    s.wall = std::chrono::system_clock::now();
    s.captured = std::chrono::steady_clock::now();
    return s;
}

// Works from the given state rather than the current settings, except for the lamp, which is read
// from the widgets. That read ties the call to the GUI thread.
formats::PictureRecord camwin::pictureRecord(const PassState& state, const QString& file, int width,
                                             int height) const {
    formats::PictureRecord r;
    r.program = QStringLiteral("Orvantis");
    r.version = QStringLiteral(ORVANTIS_VERSION);
    r.file = file;
    const WidgetSnapshot& w = state.widgets;
    r.camera.index = state.camera;
    r.camera.frameWidth = width;
    r.camera.frameHeight = height;
    r.camera.exposure = w.exposure;
    r.camera.brightness = w.brightness;
    r.camera.gain = w.gain;
    // With no model known the name stays unset. Otherwise the camera index follows the model, so
    // index 0 gives the model, a space and "0".
    if (!state.cameramodel.isEmpty()) {
        r.camera.name = QStringLiteral("%1 %2").arg(state.cameramodel).arg(state.camera);
    }
    r.camera.exposureSeconds = state.exposureseconds;

    // The scale exactly as the measuring label of that pass used it.
    imaging::MeasureInputs in;
    in.measurescale = state.measurescale;
    in.objID = state.objID;
    in.telID = state.telID;
    in.micobjmags = micobjmags;
    in.telfocal = telfocal;
    in.pxlen = w.pxlen;
    const imaging::Calibration c = imaging::calibration(in);
    formats::ScaleRecord& s = r.scale;
    s.mode = state.measurescale;
    // The mode decides which tables the indexes refer to; in any other mode, such as 0 for plain
    // pixels, name, magnification and focal length all stay unset.
    if (s.mode == imaging::scaleMicroscope) {
        s.name = entry(micobjnames, state.objID);
        s.magnification = entry(micobjmags, state.objID);
    } else if (s.mode == imaging::scaleTelescope) {
        s.name = entry(telnames, state.telID);
        s.focalLengthMm = entry(telfocal, state.telID);
    }
    s.pixelLengthText = w.pxlentext;
    s.pixelLengthUm = w.pxlen;
    // At most one of the two scales is filled in, following the kind of calibration; the arcsecond
    // one is the result for a length of exactly one pixel.
    if (c.kind == imaging::ScaleKind::micrometres) {
        s.micrometresPerPixel = imaging::micrometresPerPixel(c);
    } else if (c.kind == imaging::ScaleKind::arcseconds) {
        s.arcsecondsPerPixel = imaging::arcsecondsFor(c, 1.0);
    }

    formats::ViewRecord& v = r.view;
    v.flipX = w.processing.flipX;
    v.flipY = w.processing.flipY;
    v.processing = w.processing.apply;
    v.saturation = state.saturation;
    v.lightness = state.lightness;
    v.equaliser = w.processing.ace;
    v.equaliserAmplitude = state.contrast;
    v.equaliserClipLimit = imaging::equaliserClipLimit(state.contrast);
    v.equaliserTiles = state.contrast2;
    v.offsetSubtraction = w.processing.offsetsub;
    v.autostretch = w.processing.autostretch;
    v.invert = w.processing.invert;
    v.gray = w.grayscale;
    v.averaging = state.averaging;
    v.averagingFrames = state.averagenum;
    v.frozen = state.frozen;
    v.infoOverlay = w.imginfo;

    // The lamp row is the GUI thread's; it is read as it stands when the record is made.
    r.lamp = lampnow();
    aidsrecord(state, r);
    return r;
}

// Whether the lamp is connected is judged by the button's caption, so changing the text
// "disconnect" elsewhere means changing it here too.
formats::LampRecord camwin::lampnow() const {
    return {ui->pushButton_lampconnect->text() == QStringLiteral("disconnect"),
            ui->comboBox_illumode->currentText(), ui->horizontalSlider_lampinten->value()};
}

// A failed write is only reported as a message; nothing is returned, so callers carry on without
// knowing.
void camwin::writerecord(const QString& picturepath, const formats::PictureRecord& record) {
    if (!formats::writeWholeFile(formats::recordPath(picturepath), formats::recordJson(record))) {
        messageemitter->sendmessage(QStringLiteral("record not written"));
    }
}

void camwin::recordvideo(const std::shared_ptr<RecordingLog>& log,
                         const devices::Recorder& recorder) {
    using Failure = devices::Recorder::Failure;
    // A file deleted mid-recording (or its folder) has nothing beside which to stand.
    if (recorder.failure() == Failure::Vanished) return;
    const std::uint64_t frameswritten = recorder.framesWritten();
    const devices::RecordingStats stats = recorder.stats();
    // The capture time of every frame in the file, in order: the times a SER trailer holds.
    std::vector<std::chrono::system_clock::time_point> times = recorder.frameTimes();
    // Cuts the list to the frames counted as written: 100 times with 98 frames keep the first 98.
    // Taking the smaller number also stops resize from padding a shorter list with made-up times.
    times.resize(std::min<std::size_t>(times.size(), frameswritten));
    std::optional<PassState> first;
    std::optional<std::chrono::steady_clock::time_point> stopped;
    {
        // The lock covers only the two copies, not the building and writing of the record below.
        std::lock_guard lock(log->mutex);
        first = log->first;
        stopped = log->stopped;
    }
    // The settings are those kept with the recording's first pass; if none was kept, the present
    // ones stand in.
    formats::PictureRecord r = pictureRecord(
        first ? *first : passstate(), QFileInfo(log->path).fileName(), log->width, log->height);
    // Replaces the lamp state pictureRecord has just read from the widgets with the one held in
    // the recording's log.
    r.lamp = log->lamp;
    // The aids are a still's: each frame of a video has its own.
    r.histogram.reset();
    r.focus.reset();
    formats::VideoRecord v;
    v.format = log->raw ? QStringLiteral("ser") : QStringLiteral("avi");
    // A SER file's frames carry their own times; it has no rate of its own.
    if (log->raw) {
        v.nominalFps.reset();
        // Its frames are the camera's, made with none of the view's settings.
        r.view = formats::ViewRecord{};
    }
    if (!log->mode.isEmpty()) v.cameraMode = log->mode;
    v.timelapsePeriodS = log->timelapse;
    v.framesWritten = frameswritten;
    // Vanished has already returned above, so what remains besides a full disk is reported as a
    // failed write. Without a failure the field stays unset.
    if (recorder.failure() == Failure::DiskFull) {
        v.stoppedBy = QStringLiteral("disk full");
    } else if (recorder.failure() != Failure::None) {
        v.stoppedBy = QStringLiteral("write failed");
    }
    // Times become seconds since the first frame, which is therefore 0; a frame 40 ms later gives
    // 40000 microseconds and so 0.04. With no times the loop never runs, so times[0] is not
    // touched.
    for (const auto& t : times) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - times[0]);
        v.frameTimesS.push_back(static_cast<double>(us.count()) / 1e6);
    }
    if (!times.empty()) {
        v.firstFrameUtc = times.front();
        v.firstFrame = localtime(times.front());
        // Derived from the first frame plus the last offset, rounded to a millisecond, so that
        // both dates agree with the list of offsets: 0.04 s adds 40 ms.
        v.lastFrame = v.firstFrame->addMSecs(
            static_cast<qint64>(std::llround(v.frameTimesS.back() * 1000.0)));
    }
    v.framesDropped = stats.dropped;
    v.framesDroppedCamera = stats.droppedCamera;
    v.framesDroppedQueue = stats.droppedQueue;
    for (const devices::FrameDrop& d : stats.drops) {
        v.drops.push_back({d.before, d.utc, d.count,
                           d.cause == devices::DropCause::queue ? QStringLiteral("queue")
                                                                : QStringLiteral("camera")});
    }
    // Without a recorded stop the span runs up to now. Both ends are steady-clock times, so
    // setting the system clock cannot distort the rate.
    const double seconds = std::chrono::duration<double>(
                               stopped.value_or(std::chrono::steady_clock::now()) - log->started)
                               .count();
    if (seconds > 0 && stats.bytesWritten > 0) {
        // In MB of 10^6 bytes a second, rounded to a tenth: what the live counts showed.
        v.meanDiskRateMBPerS = std::round(stats.bytesWritten / seconds / 1e5) / 10.0;
    }
    r.video = v;
    writerecord(log->path, r);
}

// Completes the row that logsecondpoint hands over with the last saved number and file. The folder
// check comes first, so when it fails no append is tried; either failure gives the same message.
void camwin::logmeasurement(formats::MeasurementRow row) {
    row.lastNumber = lastsavednumber;
    row.lastFile = lastsavedfile;
    const QString folder = ui->lineEdit_filepath->text();
    if (!checksavefolder(1) ||
        !formats::appendMeasurement(folder + QDir::separator() + QStringLiteral("measurements.csv"),
                                    row)) {
        messageemitter->sendmessage(QStringLiteral("measurement not logged"));
    }
}
