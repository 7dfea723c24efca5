// Stills and video: the save folder, file names, the writer and the loop's write step.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camwin.h"
#include "devices/serrecorder.h"
#include "formats/fitsstill.h"
#include "formats/numbers.h"
#include "formats/ometiff.h"
#include "formats/outputnames.h"
#include "formats/tiffstill.h"
#include "formats/wholefile.h"
#include "ui_camcom_gui.h"

namespace {

// Seconds of the wall clock, with fractions.
double wallclock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The file's name as the system spells it, for the image and video libraries.
std::string systempath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The running number to save under and the one after it, when auto-numbering is on. Without
// a whole number there the save ends silently.
struct Numbering {
    std::optional<std::string> typed;
    std::optional<std::string> next;
    bool valid = true;
};

// With auto-numbering on no file is replaced: a number under which a still, a video or a
// record of this stem is there already is passed over, and the field shows the one taken.
Numbering numbering(Ui_camcom_mainwin& ui, std::optional<double> timelapse) {
    Numbering n;
    if (!ui.checkBox_autoaddimgnumber->isChecked()) return n;
    const std::string typed = ui.lineEdit_imgnumber->text().toStdString();
    const QString folder = ui.lineEdit_filepath->text() + QDir::separator();
    const auto taken = [&folder](const std::string& name) {
        const QFileInfo file(folder + QString::fromStdString(name));
        return file.exists() || file.isSymLink();
    };
    n.typed = formats::freeImageNumber(
        ui.lineEdit_filename->text().toStdString(), typed,
        formats::pictureEndings(ui.lineEdit_imgformat->text().toStdString(), timelapse), taken);
    if (!n.typed) {
        n.valid = false;
        return n;
    }
    if (*n.typed != typed) ui.lineEdit_imgnumber->setText(QString::fromStdString(*n.typed));
    n.next = formats::nextImageNumber(*n.typed);
    return n;
}

void advance(Ui_camcom_mainwin& ui, const Numbering& n) {
    if (n.next) ui.lineEdit_imgnumber->setText(QString::fromStdString(*n.next));
}

QString joined(const Ui_camcom_mainwin& ui, const std::string& name) {
    return ui.lineEdit_filepath->text() + QDir::separator() + QString::fromStdString(name);
}

// The science formats, chosen by the whole extension typed ("ome.tif" is not "tif").
bool sciencestill(const QString& extension) {
    return formats::isFitsExtension(extension) || formats::isOmeTiffExtension(extension);
}

// The still's file as bytes: FITS and OME-TIFF carry what the record says in their own
// headers; a TIFF with a scale carries it in the form ImageJ reads; every other still is what
// OpenCV's writer for the extension makes, as it always was.
std::optional<QByteArray> encodestill(const cv::Mat& frame, const QString& extension,
                                      const QString& suffix, const formats::PictureRecord& record) {
    if (sciencestill(extension)) {
        if (frame.depth() != CV_8U) return std::nullopt;
        const formats::StillPixels pixels{frame.cols, frame.rows, frame.channels(), frame.step[0],
                                          frame.data};
        return formats::isFitsExtension(extension) ? formats::encodeFits(pixels, record)
                                                   : formats::encodeOmeTiff(pixels, record);
    }
    const formats::ScaleRecord& scale = record.scale;
    const QString ext = suffix.toLower();
    std::optional<formats::TiffScale> tiffscale;
    if (scale.micrometresPerPixel) {
        tiffscale = formats::TiffScale{1.0 / *scale.micrometresPerPixel, "micron"};
    } else if (scale.arcsecondsPerPixel) {
        // ImageJ has no angular unit of its own; it shows whatever the description names.
        tiffscale = formats::TiffScale{1.0 / *scale.arcsecondsPerPixel, "arcsec"};
    }
    if ((ext == QLatin1String("tif") || ext == QLatin1String("tiff")) && tiffscale &&
        frame.depth() == CV_8U && (frame.channels() == 1 || frame.channels() == 3)) {
        return formats::encodeTiff(
            {frame.cols, frame.rows, frame.channels(), frame.step[0], frame.data}, tiffscale);
    }
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode("." + suffix.toStdString(), frame, bytes)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace

bool camwin::checksavefolder(int mode) {
    if (mode == 0) {
        const QString path =
            ui->lineEdit_filepath->text() + QDir::separator() + QStringLiteral("savedata");
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
            statusmessage(QStringLiteral("cannot create save folder"));
        }
        ui->lineEdit_filepath->setText(path);
        return QFileInfo(path).isDir();
    }
    const QString path = ui->lineEdit_filepath->text();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void camwin::browsefiles() {
    // A cancelled dialog gives an empty text, which the field takes all the same.
    ui->lineEdit_filepath->setText(QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
        this, QStringLiteral("Open file"), QString(), QFileDialog::ShowDirsOnly)));
}

