// The video writer on its own: the file it makes beside OpenCV's writer, the frames it
// takes, and what it does when the disk fills up.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "devices/videorecorder.h"
#include "reference/testimages.h"
#include "smalldisk.h"
#include "waitlimit.h"

namespace {

using FramePtr = std::shared_ptr<const cv::Mat>;
using Failure = devices::VideoRecorder::Failure;

// What ffprobe finds in a video's first stream: nb_frames from the file's own counters,
// nb_read_frames by decoding every frame.
QMap<QString, QString> probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,codec_tag_string,r_frame_rate,width,height,"
                   "nb_frames,nb_read_frames",
                   "-of", "default=noprint_wrappers=1", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return {};
    QMap<QString, QString> fields;
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
        const auto at = line.indexOf('=');
        if (at > 0) fields[line.left(at)] = line.mid(at + 1).trimmed();
    }
    return fields;
}

std::vector<cv::Mat> readVideo(const QString& file) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(file.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    while (capture.read(frame)) frames.push_back(frame.clone());
    return frames;
}

// A short run of camera-like frames: one scene, fresh sensor noise in each.
std::vector<FramePtr> cameraFrames(int width, int height, int count) {
    const cv::Mat base = testimages::realisticFrame(width, height);
    cv::RNG rng(11);
    std::vector<FramePtr> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat noise(base.size(), CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 3);
        cv::Mat frame;
        cv::add(base, noise, frame, cv::noArray(), CV_8U);
        frames.push_back(std::make_shared<const cv::Mat>(frame));
    }
    return frames;
}

// Pure noise, which no encoder can shrink much: fills a disk quickly.
FramePtr noiseFrame(int width, int height, int seed) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return std::make_shared<const cv::Mat>(frame);
}

// Mean PSNR of decoded frames against their sources (cut to the decoded size).
double meanPsnr(const std::vector<cv::Mat>& decoded, const std::vector<FramePtr>& sources) {
    double sum = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const cv::Mat source = (*sources[i])(cv::Rect(0, 0, decoded[i].cols, decoded[i].rows));
        sum += cv::PSNR(decoded[i], source);
    }
    return decoded.empty() ? 0 : sum / double(decoded.size());
}

}  // namespace

