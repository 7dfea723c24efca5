// SER recordings: the format's bytes, files that the field's readers (Siril, ffprobe) take
// whole, the capture times in the trailer, drops counted where they fell (a full queue, a frame
// the camera skipped), a full disk, and the capture thread feeding every frame while the loop
// takes few.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/videoio.hpp>

#include "devices/capturethread.h"
#include "devices/serrecorder.h"
#include "devices/simulatedcamera.h"
#include "formats/serfile.h"
#include "serbytes.h"
#include "smalldisk.h"
#include "waitlimit.h"

using devices::FrameStamp;
using devices::RecordingSpec;
using devices::SerRecorder;
using Failure = devices::Recorder::Failure;
using FramePtr = std::shared_ptr<const cv::Mat>;
using WallTime = std::chrono::system_clock::time_point;
using namespace std::chrono_literals;

namespace {

std::int64_t ticks(WallTime t) { return formats::serTicks(t); }

// Frames that differ from one another: a level that rises with the index, noise over it,
// and in colour a different level in each channel.
FramePtr testFrame(int type, cv::Size size, int index) {
    cv::Mat frame(size, type);
    const bool deep = CV_MAT_DEPTH(type) == CV_16U;
    cv::RNG(index).fill(frame, cv::RNG::UNIFORM, 0, deep ? 400 : 8);
    const double base = deep ? 1000.0 * (index + 1) : 10.0 * (index + 1);
    frame += CV_MAT_CN(type) == 3 ? cv::Scalar(base, base + 30, base + 60) : cv::Scalar(base);
    return std::make_shared<const cv::Mat>(frame);
}

FrameStamp stampAt(WallTime utc, std::uint64_t sequence = 0) {
    FrameStamp stamp;
    stamp.utc = utc;
    stamp.sequence = sequence;
    stamp.numbered = true;
    return stamp;
}

RecordingSpec specFor(const QString& path, cv::Size size, int type) {
    RecordingSpec spec;
    spec.path = QFile::encodeName(path).toStdString();
    spec.size = size;
    spec.type = type;
    spec.instrument = "Orvantis simulated camera";
    spec.telescope = "Newton 200/1000";
    spec.observer = "Observer";
    return spec;
}

// Runs a peer program to its end; its standard output and error, empty when it failed.
QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
            const QString& folder = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) {
        // Siril keeps its settings under the user's folder: a folder of the test's own instead.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder + "/config");
        env.insert("HOME", folder);
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    if (!process.waitForStarted(waitlimit)) return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(waitlimit) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return QString::fromUtf8(process.readAll());
}

QJsonObject probe(const QString& path) {
    const QString out =
        run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,pix_fmt,nb_read_frames", "-of", "json", path});
    const auto streams = QJsonDocument::fromJson(out.toUtf8()).object().value("streams").toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

// Siril's per-frame statistics file: the mean of each frame's first channel (red for colour).
QList<double> sirilMeans(const QString& csv) {
    QFile file(csv);
    QList<double> means;
    if (!file.open(QIODevice::ReadOnly)) return means;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const auto fields = line.split('\t');
        if (fields.size() > 3 && fields[1].trimmed() == "0") means << fields[2].toDouble();
    }
    return means;
}

struct Recorded {
    QString path;
    int type;
    std::vector<FramePtr> frames;
    std::vector<WallTime> times;
};

// Records `count` frames 10 ms apart into `path`.
Recorded record(const QString& path, int type, int count, cv::Size size = cv::Size(64, 48)) {
    Recorded r{path, type, {}, {}};
    SerRecorder recorder;
    if (!recorder.open(specFor(path, size, type), {})) return r;
    const WallTime start = std::chrono::system_clock::now();
    for (int i = 0; i < count; ++i) {
        r.frames.push_back(testFrame(type, size, i));
        r.times.push_back(start + i * 10ms + std::chrono::microseconds(i * 7));
        if (!recorder.add(r.frames.back(), stampAt(r.times.back(), i))) return {};
    }
    recorder.stop();
    return r;
}