void camwin::clicksaveimg() {
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }
    std::shared_ptr<const cv::Mat> frame;
    std::shared_ptr<const PassState> state;
    {
        std::lock_guard lock(framemutex);
        frame = framesave;
        state = framesavestate;
    }
    if (!checksavefolder(1)) {
        statusmessage(QStringLiteral("save settings error!"));
        return;
    }
    std::optional<double> timelapse;
    if (ui->checkBox_timelapse->isChecked()) timelapse = TLperiode.load();
    const Numbering number = numbering(*ui, timelapse);
    if (!number.valid) return;
    const QString path = joined(
        *ui, formats::stillFileName(ui->lineEdit_filename->text().toStdString(), number.typed,
                                    ui->lineEdit_imgformat->text().toStdString()));

    // The number moves on only when the still is on disk, whole, so a failed save can be
    // repeated under the same name.
    const QString extension = ui->lineEdit_imgformat->text();
    if (!sciencestill(extension) && !cv::haveImageWriter(systempath(path))) {
        statusmessage(QStringLiteral("unknown image format"));
        return;
    }
    // The frame's own pass says how it was made; a frame from before any pass (the start-up
    // picture) counts as made now.
    const PassState made = state ? *state : passstate();
    const QFileInfo info(path);
    formats::PictureRecord record = pictureRecord(made, info.fileName(), frame->cols, frame->rows);
    record.taken = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(made.wall.time_since_epoch())
            .count());
    // Written beside and renamed only when whole: some image writers report success on a full
    // disk and leave an empty file.
    const std::optional<QByteArray> bytes = encodestill(*frame, extension, info.suffix(), record);
    if (!bytes || !formats::writeWholeFile(path, *bytes)) {
        statusmessage(QStringLiteral("cannot write image"));
        return;
    }
    advance(*ui, number);
    lastsavednumber = number.typed ? QString::fromStdString(*number.typed) : QString();
    lastsavedfile = info.fileName();
    messageemitter->sendmessage(QStringLiteral("image saved"));
    writerecord(path, record);
}