class TestVideoWriter : public QObject {
    Q_OBJECT

private slots:
    void matchesOpenCVsWriterInFormatSizeAndQuality_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("640x360") << 640 << 360;
        QTest::newRow("odd 161x121") << 161 << 121;
        QTest::newRow("odd width 321x240") << 321 << 240;
    }
    void matchesOpenCVsWriterInFormatSizeAndQuality() {
        QFETCH(int, width);
        QFETCH(int, height);
        const auto frames = cameraFrames(width, height, 8);
        QTemporaryDir dir;
        const QString ours = dir.filePath("ours.avi");
        const QString theirs = dir.filePath("theirs.avi");
        {
            devices::VideoRecorder recorder;
            QVERIFY(recorder.open(ours.toStdString(), 20.0, cv::Size(width, height)));
            for (const auto& frame : frames) QVERIFY(recorder.push(frame));
            recorder.stop();
            QCOMPARE(recorder.framesWritten(), std::uint64_t(frames.size()));
            QCOMPARE(recorder.failure(), Failure::None);
        }
        {
            cv::VideoWriter writer(theirs.toStdString(), cv::CAP_FFMPEG,
                                   cv::VideoWriter::fourcc('X', 'V', 'I', 'D'), 20.0,
                                   cv::Size(width, height));
            QVERIFY(writer.isOpened());
            for (const auto& frame : frames) writer.write(*frame);
        }
        const auto a = probe(ours);
        const auto b = probe(theirs);
        QVERIFY2(!a.isEmpty(), "ffprobe cannot read our file");
        QCOMPARE(a.value("codec_name"), QString("mpeg4"));
        QCOMPARE(a.value("codec_tag_string"), QString("XVID"));
        QCOMPARE(a.value("r_frame_rate"), QString("20/1"));
        QCOMPARE(a.value("nb_read_frames").toInt(), int(frames.size()));
        QCOMPARE(a.value("nb_frames").toInt(), int(frames.size()));
        for (const char* field : {"codec_name", "codec_tag_string", "r_frame_rate", "width",
                                  "height", "nb_read_frames"}) {
            QCOMPARE(a.value(field), b.value(field));
        }
        const auto decodedOurs = readVideo(ours);
        const auto decodedTheirs = readVideo(theirs);
        QCOMPARE(decodedOurs.size(), frames.size());
        const double psnrOurs = meanPsnr(decodedOurs, frames);
        const double psnrTheirs = meanPsnr(decodedTheirs, frames);
        qInfo("PSNR of the decoded frames: ours %.3f dB, OpenCV's writer %.3f dB", psnrOurs,
              psnrTheirs);
        QVERIFY(psnrOurs >= psnrTheirs - 0.5);
    }

    void takesGrayFourChannelAndOtherSizedFramesAsColour() {
        const cv::Size size(320, 240);
        const cv::Mat scene = testimages::realisticFrame(size.width, size.height);
        cv::Mat gray, bgra, half;
        cv::cvtColor(scene, gray, cv::COLOR_BGR2GRAY);
        cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);
        cv::resize(scene, half, size / 2, 0, 0, cv::INTER_AREA);
        cv::Mat grayAsColour, halfScaled;
        cv::cvtColor(gray, grayAsColour, cv::COLOR_GRAY2BGR);
        cv::resize(half, halfScaled, size, 0, 0, cv::INTER_AREA);
        const std::vector<FramePtr> given{std::make_shared<const cv::Mat>(gray),
                                          std::make_shared<const cv::Mat>(bgra),
                                          std::make_shared<const cv::Mat>(half)};
        const std::vector<FramePtr> expected{std::make_shared<const cv::Mat>(grayAsColour),
                                             std::make_shared<const cv::Mat>(scene),
                                             std::make_shared<const cv::Mat>(halfScaled)};
        QTemporaryDir dir;
        auto record = [&](const std::vector<FramePtr>& frames, const char* name) {
            const QString file = dir.filePath(name);
            devices::VideoRecorder recorder;
            if (!recorder.open(file.toStdString(), 20.0, size)) return std::vector<cv::Mat>();
            for (const auto& frame : frames) recorder.push(frame);
            recorder.stop();
            return readVideo(file);
        };
        // Each frame over a buffer of exactly its own size, so that a read past its last row
        // is a read past the allocation, which AddressSanitizer reports.
        std::vector<std::vector<uchar>> buffers;
        std::vector<FramePtr> exact;
        for (const auto& frame : given) {
            buffers.emplace_back(frame->total() * frame->elemSize());
            cv::Mat copy(frame->size(), frame->type(), buffers.back().data());
            frame->copyTo(copy);
            exact.push_back(std::make_shared<const cv::Mat>(copy));
        }
        const auto decoded = record(exact, "mixed.avi");
        QCOMPARE(decoded.size(), given.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            QCOMPARE(decoded[i].size(), size);
            const double psnr = cv::PSNR(decoded[i], *expected[i]);
            QVERIFY2(psnr > 30, qPrintable(QString("frame %1: %2 dB").arg(i).arg(psnr)));
        }
        // Taken as colour means just that: the colour versions make the same video.
        const auto decodedColour = record(expected, "colour.avi");
        QCOMPARE(decodedColour.size(), decoded.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            QVERIFY2(cv::norm(decoded[i], decodedColour[i], cv::NORM_INF) == 0,
                     qPrintable(QString("frame %1").arg(i)));
        }
    }

    void fullDiskStopsWithAPlayableFileOfEveryCountedFrame() {
        SmallDisk disk(3 * 1024);
        REQUIRE_SMALL_DISK(disk);
        const QString file = disk.path("full.avi");
        std::atomic<int> told{0};
        std::atomic<Failure> heard{Failure::None};
        devices::VideoRecorder recorder;
        QVERIFY(recorder.open(file.toStdString(), 20.0, cv::Size(640, 480), [&](Failure why) {
            heard = why;
            ++told;
        }));
        // About 300 kB a frame: the disk is full long before the last one.
        int accepted = 0;
        for (int i = 0; i < 100; ++i) {
            if (!recorder.push(noiseFrame(640, 480, i))) break;
            ++accepted;
        }
        QTRY_VERIFY_WITH_TIMEOUT(told == 1, 60000);
        QVERIFY(!recorder.push(noiseFrame(640, 480, 1000)));  // nothing is taken any more
        recorder.stop();
        QCOMPARE(told.load(), 1);
        QCOMPARE(heard.load(), Failure::DiskFull);
        QCOMPARE(recorder.failure(), Failure::DiskFull);
        const int written = int(recorder.framesWritten());
        // The frame that filled the disk may be the last one in, and a slow pusher may have
        // nothing queued behind it; pushes stopped being taken well before the last frame.
        QVERIFY(written > 0);
        QVERIFY(written <= accepted);
        QVERIFY(accepted < 100);
        // Finished with its index and counters: every counted frame plays, in every reader.
        const auto p = probe(file);
        QVERIFY2(!p.isEmpty(), "ffprobe cannot read the file");
        QCOMPARE(p.value("nb_read_frames").toInt(), written);
        QCOMPARE(p.value("nb_frames").toInt(), written);
        QCOMPARE(int(readVideo(file).size()), written);
        QCOMPARE(disk.files(), QStringList{"full.avi"});  // the room kept for the end is gone
    }

    // Behind the interface both recordings share, the AVI keeps each frame's capture time and
    // tells how far it is; it still takes every frame, waiting for room.
    void recorderInterfaceKeepsTimesAndFigures() {
        QTemporaryDir dir;
        const QString file = dir.filePath("times.avi");
        devices::VideoRecorder avi(1);
        devices::Recorder& recorder = avi;
        devices::RecordingSpec spec;
        spec.path = file.toStdString();
        spec.size = cv::Size(160, 120);
        spec.fps = 20.0;
        QVERIFY(recorder.open(spec, {}));
        std::vector<std::chrono::system_clock::time_point> times;
        const auto start = std::chrono::system_clock::now();
        for (int i = 0; i < 30; ++i) {
            devices::FrameStamp stamp;
            stamp.utc = start + std::chrono::milliseconds(33 * i);
            times.push_back(stamp.utc);
            QVERIFY(recorder.add(noiseFrame(160, 120, i), stamp));
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.framesWritten(), std::uint64_t{30}, 60000);
        const devices::RecordingStats live = recorder.stats();
        QCOMPARE(live.written, std::uint64_t{30});
        QCOMPARE(live.dropped, std::uint64_t{0});
        QVERIFY(live.bytesWritten > 30 * 1000);
        QVERIFY(live.diskFree > 0);
        recorder.stop();
        QVERIFY(recorder.frameTimes() == times);
        QCOMPARE(probe(file).value("nb_read_frames").toInt(), 30);
    }

    void refusesToStartOnAFullDisk() {
        SmallDisk disk(512);
        REQUIRE_SMALL_DISK(disk);
        QVERIFY(fillDisk(disk, "filler"));
        devices::VideoRecorder recorder;
        QVERIFY(!recorder.open(disk.path("none.avi").toStdString(), 20.0, cv::Size(640, 480)));
        QCOMPARE(recorder.failure(), Failure::DiskFull);
        QVERIFY(!recorder.push(noiseFrame(640, 480, 1)));
        QCOMPARE(disk.files(), QStringList{"filler"});  // no empty video left behind
    }

    // The reserve comes first: a start that does not fit leaves an earlier file of the same
    // name as it was, byte for byte.
    void aStartThatDoesNotFitLeavesAnEarlierFileOfThatName() {
        SmallDisk disk(1024);
        REQUIRE_SMALL_DISK(disk);
        const QString file = disk.path("data.avi");
        QByteArray earlier(200 * 1024, 0);
        cv::RNG(5).fill(cv::Mat(1, earlier.size(), CV_8U, earlier.data()), cv::RNG::UNIFORM, 0,
                        256);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(earlier), earlier.size());
        }
        // Room for a small start, not for this one's (its first frame alone takes 150 kB).
        QVERIFY(disk.fill(256 * 1024));
        devices::VideoRecorder recorder;
        QVERIFY(!recorder.open(file.toStdString(), 20.0, cv::Size(640, 480)));
        QCOMPARE(recorder.failure(), Failure::DiskFull);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == earlier);
        QCOMPARE(disk.files(), (QStringList{"data.avi", "filler"}));
    }

    // A reserve lives hidden and locked beside its file; one that no running recording holds
    // (its program was killed) goes when the next recording in that folder starts.
    void staleReservesGoAndLiveOnesStayHidden() {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QStringList stale{".data1.avi.AbC123.reserve", "data2.avi.XyZ789.reserve"};
        for (const QString& name : stale + QStringList{"notes.reserve"}) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 0));
        }
        const auto reserves = [&] {
            return folder.entryList({"*.reserve"}, QDir::Files | QDir::Hidden, QDir::Name);
        };
        const std::vector<FramePtr> frames = cameraFrames(160, 120, 3);

        devices::VideoRecorder first;
        QVERIFY(first.open(folder.filePath("data3.avi").toStdString(), 20.0, cv::Size(160, 120)));
        QStringList now = reserves();
        QCOMPARE(now.size(), 2);
        QVERIFY(now[0].startsWith(".data3.avi.") && now[0].endsWith(".reserve"));
        QCOMPARE(now[1], QString("notes.reserve"));  // not a name of ours

        // A second recording beside it leaves the first one's reserve alone.
        devices::VideoRecorder second;
        QVERIFY(second.open(folder.filePath("data4.avi").toStdString(), 20.0, cv::Size(160, 120)));
        now = reserves();
        QCOMPARE(now.size(), 3);
        QVERIFY(now[0].startsWith(".data3.avi.") && now[1].startsWith(".data4.avi."));
        for (const FramePtr& f : frames) QVERIFY(first.push(f) && second.push(f));
        first.stop();
        second.stop();
        QCOMPARE(reserves(), QStringList{"notes.reserve"});
        QCOMPARE(int(first.framesWritten()), 3);
        QCOMPARE(probe(folder.filePath("data3.avi")).value("nb_read_frames").toInt(), 3);
    }

    // A folder deleted under a running recording is noticed with no frame coming: the
    // recording stops and says why, and nothing is made anew where the folder was.
    void aDeletedFolderStopsTheRecordingWithoutAnotherFrame() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("savedata");
        QVERIFY(QDir().mkpath(folder));
        std::atomic<int> told{0};
        std::atomic<Failure> heard{Failure::None};
        devices::VideoRecorder recorder;
        QVERIFY(recorder.open(QDir(folder).filePath("data1.avi").toStdString(), 20.0,
                              cv::Size(160, 120), [&](Failure why) {
                                  heard = why;
                                  ++told;
                              }));
        for (const FramePtr& f : cameraFrames(160, 120, 3)) QVERIFY(recorder.push(f));
        QTRY_COMPARE_WITH_TIMEOUT(int(recorder.framesWritten()), 3, waitlimit);
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(told.load(), 1, waitlimit);
        QCOMPARE(heard.load(), Failure::Vanished);
        QVERIFY(!recorder.push(cameraFrames(160, 120, 1)[0]));
        recorder.stop();
        QCOMPARE(recorder.failure(), Failure::Vanished);
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_MAIN(TestVideoWriter)
#include "tst_videowriter.moc"