// A simulated camera of 160 x 120 at `fps` behind a capture thread, recording into `path`.
struct CameraRig {
    explicit CameraRig(double fps) {
        camera.set(cv::CAP_PROP_FRAME_WIDTH, 160);
        camera.set(cv::CAP_PROP_FRAME_HEIGHT, 120);
        camera.set(cv::CAP_PROP_FPS, fps);
    }
    ~CameraRig() {
        capture.stop();
        camera.release();
    }
    bool start(const QString& path) {
        if (!camera.open(0)) return false;
        RecordingSpec spec = specFor(path, cv::Size(160, 120), CV_8UC3);
        if (!recorder->open(spec, {})) return false;
        capture.setRecorder(recorder);
        capture.start();
        return true;
    }
    bool writtenAtLeast(std::uint64_t n) {
        return QTest::qWaitFor([&] { return recorder->framesWritten() >= n; }, waitlimit);
    }
    void finish() {
        capture.setRecorder(nullptr);
        recorder->stop();
    }
    std::shared_ptr<devices::SimulatedCameraControl> control =
        std::make_shared<devices::SimulatedCameraControl>();
    devices::SimulatedCamera camera{control};
    devices::CaptureThread capture{camera};
    std::shared_ptr<SerRecorder> recorder = std::make_shared<SerRecorder>();
};

}  // namespace

class TestSerRecorder : public QObject {
    Q_OBJECT

private slots:
    void headerTicksAndTextsAreAsTheFormatSays();
    void realReadersTakeTheRecordingsWhole();
    void trailerHoldsTheCaptureTimesAndTheHeaderTheFirstFramesDates();
    void headerCountFollowsTheRecordingWhileItRuns();
    void fullDiskEndsWithAFileWhoseCountMatchesItsFramesAndTrailer_data();
    void fullDiskEndsWithAFileWhoseCountMatchesItsFramesAndTrailer();
    void refusesToStartOnAFullDisk();
    void aDeletedFolderStopsTheRecordingWithoutAnotherFrame();
    void fullQueueDropsFramesWithoutWaitingAndCountsWhere();
    void frameOfAnotherSizeIsLeftOutAndCounted();
    void skippedCameraFrameCountsAsExactlyOneDrop();
    void captureThreadRecordsEveryFrameWhileTheLoopTakesFew();
};

void TestSerRecorder::headerTicksAndTextsAreAsTheFormatSays() {
    using namespace std::chrono;
    QCOMPARE(formats::serTicks(system_clock::time_point{}), std::int64_t{621355968000000000});
    const auto march = sys_days{year{2024} / 3 / 1} + 12h + microseconds(123456);
    QCOMPARE(formats::serTicks(march), std::int64_t{638448912001234560});
    QVERIFY(formats::fromSerTicks(formats::serTicks(march)) == march);

    formats::SerHeader header;
    header.colour = formats::SerColour::mono;
    header.width = 640;
    header.height = 480;
    header.depth = 16;
    header.frames = 1234;
    header.observer = "Ana";
    header.instrument = std::string(38, 'x') + "é";  // 40 bytes: fits whole
    header.telescope = std::string(39, 'y') + "é";   // 41 bytes: the é goes, not half of it
    header.utcTicks = 638448912001234560;
    header.localTicks = header.utcTicks + 36000000000;
    const auto bytes = formats::encodeSerHeader(header);
    const SerBytes ser{QByteArray(reinterpret_cast<const char*>(bytes.data()), 178)};
    QCOMPARE(ser.all.left(14), QByteArray("LUCAM-RECORDER"));
    QCOMPARE(ser.at32(14), 0);
    QCOMPARE(ser.colour(), 0);
    QCOMPARE(ser.at32(22), 0);  // 16-bit samples little-endian, as the field reads 0
    QCOMPARE(ser.width(), 640);
    QCOMPARE(ser.height(), 480);
    QCOMPARE(ser.depth(), 16);
    QCOMPARE(ser.frames(), 1234);
    QCOMPARE(ser.text(42), QByteArray("Ana"));
    QCOMPARE(ser.text(82), QByteArray::fromStdString(header.instrument));
    QCOMPARE(ser.text(122), QByteArray(39, 'y'));
    QCOMPARE(ser.at64(162), header.localTicks);
    QCOMPARE(ser.at64(170), header.utcTicks);

    const auto back = formats::decodeSerHeader(bytes.data(), bytes.size());
    QVERIFY(back);
    header.telescope = std::string(39, 'y');
    QVERIFY(*back == header);
    QCOMPARE(back->frameBytes(), std::int64_t{640} * 480 * 2);
    QVERIFY(!formats::decodeSerHeader(bytes.data(), 177));
}