void camwin::recordvid() {
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }

    if (vidrec) {
        std::shared_ptr<RecordingLog> stopping;
        {
            std::lock_guard lock(videomutex);
            vidrec = false;
            stopping = recordinglog;
        }
        if (stopping) {
            std::lock_guard lock(stopping->mutex);
            stopping->stopped = std::chrono::steady_clock::now();
        }
        // A SER file gets nothing more from the capture thread from here on.
        detachrawrecording();
        // The loop reads vidrec once per pass; a frame it handed over meanwhile is still
        // written, since the recorder drains its queue before it finishes the file.
        QThread::msleep(250);
        messageemitter->sendmessage(QStringLiteral("stopped recording"));
        std::shared_ptr<devices::Recorder> recorder;
        std::shared_ptr<RecordingLog> log;
        {
            std::lock_guard lock(videomutex);
            recorder = std::move(videoout);
            log = std::move(recordinglog);
            rawrec = false;
        }
        if (recorder) {
            recorder->stop();
            if (log) recordvideo(log, *recorder);
        }
        ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
        showrecordingcounts();
        QThread::msleep(150);
        return;
    }

    if (!checksavefolder(1)) {
        statusmessage(QStringLiteral("settings error"));
        return;
    }
    const bool raw = videoformat && videoformat->currentText() == QStringLiteral("ser");
    std::optional<double> timelapse;
    if (ui->checkBox_timelapse->isChecked()) timelapse = TLperiode.load();
    const Numbering number = numbering(*ui, timelapse);
    if (!number.valid) return;
    const QString path =
        joined(*ui, formats::videoFileName(ui->lineEdit_filename->text().toStdString(),
                                           number.typed, timelapse, raw ? "ser" : "avi"));
    devices::RecordingSpec spec;
    spec.path = systempath(path);
    {
        std::lock_guard lock(geometrymutex);
        spec.size = cv::Size(resolution[0], resolution[1]);
        // A SER file holds the camera's frames as they come: their size and type as the loop
        // last took them.
        if (raw && rawtype >= 0) {
            spec.size = rawsize;
            spec.type = rawtype;
        } else if (raw) {
            spec.type = -1;  // none taken yet: from the camera's mode, below
        }
    }
    CameraFacts facts;
    {
        std::lock_guard lock(camfactsmutex);
        facts = camfacts;
    }
    if (raw && spec.type < 0) {
        // No frame yet in this mode: its size, and the type its pixel format gives.
        if (facts.mode.width > 0 && facts.mode.height > 0) {
            spec.size = cv::Size(facts.mode.width, facts.mode.height);
        }
        spec.type = facts.mode.fourcc == devices::fourccOf('G', 'R', 'E', 'Y')   ? CV_8UC1
                    : facts.mode.fourcc == devices::fourccOf('Y', '1', '6', ' ') ? CV_16UC1
                                                                                 : CV_8UC3;
    }
    spec.instrument = facts.name.toStdString();
    if (telmode && telID > 0 && telID < telnames.size()) {
        spec.telescope = telnames[telID].toStdString();
    }

    // Opened before anything says a recording runs, so that a file that cannot be made (or a
    // disk too full for its start) is reported instead of a recording that writes nothing.
    std::shared_ptr<devices::Recorder> recorder;
    if (raw) {
        recorder = std::make_shared<devices::SerRecorder>(serqueuebytes.load());
    } else {
        recorder = std::make_shared<devices::VideoRecorder>();
    }
    const std::weak_ptr<devices::Recorder> running = recorder;
    const auto failed = [this, running](devices::Recorder::Failure why) {
        ingui([this, running, why] { recordingfailed(running, why); });
    };
    if (!recorder->open(spec, failed)) {
        statusmessage(recorder->failure() == devices::Recorder::Failure::DiskFull
                          ? QStringLiteral("disk full: cannot open video")
                          : QStringLiteral("cannot open video"));
        return;
    }
    advance(*ui, number);
    lastsavednumber = number.typed ? QString::fromStdString(*number.typed) : QString();
    lastsavedfile = QFileInfo(path).fileName();
    auto log = std::make_shared<RecordingLog>();
    log->path = path;
    log->width = spec.size.width;
    log->height = spec.size.height;
    log->timelapse = timelapse;
    log->lamp = lampnow();
    log->raw = raw;
    log->mode = QString::fromStdString(facts.mode.description());
    log->started = std::chrono::steady_clock::now();
    // The camera's frames are made with nothing of the view: the settings at the start stand
    // for all of them.
    if (raw) log->first = passstate();
    messageemitter->sendmessage(QStringLiteral("start recording"));
    ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 1));
    {
        // The writer is in place before the loop can see vidrec set.
        std::lock_guard lock(videomutex);
        videoout = recorder;
        recordinglog = std::move(log);
        rawrec = raw;
        vidrec = true;
    }
    if (raw) {
        // Every frame from the next on, or one per period for a time-lapse.
        std::lock_guard lock(cammutex);
        if (capture) capture->setRecorder(recorder, timelapse ? *timelapse : 0.0);
    }
    showrecordingcounts();
}

