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
        {
            std::lock_guard lock(videomutex);
            vidrec = false;
        }
        // The loop reads vidrec once per pass; a frame it handed over meanwhile is still
        // written, since the recorder drains its queue before it finishes the file.
        QThread::msleep(250);
        messageemitter->sendmessage(QStringLiteral("stopped recording"));
        std::shared_ptr<devices::VideoRecorder> recorder;
        std::shared_ptr<RecordingLog> log;
        {
            std::lock_guard lock(videomutex);
            recorder = std::move(videoout);
            log = std::move(recordinglog);
        }
        if (recorder) {
            recorder->stop();
            if (log) recordvideo(log, *recorder);
        }
        ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
        QThread::msleep(150);
        return;
    }

    if (!checksavefolder(1)) {
        statusmessage(QStringLiteral("settings error"));
        return;
    }
    std::optional<double> timelapse;
    if (ui->checkBox_timelapse->isChecked()) timelapse = TLperiode.load();
    const Numbering number = numbering(*ui, timelapse);
    if (!number.valid) return;
    const QString path =
        joined(*ui, formats::videoFileName(ui->lineEdit_filename->text().toStdString(),
                                           number.typed, timelapse));
    const std::string file = systempath(path);
    cv::Size size;
    {
        std::lock_guard lock(geometrymutex);
        size = cv::Size(resolution[0], resolution[1]);
    }

    // Opened before anything says a recording runs, so that a file that cannot be made (or a
    // disk too full for its start) is reported instead of a recording that writes nothing.
    auto recorder = std::make_shared<devices::VideoRecorder>();
    const std::weak_ptr<devices::VideoRecorder> running = recorder;
    const auto failed = [this, running](devices::VideoRecorder::Failure why) {
        ingui([this, running, why] { recordingfailed(running, why); });
    };
    if (!recorder->open(file, 20.0, size, failed)) {
        statusmessage(recorder->failure() == devices::VideoRecorder::Failure::DiskFull
                          ? QStringLiteral("disk full: cannot open video")
                          : QStringLiteral("cannot open video"));
        return;
    }
    advance(*ui, number);
    lastsavednumber = number.typed ? QString::fromStdString(*number.typed) : QString();
    lastsavedfile = QFileInfo(path).fileName();
    auto log = std::make_shared<RecordingLog>();
    log->path = path;
    log->width = size.width;
    log->height = size.height;
    log->timelapse = timelapse;
    log->lamp = lampnow();
    messageemitter->sendmessage(QStringLiteral("start recording"));
    ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 1));
    // The writer is in place before the loop can see vidrec set.
    std::lock_guard lock(videomutex);
    videoout = std::move(recorder);
    recordinglog = std::move(log);
    vidrec = true;
}

void camwin::recordingfailed(const std::weak_ptr<devices::VideoRecorder>& failed,
                             devices::VideoRecorder::Failure why) {
    using Failure = devices::VideoRecorder::Failure;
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
    std::shared_ptr<devices::VideoRecorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        // A recording stopped meanwhile (its file is finished all the same) needs no more.
        if (!videoout || videoout != failed.lock()) return;
        vidrec = false;
        recorder = std::move(videoout);
        log = std::move(recordinglog);
    }
    // The writer has finished the file and let its reserve go already; this only collects
    // its thread.
    recorder->stop();
    ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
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
    if (!vidrec) return;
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

// The capture time goes in first, so that when the recording finishes every frame the writer
// took has its time; one the writer refused is taken off again.
void camwin::writeframe(const std::shared_ptr<const cv::Mat>& frame,
                        const std::shared_ptr<const PassState>& state) {
    std::shared_ptr<devices::VideoRecorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        recorder = videoout;
        log = recordinglog;
    }
    if (!recorder) return;
    if (log) {
        const PassState now = state ? PassState{} : passstate();
        const PassState& s = state ? *state : now;
        std::lock_guard lock(log->mutex);
        log->captured.push_back(s.captured);
        if (!log->first) log->first = s;
    }
    if (!recorder->push(frame) && log) {
        std::lock_guard lock(log->mutex);
        log->captured.pop_back();
        if (log->captured.empty()) log->first.reset();
    }
}

std::shared_ptr<const devices::VideoRecorder> camwin::recorder() const {
    std::lock_guard lock(videomutex);
    return videoout;
}

void camwin::finishrecording() {
    std::shared_ptr<devices::VideoRecorder> recorder;
    std::shared_ptr<RecordingLog> log;
    {
        std::lock_guard lock(videomutex);
        vidrec = false;
        recorder = std::move(videoout);
        log = std::move(recordinglog);
    }
    if (!recorder) return;
    recorder->stop();
    messageemitter->sendmessage(QStringLiteral("stopped recording"));
    // The record is written on the GUI thread, never on the capture loop's.
    runingui([this, log, recorder] {
        ui->pushButton_record->setStyleSheet(buttonstyleREC("record.png", "recordb.png", 0));
        if (log) recordvideo(log, *recorder);
    });
}