// One recording of each kind the program writes, read by Siril (frame count, timestamps in
// order, each frame's level) and by FFmpeg (size, pixel format, count, and the 8-bit frames'
// very bytes).
void TestSerRecorder::realReadersTakeTheRecordingsWhole() {
    QTemporaryDir dir;
    constexpr int count = 12;
    const std::vector<Recorded> files{record(dir.filePath("colour.ser"), CV_8UC3, count),
                                      record(dir.filePath("mono.ser"), CV_8UC1, count),
                                      record(dir.filePath("deep.ser"), CV_16UC1, count)};
    for (const Recorded& r : files) {
        QCOMPARE(int(r.frames.size()), count);
        const SerBytes ser = readSer(r.path);
        QVERIFY(ser.whole());
        QCOMPARE(ser.frames(), count);
        QCOMPARE(ser.colour(), CV_MAT_CN(r.type) == 3 ? 101 : 0);  // BGR as OpenCV holds it
        QCOMPARE(ser.depth(), CV_MAT_DEPTH(r.type) == CV_16U ? 16 : 8);
        QCOMPARE(ser.text(82), QByteArray("Orvantis simulated camera"));
        QCOMPARE(ser.text(122), QByteArray("Newton 200/1000"));
        for (int i = 0; i < count; ++i) QCOMPARE(ser.frame(i), bytesOf(*r.frames[i]));
    }

    // Siril, once for all three.
    QByteArray script = "requires 1.0.0\n";
    for (const char* name : {"colour", "mono", "deep"}) {
        script += QByteArray("seqstat ") + name + " " + QFile::encodeName(dir.filePath(name)) +
                  ".csv basic\n";
    }
    const QString log = run("siril-cli", {"-d", dir.path(), "-s", "-"}, script, dir.path());
    QVERIFY2(log.contains("Script execution finished successfully"), qPrintable(log));
    for (const Recorded& r : files) {
        const QString name = QFileInfo(r.path).fileName();
        const QString part = log.section("for file '" + name + "'", 1).section("======", 0, 0);
        QVERIFY2(part.contains(QString("frame count: %1").arg(count)), qPrintable(log));
        QVERIFY2(part.contains("Timestamps in the SER file are correctly ordered"),
                 qPrintable(part));
        QVERIFY2(part.contains(CV_MAT_DEPTH(r.type) == CV_16U ? "(16 bits)" : "(8 bits)"),
                 qPrintable(part));
        // Siril's means are shares of 65535; the first channel is red, the file's third.
        const QList<double> means = sirilMeans(QFileInfo(r.path).path() + "/" +
                                               QFileInfo(r.path).completeBaseName() + ".csv");
        QCOMPARE(means.size(), count);
        for (int i = 0; i < count; ++i) {
            const double ours = cv::mean(*r.frames[i])[CV_MAT_CN(r.type) == 3 ? 2 : 0];
            QVERIFY2(
                std::abs(means[i] * 65535 - ours) < 0.5,
                qPrintable(QString("%1: %2 against %3").arg(name).arg(means[i] * 65535).arg(ours)));
        }
    }

    // FFmpeg: each file's stream, then the 8-bit frames decoded to their bytes.
    const QStringList formatsSeen{"bgr24", "gray", "gray16be"};
    for (std::size_t f = 0; f < files.size(); ++f) {
        const QJsonObject stream = probe(files[f].path);
        QCOMPARE(stream.value("width").toInt(), 64);
        QCOMPARE(stream.value("height").toInt(), 48);
        QCOMPARE(stream.value("nb_read_frames").toString().toInt(), count);
        // FFmpeg reads the byte-order field as the format's text has it (0: big-endian), so
        // its 16-bit samples come out swapped: the size and count hold, the values do not.
        QCOMPARE(stream.value("pix_fmt").toString(), formatsSeen[int(f)]);
    }
    const QString raw = dir.filePath("colour.raw");
    run("ffmpeg", {"-v", "error", "-i", files[0].path, "-i", files[1].path, "-map", "0:v", "-f",
                   "rawvideo", raw, "-map", "1:v", "-f", "rawvideo", dir.filePath("mono.raw")});
    for (const auto& [file, recorded] :
         {std::pair{raw, &files[0]}, std::pair{dir.filePath("mono.raw"), &files[1]}}) {
        QFile decoded(file);
        QVERIFY2(decoded.open(QIODevice::ReadOnly), qPrintable(file));
        QByteArray expected;
        for (const FramePtr& frame : recorded->frames) expected += bytesOf(*frame);
        QVERIFY(decoded.readAll() == expected);
    }
}