void camwin::recordingfailed(const std::weak_ptr<devices::Recorder>& failed,
                             devices::Recorder::Failure why) {
    using Failure = devices::Recorder::Failure;
    switch (why) {
        case Failure::DiskFull:
            statusmessage(QStringLiteral("disk full: recording stopped"));
            break;
        case Failure::Vanished:
            statusmessage(QStringLiteral("save folder or video deleted: nothing saved"));
            break;
        default:
            statusmessage(QStringLiteral("cannot write video: recording stopped"));
            break;
    }
    std::shared_ptr<devices::Recorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        // A recording stopped meanwhile (its file is finished all the same) needs no more.
        if (!videoout || videoout != failed.lock()) return;
        vidrec = false;
        rawrec = false;
        recorder = std::move(videoout);
        log = std::move(recordinglog);
    }
    if (log) {
        std::lock_guard lock(log->mutex);
        log->stopped = std::chrono::steady_clock::now();
    }
    detachrawrecording();
    // The writer has finished the file and let its reserve go already; this only collects
    // its thread.
    recorder->stop();
    ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
    showrecordingcounts();
    // What the file holds is recorded as for any video, with why it ended.
    if (log) recordvideo(log, *recorder);
}

void camwin::checkTperiod() {
    const auto period = formats::readReal(ui->lineEdit_Ttimelaps->text().toStdString());
    if (period) {
        TLperiode = *period;
    } else {
        statusmessage(QStringLiteral("invalid value"));
    }
}

void camwin::writestep(const std::shared_ptr<const cv::Mat>& frame,
                       std::shared_ptr<const PassState> state) {
    // A SER recording takes the camera's frames from the capture thread, not the view's.
    if (!vidrec || rawrec) return;
    // The check box counts on every pass; the file name keeps the state at the start.
    if (!widgets().timelapse) {
        writeframe(frame, state);
        return;
    }
    // Never holds for an infinite or not-a-number period; always for one of 0 or below.
    if (wallclock() - vidtime1 > TLperiode) {
        writeframe(frame, state);
        vidtime1 = wallclock();
    }
}

// The frame goes with its capture time; the recorder keeps the times of the frames it holds.
void camwin::writeframe(const std::shared_ptr<const cv::Mat>& frame,
                        const std::shared_ptr<const PassState>& state) {
    std::shared_ptr<devices::Recorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        recorder = videoout;
        log = recordinglog;
    }
    if (!recorder) return;
    const PassState s = state ? *state : passstate();
    if (log) {
        std::lock_guard lock(log->mutex);
        if (!log->first) log->first = s;
    }
    devices::FrameStamp stamp;
    stamp.utc = s.wall;
    stamp.steady = s.captured;
    if (!recorder->add(frame, stamp) && log) {
        std::lock_guard lock(log->mutex);
        if (recorder->framesWritten() == 0) log->first.reset();
    }
}

std::shared_ptr<const devices::Recorder> camwin::recorder() const {
    std::lock_guard lock(videomutex);
    return videoout;
}

void camwin::detachrawrecording() {
    std::lock_guard lock(cammutex);
    if (capture) capture->setRecorder(nullptr);
}

void camwin::finishrecording() {
    std::shared_ptr<devices::Recorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        vidrec = false;
        rawrec = false;
        recorder = std::move(videoout);
        log = std::move(recordinglog);
    }
    if (!recorder) return;
    if (log) {
        std::lock_guard lock(log->mutex);
        log->stopped = std::chrono::steady_clock::now();
    }
    detachrawrecording();
    recorder->stop();
    messageemitter->sendmessage(QStringLiteral("stopped recording"));
    // The record is written on the GUI thread, never on the capture loop's.
    runingui([this, log, recorder] {
        ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
        showrecordingcounts();
        if (log) recordvideo(log, *recorder);
    });
}