void TestSerRecorder::trailerHoldsTheCaptureTimesAndTheHeaderTheFirstFramesDates() {
    QTemporaryDir dir;
    const QString path = dir.filePath("times.ser");
    std::vector<WallTime> times;
    std::vector<WallTime> kept;
    {
        SerRecorder recorder;
        QVERIFY(recorder.open(specFor(path, cv::Size(32, 24), CV_8UC3), {}));
        // Irregular spacing, as a camera with a long exposure or a lost frame gives.
        WallTime t = std::chrono::system_clock::now();
        for (int i = 0; i < 20; ++i) {
            t += std::chrono::microseconds(1000 + 977 * (i % 5));
            times.push_back(t);
            QVERIFY(recorder.add(testFrame(CV_8UC3, cv::Size(32, 24), i), stampAt(t, i)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.framesWritten(), std::uint64_t{20}, waitlimit);
        kept = recorder.frameTimes();
        // Gone without a stop, as at an exit: the file is finished all the same.
    }
    QVERIFY(kept == times);
    const SerBytes ser = readSer(path);
    QVERIFY(ser.whole());
    QCOMPARE(ser.frames(), 20);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(ser.trailer(i), ticks(times[i]));
        if (i > 0) QVERIFY(ser.trailer(i) > ser.trailer(i - 1));
    }
    QCOMPARE(ser.at64(170), ticks(times[0]));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(times[0].time_since_epoch());
    const qint64 offset = QDateTime::fromMSecsSinceEpoch(ms.count()).offsetFromUtc();
    QCOMPARE(ser.at64(162), ticks(times[0]) + offset * 10000000);
}

// A program that dies mid-recording leaves a file whose header counts what is in it up to a
// second or so before.
void TestSerRecorder::headerCountFollowsTheRecordingWhileItRuns() {
    QTemporaryDir dir;
    const QString path = dir.filePath("growing.ser");
    SerRecorder recorder;
    QVERIFY(recorder.open(specFor(path, cv::Size(32, 24), CV_8UC1), {}));
    const WallTime start = std::chrono::system_clock::now();
    for (int i = 0; i < 5; ++i) {
        QVERIFY(recorder.add(testFrame(CV_8UC1, cv::Size(32, 24), i), stampAt(start + i * 1ms)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(readSer(path).frames(), 5, waitlimit);
    QVERIFY(recorder.isOpened());
    recorder.stop();
    QVERIFY(readSer(path).whole());
}

void TestSerRecorder::fullDiskEndsWithAFileWhoseCountMatchesItsFramesAndTrailer_data() {
    QTest::addColumn<bool>("filledByAnother");
    QTest::newRow("its own frames fill the disk") << false;
    QTest::newRow("another file fills it meanwhile") << true;
}

void TestSerRecorder::fullDiskEndsWithAFileWhoseCountMatchesItsFramesAndTrailer() {
    QFETCH(bool, filledByAnother);
    SmallDisk disk(1024);
    REQUIRE_SMALL_DISK(disk);
    const QString path = disk.path("full.ser");
    std::atomic<int> told{0};
    std::atomic<Failure> heard{Failure::None};
    SerRecorder recorder;
    QVERIFY(recorder.open(specFor(path, cv::Size(64, 48), CV_8UC3), [&](Failure why) {
        heard = why;
        ++told;
    }));
    std::vector<WallTime> times;
    const WallTime start = std::chrono::system_clock::now();
    const auto add = [&](int i) {
        times.push_back(start + i * 5ms);
        return recorder.add(testFrame(CV_8UC3, cv::Size(64, 48), i), stampAt(times.back(), i));
    };
    int i = 0;
    if (filledByAnother) {
        for (; i < 10; ++i) QVERIFY(add(i));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.framesWritten(), std::uint64_t{10}, waitlimit);
        QVERIFY(fillDisk(disk, "other"));
    }
    // 9 kB a frame: a megabyte is full long before the last one.
    for (; i < 1000 && told == 0; ++i) add(i);
    QTRY_COMPARE_WITH_TIMEOUT(told.load(), 1, waitlimit);
    QVERIFY(!add(i));  // nothing is taken any more
    recorder.stop();
    QCOMPARE(told.load(), 1);
    QCOMPARE(heard.load(), Failure::DiskFull);
    QCOMPARE(recorder.failure(), Failure::DiskFull);

    const int written = int(recorder.framesWritten());
    QVERIFY(written >= (filledByAnother ? 10 : 1));
    QVERIFY(written < 1000);
    const SerBytes ser = readSer(path);
    QCOMPARE(ser.frames(), written);
    QVERIFY2(ser.whole(), qPrintable(QString::number(ser.all.size())));
    for (int f = 0; f < written; ++f) {
        QCOMPARE(ser.trailer(f), ticks(times[f]));
        QCOMPARE(ser.frame(f), bytesOf(*testFrame(CV_8UC3, cv::Size(64, 48), f)));
    }
    // The room kept for the ending is given back.
    QCOMPARE(disk.files(),
             filledByAnother ? QStringList({"full.ser", "other"}) : QStringList({"full.ser"}));
}

void TestSerRecorder::refusesToStartOnAFullDisk() {
    SmallDisk disk(512);
    REQUIRE_SMALL_DISK(disk);
    QVERIFY(fillDisk(disk, "filler"));
    SerRecorder recorder;
    QVERIFY(!recorder.open(specFor(disk.path("none.ser"), cv::Size(640, 480), CV_8UC3), {}));
    QCOMPARE(recorder.failure(), Failure::DiskFull);
    QVERIFY(!recorder.add(testFrame(CV_8UC3, cv::Size(640, 480), 0), stampAt({})));
    QCOMPARE(disk.files(), QStringList{"filler"});  // no empty file left behind
}

// A folder deleted under a running recording is noticed with no frame coming: writes into the
// unlinked file would go on succeeding. The recording stops and says why, and nothing is made
// anew where the folder was.
void TestSerRecorder::aDeletedFolderStopsTheRecordingWithoutAnotherFrame() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("savedata");
    QVERIFY(QDir().mkpath(folder));
    std::atomic<int> told{0};
    std::atomic<Failure> heard{Failure::None};
    SerRecorder recorder;
    const cv::Size size(160, 120);
    QVERIFY(
        recorder.open(specFor(QDir(folder).filePath("data1.ser"), size, CV_8UC3), [&](Failure why) {
            heard = why;
            ++told;
        }));
    const WallTime start = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i)
        QVERIFY(recorder.add(testFrame(CV_8UC3, size, i), stampAt(start + i * 10ms, i)));
    QTRY_COMPARE_WITH_TIMEOUT(int(recorder.framesWritten()), 3, waitlimit);
    QVERIFY(QDir(folder).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(told.load(), 1, waitlimit);
    QCOMPARE(heard.load(), Failure::Vanished);
    QVERIFY(!recorder.add(testFrame(CV_8UC3, size, 3), stampAt(start + 30ms, 3)));
    recorder.stop();
    QCOMPARE(recorder.failure(), Failure::Vanished);
    QVERIFY(!QFileInfo::exists(folder));
}

// Frames handed over faster than the disk takes them: those that find the queue full are
// dropped on the spot and counted where they fell; the others are all in the file, in order.
void TestSerRecorder::fullQueueDropsFramesWithoutWaitingAndCountsWhere() {
    QTemporaryDir dir;
    const QString path = dir.filePath("queue.ser");
    const cv::Size size(1920, 1080);
    SerRecorder recorder(std::int64_t{size.area()} * 3);  // room for one frame
    QCOMPARE(recorder.queueBytes(), std::int64_t{size.area()} * 3);
    QVERIFY(recorder.open(specFor(path, size, CV_8UC3), {}));
    const FramePtr frame = testFrame(CV_8UC3, size, 0);
    const WallTime start = std::chrono::system_clock::now();
    std::vector<WallTime> accepted;
    constexpr int handed = 40;
    for (int i = 0; i < handed; ++i) {
        const WallTime t = start + i * 33ms;
        if (recorder.add(frame, stampAt(t, i))) accepted.push_back(t);
    }
    const devices::RecordingStats live = recorder.stats();
    recorder.stop();
    const devices::RecordingStats stats = recorder.stats();

    const auto dropped = static_cast<std::uint64_t>(handed) - accepted.size();
    QVERIFY2(dropped > 0, "the queue never filled");
    QCOMPARE(stats.dropped, dropped);
    QCOMPARE(stats.droppedQueue, dropped);
    QCOMPARE(stats.droppedCamera, std::uint64_t{0});
    QVERIFY(live.queued >= 1 && live.queuedBytes <= recorder.queueBytes());
    // Each run of drops sits between the frames it fell between.
    std::uint64_t listed = 0;
    for (const devices::FrameDrop& drop : stats.drops) {
        QCOMPARE(drop.cause, devices::DropCause::queue);
        QVERIFY(drop.before >= 1 && drop.before <= accepted.size());
        QVERIFY(drop.utc > accepted[drop.before - 1]);
        if (drop.before < accepted.size()) QVERIFY(drop.utc < accepted[drop.before]);
        listed += drop.count;
    }
    QCOMPARE(listed, dropped);
    QCOMPARE(recorder.framesWritten(), std::uint64_t(accepted.size()));
    const SerBytes ser = readSer(path);
    QVERIFY(ser.whole());
    QCOMPARE(ser.frames(), int(accepted.size()));
    for (int f = 0; f < ser.frames(); ++f) QCOMPARE(ser.trailer(f), ticks(accepted[f]));
    QVERIFY(stats.bytesWritten == ser.all.size() - 8 * qint64(accepted.size()));
}

void TestSerRecorder::frameOfAnotherSizeIsLeftOutAndCounted() {
    QTemporaryDir dir;
    const QString path = dir.filePath("sizes.ser");
    SerRecorder recorder;
    QVERIFY(recorder.open(specFor(path, cv::Size(32, 24), CV_8UC3), {}));
    const WallTime t = std::chrono::system_clock::now();
    QVERIFY(recorder.add(testFrame(CV_8UC3, cv::Size(32, 24), 0), stampAt(t)));
    QVERIFY(!recorder.add(testFrame(CV_8UC3, cv::Size(64, 48), 1), stampAt(t + 1ms)));
    QVERIFY(!recorder.add(testFrame(CV_8UC1, cv::Size(32, 24), 2), stampAt(t + 2ms)));
    QVERIFY(recorder.add(testFrame(CV_8UC3, cv::Size(32, 24), 3), stampAt(t + 3ms)));
    recorder.stop();
    const auto stats = recorder.stats();
    QCOMPARE(stats.dropped, std::uint64_t{2});
    QCOMPARE(stats.drops.size(), std::size_t{1});
    QCOMPARE(stats.drops[0].before, std::uint64_t{1});
    QCOMPARE(stats.drops[0].count, 2u);
    const SerBytes ser = readSer(path);
    QVERIFY(ser.whole());
    QCOMPARE(ser.frames(), 2);
}

// The simulated camera skips one frame mid-recording: one frame dropped, where it fell, and a
// gap of two periods in the trailer's times at that place.
void TestSerRecorder::skippedCameraFrameCountsAsExactlyOneDrop() {
    QTemporaryDir dir;
    const QString path = dir.filePath("skip.ser");
    CameraRig rig(100);
    QVERIFY(rig.start(path));
    QVERIFY(rig.writtenAtLeast(10));
    rig.control->skipFrames(1);
    QVERIFY(rig.writtenAtLeast(rig.recorder->framesWritten() + 10));
    rig.finish();

    const auto stats = rig.recorder->stats();
    QCOMPARE(stats.dropped, std::uint64_t{1});
    QCOMPARE(stats.droppedCamera, std::uint64_t{1});
    QCOMPARE(stats.drops.size(), std::size_t{1});
    QCOMPARE(stats.drops[0].count, 1u);
    QCOMPARE(rig.capture.counts().lost, std::uint64_t{1});
    const SerBytes ser = readSer(path);
    QVERIFY(ser.whole());
    QCOMPARE(ser.frames(), int(rig.recorder->framesWritten()));
    const int at = int(stats.drops[0].before);
    QVERIFY(at >= 10 && at < ser.frames());
    // The camera stamps each frame when it was due: at least two periods lie around the gap.
    QVERIFY2(ser.trailer(at) - ser.trailer(at - 1) >= 2 * 100000 - 10,
             qPrintable(QString::number(ser.trailer(at) - ser.trailer(at - 1))));
    QVERIFY(formats::fromSerTicks(ser.trailer(at)) - stats.drops[0].utc < 1ms);
}

// The loop takes a frame now and then, long after the camera sent it; the file still gets
// every frame, each once, in order.
void TestSerRecorder::captureThreadRecordsEveryFrameWhileTheLoopTakesFew() {
    QTemporaryDir dir;
    const QString path = dir.filePath("every.ser");
    CameraRig rig(200);
    QVERIFY(rig.start(path));
    int took = 0;
    for (int k = 1; k <= 5; ++k) {
        QVERIFY(rig.writtenAtLeast(std::uint64_t(20 * k)));
        cv::Mat frame;
        if (rig.capture.takeNewest(frame, nullptr, std::chrono::milliseconds(waitlimit))) ++took;
    }
    rig.finish();
    const auto counts = rig.capture.counts();
    const auto stats = rig.recorder->stats();
    QCOMPARE(took, 5);
    QCOMPARE(stats.dropped, std::uint64_t{0});
    QCOMPARE(rig.recorder->framesWritten(), counts.recorded);
    QVERIFY(counts.skipped >= counts.recorded - 10);
    const SerBytes ser = readSer(path);
    QVERIFY(ser.whole());
    QCOMPARE(std::uint64_t(ser.frames()), counts.recorded);
    for (int f = 1; f < ser.frames(); ++f) QVERIFY(ser.trailer(f) > ser.trailer(f - 1));
}

QTEST_MAIN(TestSerRecorder)
#include "tst_serrecorder.moc"
