#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include "camerarig.h"
#include "reference/testimages.h"
#include "smalldisk.h"
#include "waitlimit.h"
#include "windowfixture.h"

namespace {

using FramePtr = std::shared_ptr<const cv::Mat>;

// What ffprobe finds in a video's first stream, frames counted by decoding them.
QMap<QString, QString> probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,codec_tag_string,r_frame_rate,width,height,"
                   "nb_read_frames",
                   "-of", "default=noprint_wrappers=1", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return {};
    QMap<QString, QString> fields;
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
        const auto at = line.indexOf('=');
        if (at > 0) fields[line.left(at)] = line.mid(at + 1).trimmed();
    }
    // A file without frames has nothing to count.
    if (fields.value("nb_read_frames") == "N/A") fields["nb_read_frames"] = "0";
    return fields;
}

// Checks that a file is an XVID AVI at 20 frames per second of the given size and count.
void checkVideo(const QString& file, int width, int height, int frames) {
    const auto p = probe(file);
    QVERIFY2(!p.isEmpty(), qPrintable("ffprobe cannot read " + file));
    QCOMPARE(p.value("codec_name"), QString("mpeg4"));
    QCOMPARE(p.value("codec_tag_string"), QString("XVID"));
    QCOMPARE(p.value("r_frame_rate"), QString("20/1"));
    QCOMPARE(p.value("width").toInt(), width);
    QCOMPARE(p.value("height").toInt(), height);
    QCOMPARE(p.value("nb_read_frames").toInt(), frames);
}

std::vector<cv::Mat> readVideo(const QString& file) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(file.toStdString());
    cv::Mat frame;
    while (capture.read(frame)) frames.push_back(frame.clone());
    return frames;
}

double meandiff(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    return cv::mean(d.reshape(1))[0];
}

// A smooth colour frame with a bright square whose place tells the frames apart.
FramePtr colourFrame(int width, int height, int index) {
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + x * 150 / width),
                                              static_cast<uchar>(60 + y * 120 / height), 90);
        }
    }
    cv::rectangle(m, cv::Rect((index * 24) % (width - 32), height / 3, 32, 32),
                  cv::Scalar(250, 250, 250), cv::FILLED);
    return std::make_shared<const cv::Mat>(m);
}

// Pure noise, which no encoder can shrink much: fills a disk quickly.
FramePtr noiseFrame(int width, int height, int seed) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return std::make_shared<const cv::Mat>(frame);
}

// The record beside a picture, as JSON.
QJsonObject readRecord(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

#ifdef Q_OS_UNIX
// While it lives, no file this process writes may grow beyond `bytes`: a write past it fails
// (EFBIG) instead of ending the process.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
        rlimit lower = old;
        lower.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        if (set) setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit old{};
    bool set = false;
};
#endif

FramePtr grayFrame(int width, int height, int index) {
    cv::Mat m;
    cv::cvtColor(*colourFrame(width, height, index), m, cv::COLOR_BGR2GRAY);
    return std::make_shared<const cv::Mat>(m);
}

// A window whose camera is said to run, with small frames to record.
struct Recording {
    static constexpr int width = 320;
    static constexpr int height = 240;

    Recording() : w(simulated(fx)) {
        // The start-up scan empties the status line when it ends; let it end first.
        QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comconnect->isEnabled(), waitlimit);
        w.runcam = true;
        w.takeframesize(width, height);
    }
    ~Recording() {
        if (fx.win) w.runcam = false;
    }

    // No real camera is probed: the window's scan finds the simulated ones.
    static camwin& simulated(WindowFixture& fx) {
        fx.host.devices = std::make_shared<devices::SimulatedDevices>();
        return fx.make();
    }
    QString saved(const QString& name) const { return fx.path("savedata/" + name); }
    // The pictures saved; the records beside them have tests of their own.
    QStringList files() const {
        return QDir(fx.path("savedata"))
            .entryList(QDir::Files)
            .filter(QRegularExpression("^(?!.*\\.json$)"));
    }
    void setframe(FramePtr frame) { w.keepframe(std::move(frame)); }
    QString status() const { return w.ui->label_status->text(); }
    QString recordlook(int pressmode) const {
        return w.buttonstyleREC("record.png", "recordb.png", pressmode);
    }

    WindowFixture fx;
    camwin& w;
};

// Simulated cameras that deliver two smooth frames in turn, which the encoder keeps close.
struct LiveRig {
    LiveRig() {
        rig.sim->cameras->deliver({*a, *b});
        w.ui->lineEdit_filepath->setText(rig.fx.path("savedata"));
    }
    bool eitherframe(const cv::Mat& frame, double tolerance) const {
        return meandiff(frame, *a) < tolerance || meandiff(frame, *b) < tolerance;
    }
    QString saved(const QString& name) const { return rig.fx.path("savedata/" + name); }

    FramePtr a = colourFrame(160, 120, 0);
    FramePtr b = colourFrame(160, 120, 3);
    camtest::Rig rig;
    camwin& w = rig.make();
};

}  // namespace

class TestCamwinOutput : public QObject {
    Q_OBJECT

private slots:
    void savesStillsAsShownUnderNumberedNames() {
        Recording r;
        auto& u = *r.w.ui;
        const FramePtr colour = colourFrame(r.width, r.height, 1);
        r.setframe(colour);
        u.pushButton_saveimg->click();
        QCOMPARE(r.status(), QString("image saved"));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("2"));
        const cv::Mat bmp = cv::imread(r.saved("data1.bmp").toStdString(), cv::IMREAD_UNCHANGED);
        QVERIFY(testimages::identical(bmp, *colour));

        // Gray frames stay gray; the number is used as typed and then written plainly.
        const FramePtr gray = grayFrame(r.width, r.height, 2);
        r.setframe(gray);
        u.lineEdit_imgnumber->setText("007");
        u.lineEdit_imgformat->setText("png");
        u.pushButton_saveimg->click();
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("8"));
        const cv::Mat png = cv::imread(r.saved("data007.png").toStdString(), cv::IMREAD_UNCHANGED);
        QVERIFY(testimages::identical(png, *gray));

        // Nothing is replaced: a number under which a still, a video or a record is there
        // already (yesterday's, numbered from 1 again today) is passed over, and the field
        // shows the number used.
        r.fx.write("savedata/data8.png", "not a picture");
        r.fx.write("savedata/data9.avi", "a video cut short");
        r.fx.write("savedata/data10.png.json", "{}");
        u.pushButton_saveimg->click();
        QCOMPARE(r.status(), QString("image saved"));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("12"));
        QVERIFY(testimages::identical(
            cv::imread(r.saved("data11.png").toStdString(), cv::IMREAD_UNCHANGED), *gray));
        const auto bytes = [&](const QString& name) {
            QFile f(r.saved(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(bytes("data8.png"), QByteArray("not a picture"));
        QCOMPARE(bytes("data9.avi"), QByteArray("a video cut short"));

        // So does a recording, and a still's name counts for it too.
        u.lineEdit_imgnumber->setText("1");
        u.lineEdit_imgformat->setText("bmp");
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));
        r.w.writestep(colourFrame(r.width, r.height, 0));
        u.pushButton_record->click();
        checkVideo(r.saved("data2.avi"), r.width, r.height, 1);
        QCOMPARE(r.files(), (QStringList{"data007.png", "data1.bmp", "data11.png", "data2.avi",
                                         "data8.png", "data9.avi"}));
    }

    void savesStillsWithoutNumbersIntoOneFile() {
        Recording r;
        auto& u = *r.w.ui;
        u.checkBox_autoaddimgnumber->setChecked(false);
        u.lineEdit_imgnumber->setText("not read");
        r.setframe(colourFrame(r.width, r.height, 1));
        u.pushButton_saveimg->click();
        const FramePtr second = colourFrame(r.width, r.height, 5);
        r.setframe(second);
        u.pushButton_saveimg->click();
        QCOMPARE(r.files(), QStringList{"data.bmp"});
        QVERIFY(testimages::identical(
            cv::imread(r.saved("data.bmp").toStdString(), cv::IMREAD_UNCHANGED), *second));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("not read"));
    }

    void savesTheStartupPictureBeforeTheFirstFrame() {
        Recording r;
        r.w.ui->pushButton_saveimg->click();
        const cv::Mat still = cv::imread(r.saved("data1.bmp").toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(still.size(), cv::Size(3840, 2160));
        QCOMPARE(still.type(), CV_8UC3);
        QCOMPARE(cv::countNonZero(still.reshape(1)), 0);
    }

    void refusesWhatCannotBeSaved_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("folder");  // relative to the test's directory; "" empty
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("blocker");  // a folder where the file would go
        QTest::addColumn<QString>("stillstatus");
        QTest::addColumn<QString>("videostatus");
        // Auto-numbering passes over a name that is taken; without it, the name is the one.
        QTest::addColumn<bool>("autonumber");
        QTest::newRow("no camera") << false << "savedata"
                                   << "1"
                                   << "bmp"
                                   << ""
                                   << "no camera connected"
                                   << "no camera connected" << true;
        QTest::newRow("cancelled dialog left no folder") << true << ""
                                                         << "1"
                                                         << "bmp"
                                                         << ""
                                                         << "save settings error!"
                                                         << "settings error" << true;
        QTest::newRow("folder missing") << true << "gone"
                                        << "1"
                                        << "bmp"
                                        << ""
                                        << "save settings error!"
                                        << "settings error" << true;
        QTest::newRow("fraction as number") << true << "savedata"
                                            << "2.5"
                                            << "bmp"
                                            << ""
                                            << ""
                                            << "" << true;
        QTest::newRow("letters as number") << true << "savedata"
                                           << "x1"
                                           << "bmp"
                                           << ""
                                           << ""
                                           << "" << true;
        QTest::newRow("empty number") << true << "savedata"
                                      << ""
                                      << "bmp"
                                      << ""
                                      << ""
                                      << "" << true;
        QTest::newRow("unknown image format") << true << "savedata"
                                              << "1"
                                              << "xyz"
                                              << ""
                                              << "unknown image format"
                                              << "start recording" << true;
        QTest::newRow("file cannot be made") << true << "savedata"
                                             << "1"
                                             << "bmp"
                                             << "savedata/data.bmp;savedata/data.avi"
                                             << "cannot write image"
                                             << "cannot open video" << false;
    }
    void refusesWhatCannotBeSaved() {
        QFETCH(bool, camera);
        QFETCH(QString, folder);
        QFETCH(QString, number);
        QFETCH(QString, format);
        QFETCH(QString, blocker);
        QFETCH(QString, stillstatus);
        QFETCH(QString, videostatus);
        QFETCH(bool, autonumber);
        Recording r;
        auto& u = *r.w.ui;
        r.w.runcam = camera;
        u.checkBox_autoaddimgnumber->setChecked(autonumber);
        u.lineEdit_filepath->setText(folder.isEmpty() ? QString() : r.fx.path(folder));
        u.lineEdit_imgnumber->setText(number);
        u.lineEdit_imgformat->setText(format);
        const QString idle = u.pushButton_record->styleSheet();
        for (const QString& path : blocker.split(';', Qt::SkipEmptyParts)) {
            QVERIFY(QDir(r.fx.dir.path()).mkpath(path));
        }
        u.label_status->clear();

        u.pushButton_saveimg->click();
        QCOMPARE(r.status(), stillstatus);
        QCOMPARE(u.lineEdit_imgnumber->text(), number);
        QCOMPARE(QDir(r.fx.path("savedata")).entryList(QDir::Files), QStringList());

        u.label_status->clear();
        u.pushButton_record->click();
        QCOMPARE(r.status(), videostatus);
        if (videostatus == "start recording") {
            // The image format plays no part in a video.
            QVERIFY(r.w.vidrec);
            u.pushButton_record->click();
            QCOMPARE(r.files(), QStringList{"data1.avi"});
            return;
        }
        QCOMPARE(u.lineEdit_imgnumber->text(), number);
        QVERIFY(!r.w.vidrec);
        QVERIFY(!r.w.recorder());
        QCOMPARE(u.pushButton_record->styleSheet(), idle);
        QCOMPARE(QDir(r.fx.path("savedata")).entryList(QDir::Files), QStringList());
    }

    void recordsEveryFrameHandedToIt() {
        Recording r;
        auto& u = *r.w.ui;
        QSignalSpy messages(r.w.messageemitter, &Statusemitter::messagesignal);
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        QCOMPARE(u.pushButton_record->styleSheet(), r.recordlook(1));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("2"));

        std::vector<FramePtr> frames;
        for (int i = 0; i < 12; ++i) frames.push_back(colourFrame(r.width, r.height, i));
        for (const FramePtr& f : frames) r.w.writestep(f);
        // A frozen view hands the same frame over on every pass; each pass is a frame.
        for (int i = 0; i < 8; ++i) r.w.writestep(frames.back());

        u.pushButton_record->click();
        QVERIFY(!r.w.vidrec);
        QVERIFY(!r.w.recorder());
        QCOMPARE(u.pushButton_record->styleSheet(), r.recordlook(0));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0][0].toString(), QString("start recording"));
        QCOMPARE(messages[1][0].toString(), QString("stopped recording"));

        checkVideo(r.saved("data1.avi"), r.width, r.height, 20);
        const auto decoded = readVideo(r.saved("data1.avi"));
        QCOMPARE(decoded.size(), size_t(20));
        for (size_t i = 0; i < decoded.size(); ++i) {
            const cv::Mat& want = *frames[std::min<size_t>(i, 11)];
            const cv::Mat& other = *frames[i == 0 ? 1 : std::min<size_t>(i, 11) - 1];
            // Lossy, but each frame is far closer to its own original than to its neighbour.
            QVERIFY2(meandiff(decoded[i], want) < 3.0, qPrintable(QString::number(i)));
            QVERIFY(meandiff(decoded[i], want) < meandiff(decoded[i], other));
        }
    }

    void recordsGrayFramesAsThreeGrayChannels() {
        Recording r;
        r.w.ui->pushButton_record->click();
        std::vector<FramePtr> frames;
        for (int i = 0; i < 10; ++i) frames.push_back(grayFrame(r.width, r.height, i));
        for (const FramePtr& f : frames) r.w.writestep(f);
        r.w.ui->pushButton_record->click();

        checkVideo(r.saved("data1.avi"), r.width, r.height, 10);
        const auto decoded = readVideo(r.saved("data1.avi"));
        QCOMPARE(decoded.size(), size_t(10));
        for (size_t i = 0; i < decoded.size(); ++i) {
            std::vector<cv::Mat> planes;
            cv::split(decoded[i], planes);
            QCOMPARE(planes.size(), size_t(3));
            // Equal up to the codec's colour rounding (a coloured frame differs by tens).
            QVERIFY(meandiff(planes[0], planes[1]) < 5.0 && meandiff(planes[1], planes[2]) < 5.0);
            QVERIFY(meandiff(planes[1], *frames[i]) < 3.0);
        }
    }

    void scalesFramesOfAnotherSizeInsteadOfLosingThem() {
        Recording r;
        r.w.ui->pushButton_record->click();
        r.w.writestep(colourFrame(r.width, r.height, 0));
        r.w.writestep(colourFrame(r.width / 2, r.height / 2, 1));
        r.w.writestep(colourFrame(r.width * 2, r.height, 2));
        r.w.ui->pushButton_record->click();
        checkVideo(r.saved("data1.avi"), r.width, r.height, 3);
    }

    void namesVideosAfterTheStateAtTheStart() {
        Recording r;
        auto& u = *r.w.ui;
        r.setframe(colourFrame(r.width, r.height, 0));
        u.pushButton_saveimg->click();
        u.checkBox_timelapse->setChecked(true);
        u.lineEdit_Ttimelaps->setText("0.5");
        u.pushButton_record->click();
        // A change of period during the recording does not rename it.
        u.lineEdit_Ttimelaps->setText("2");
        QCOMPARE(r.w.TLperiode.load(), 2.0);
        u.pushButton_record->click();
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));

        u.checkBox_timelapse->setChecked(false);
        u.checkBox_autoaddimgnumber->setChecked(false);
        for (int run = 0; run < 2; ++run) {
            u.pushButton_record->click();
            for (int i = 0; i <= run; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
            u.pushButton_record->click();
        }
        QCOMPARE(r.files(), (QStringList{"data.avi", "data1.bmp", "data2_TL0.5sec.avi"}));
        checkVideo(r.saved("data.avi"), r.width, r.height, 2);  // the second replaced the first
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));
    }

    // Whatever a pass costs on this machine: a frame is written on the first pass after more
    // than the period has passed since the last one, and on no other.
    void writesTimeLapseFramesOncePerPeriod() {
        Recording r;
        auto& u = *r.w.ui;
        u.checkBox_timelapse->setChecked(true);
        u.lineEdit_Ttimelaps->setText("0.25");
        u.pushButton_record->click();
        const FramePtr frame = colourFrame(r.width, r.height, 0);
        const auto now = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        const double start = now();
        std::vector<double> writes;  // when each written frame went in, by the loop's clock
        int idle = 0;                // passes that wrote nothing
        while (now() - start < 1.6 || writes.size() < 3) {
            const double before = now();
            const double last = r.w.vidtime1;
            r.w.writestep(frame);
            const double after = now();
            if (r.w.vidtime1 != last) {
                // Written: more than the period had passed since the last frame (the first
                // pass always writes).
                QVERIFY2(writes.empty() || after - last > 0.25,
                         qPrintable(QString("a frame after %1 s").arg(after - last)));
                writes.push_back(r.w.vidtime1);
            } else {
                // Not written: the period had not passed when the pass began.
                QVERIFY2(before - last <= 0.25,
                         qPrintable(QString("no frame after %1 s").arg(before - last)));
                ++idle;
            }
            QTest::qWait(10);  // the pace of the capture loop's passes
            QVERIFY(now() - start < waitlimit / 1000.0);
        }
        u.pushButton_record->click();
        QCOMPARE(r.files(), QStringList{"data1_TL0.25sec.avi"});
        QCOMPARE(probe(r.saved("data1_TL0.25sec.avi")).value("nb_read_frames").toInt(),
                 int(writes.size()));
        for (std::size_t i = 1; i < writes.size(); ++i) QVERIFY(writes[i] - writes[i - 1] > 0.25);
        qInfo("%d passes wrote nothing", idle);
    }

    // The box counts on every pass, and the clock of the last time-lapse frame runs on
    // from one recording into the next.
    void timeLapseFollowsTheBoxOnEveryPassAndItsClockRunsOnAcrossRecordings() {
        Recording r;
        auto& u = *r.w.ui;
        u.checkBox_timelapse->setChecked(true);
        u.lineEdit_Ttimelaps->setText("1000");
        u.pushButton_record->click();
        for (int i = 0; i < 3; ++i) r.w.writestep(colourFrame(r.width, r.height, i));  // one due
        u.checkBox_timelapse->setChecked(false);
        for (int i = 3; i < 5; ++i) r.w.writestep(colourFrame(r.width, r.height, i));  // each
        u.pushButton_record->click();

        // The last time-lapse frame was written a moment ago: none is due in a new recording.
        u.checkBox_timelapse->setChecked(true);
        u.pushButton_record->click();
        for (int i = 0; i < 3; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
        u.pushButton_record->click();

        const QStringList files = r.files();
        QCOMPARE(files.size(), 2);
        checkVideo(r.saved(files[0]), r.width, r.height, 3);
        checkVideo(r.saved(files[1]), r.width, r.height, 0);
    }

    void writesEveryPassOrNoneForExtremePeriods_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frames");
        QTest::newRow("zero") << "0"
                              << "data1_TL0.0sec.avi" << 6;
        QTest::newRow("negative") << "-1"
                                  << "data1_TL-1.0sec.avi" << 6;
        QTest::newRow("infinite") << "inf"
                                  << "data1_TLinfsec.avi" << 0;
        QTest::newRow("not a number") << "nan"
                                      << "data1_TLnansec.avi" << 0;
    }
    void writesEveryPassOrNoneForExtremePeriods() {
        QFETCH(QString, period);
        QFETCH(QString, file);
        QFETCH(int, frames);
        Recording r;
        auto& u = *r.w.ui;
        u.checkBox_timelapse->setChecked(true);
        u.lineEdit_Ttimelaps->setText(period);
        u.pushButton_record->click();
        for (int i = 0; i < 6; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
        u.pushButton_record->click();
        checkVideo(r.saved(file), r.width, r.height, frames);
    }

    void keepsTheLastValidPeriodWhileOneIsTyped() {
        Recording r;
        auto& u = *r.w.ui;
        u.lineEdit_Ttimelaps->clear();
        QCOMPARE(r.status(), QString("invalid value"));
        QCOMPARE(r.w.TLperiode.load(), 1.0);
        const QStringList steps{"2", "2e", "2e-", "2e-1"};
        const std::vector<double> periods{2.0, 2.0, 2.0, 0.2};
        for (int i = 0; i < steps.size(); ++i) {
            u.label_status->clear();
            QTest::keyClick(u.lineEdit_Ttimelaps, steps[i].back().toLatin1());
            QCOMPARE(u.lineEdit_Ttimelaps->text(), steps[i]);
            QCOMPARE(r.w.TLperiode.load(), periods[i]);
            QCOMPARE(r.status(), QString(i == 1 || i == 2 ? "invalid value" : ""));
        }
    }

    void finishesARecordingWhenTheWindowGoes() {
        Recording r;
        r.w.ui->pushButton_record->click();
        for (int i = 0; i < 15; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
        r.w.runcam = false;
        r.fx.win.reset();  // no stop sequence: the window is simply destroyed
        checkVideo(r.saved("data1.avi"), r.width, r.height, 15);
    }

    void finishesARecordingAtTheExitButton() {
        Recording r;
        r.w.ui->pushButton_record->click();
        for (int i = 0; i < 7; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
        r.w.ui->pushButton_exit->click();
        QVERIFY(!r.w.vidrec);
        checkVideo(r.saved("data1.avi"), r.width, r.height, 7);
    }

    void finishesARecordingFromTheCaptureThread() {
        // The loop finishes the recording itself when its camera stops delivering.
        Recording r;
        auto& u = *r.w.ui;
        u.pushButton_record->click();
        std::thread loop([&] {
            for (int i = 0; i < 9; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
            r.w.finishrecording();
        });
        loop.join();
        QVERIFY(!r.w.vidrec);
        checkVideo(r.saved("data1.avi"), r.width, r.height, 9);
        QTRY_COMPARE_WITH_TIMEOUT(u.pushButton_record->styleSheet(), r.recordlook(0), waitlimit);
        QTRY_COMPARE_WITH_TIMEOUT(r.status(), QString("stopped recording"), waitlimit);
        // The record button then starts the next recording.
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));
    }

    void recordsTheLiveViewFromConnectToStop() {
        LiveRig live;
        camwin& w = live.w;
        camtest::connectCamera(w);
        camtest::waitPasses(w);
        w.ui->pushButton_saveimg->click();
        const cv::Mat still = cv::imread(live.saved("data1.bmp").toStdString());
        QVERIFY(testimages::identical(still, *live.a) || testimages::identical(still, *live.b));

        w.ui->pushButton_record->click();
        QVERIFY(w.vidrec);
        // The frames the loop took from the camera, one a pass.
        const auto first = w.capturecounts().taken;
        QTRY_VERIFY_WITH_TIMEOUT(w.capturecounts().taken >= first + 30, waitlimit);
        const auto delivered = static_cast<int>(w.capturecounts().taken - first);
        w.ui->pushButton_record->click();
        QVERIFY(!w.vidrec);

        // One frame per pass: a pass that had read its frame when the recording started or
        // stopped may fall on either side.
        const auto p = probe(live.saved("data2.avi"));
        const int frames = p.value("nb_read_frames").toInt();
        QVERIFY2(std::abs(frames - delivered) <= 1,
                 qPrintable(QString("%1 frames, %2 passes").arg(frames).arg(delivered)));
        checkVideo(live.saved("data2.avi"), 160, 120, frames);
        const auto decoded = readVideo(live.saved("data2.avi"));
        QCOMPARE(int(decoded.size()), frames);
        for (const cv::Mat& frame : decoded) QVERIFY(live.eitherframe(frame, 3.0));
        camtest::disconnectCamera(w);
    }

    void recordsAFrozenGrayViewOnEveryPass() {
        LiveRig live;
        camwin& w = live.w;
        w.ui->checkBox_grayscale->setChecked(true);
        camtest::connectCamera(w);
        w.ui->pushButton_freeze->click();
        camtest::waitPasses(w);
        const cv::Mat frozen = camtest::finished(w)->clone();
        QCOMPARE(frozen.channels(), 1);
        const auto taken = w.capturecounts().taken;

        w.ui->pushButton_record->click();
        // The pass under way at the click may have passed its write step already.
        camtest::waitPasses(w, 11);
        w.ui->pushButton_record->click();
        QCOMPARE(w.capturecounts().taken, taken);  // nothing read

        const auto decoded = readVideo(live.saved("data1.avi"));
        QVERIFY2(decoded.size() >= 10, qPrintable(QString::number(decoded.size())));
        cv::Mat gray;
        for (const cv::Mat& frame : decoded) {
            cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
            QVERIFY(meandiff(gray, frozen) < 3.0);
        }
        camtest::disconnectCamera(w);
    }

    void connectButtonStopsTheRecordingFirst() {
        LiveRig live;
        camwin& w = live.w;
        camtest::connectCamera(w);
        w.ui->pushButton_record->click();
        camtest::waitPasses(w, 5);
        live.rig.messages.clear();
        camtest::disconnectCamera(w);
        QVERIFY(!w.vidrec);
        QTRY_VERIFY_WITH_TIMEOUT(live.rig.messages.contains("disconnected from camera"), waitlimit);
        const QStringList said = live.rig.messages;
        QVERIFY2(said.indexOf("stopped recording") == 0, qPrintable(said.join(", ")));
        const auto decoded = readVideo(live.saved("data1.avi"));
        QVERIFY(decoded.size() >= 5);
        for (const cv::Mat& frame : decoded) QVERIFY(live.eitherframe(frame, 3.0));
    }

    void finishesTheRecordingWhenTheCameraIsLost() {
        LiveRig live;
        camwin& w = live.w;
        camtest::connectCamera(w);
        w.ui->pushButton_record->click();
        camtest::waitPasses(w, 5);
        live.rig.sim->cameras->setUnplugged(true);
        QTRY_VERIFY_WITH_TIMEOUT(!w.vidrec, waitlimit);
        QTRY_COMPARE_WITH_TIMEOUT(w.ui->pushButton_record->styleSheet(),
                                  w.buttonstyleREC("record.png", "recordb.png", 0), waitlimit);
        QTRY_VERIFY_WITH_TIMEOUT(live.rig.messages.contains("camera lost"), waitlimit);
        QVERIFY(live.rig.messages.contains("stopped recording"));
        const auto decoded = readVideo(live.saved("data1.avi"));
        QVERIFY(decoded.size() >= 5);
        for (const cv::Mat& frame : decoded) QVERIFY(live.eitherframe(frame, 3.0));
    }

    void exitMidRecordingLeavesAFinishedFile() {
        LiveRig live;
        camwin& w = live.w;
        camtest::connectCamera(w);
        w.ui->pushButton_record->click();
        camtest::waitPasses(w, 5);
        w.ui->pushButton_exit->click();
        // Finished once the loop has ended: complete before the window is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
        QVERIFY(!w.vidrec);
        const auto p = probe(live.saved("data1.avi"));
        QVERIFY(p.value("nb_read_frames").toInt() >= 5);
        checkVideo(live.saved("data1.avi"), 160, 120, p.value("nb_read_frames").toInt());
    }

    // A full disk ends the recording with a file that plays every frame it counts, and the
    // record of what it holds and why it stopped beside it; only when even the record cannot
    // be written does the status line say so.
    void stopsTheRecordingAndSaysSoWhenTheDiskFills_data() {
        QTest::addColumn<bool>("recordblocked");
        QTest::newRow("record beside the video") << false;
        QTest::newRow("record cannot be written") << true;
    }
    void stopsTheRecordingAndSaysSoWhenTheDiskFills() {
        QFETCH(bool, recordblocked);
        SmallDisk disk(3 * 1024);
        REQUIRE_SMALL_DISK(disk);
        Recording r;
        auto& u = *r.w.ui;
        u.lineEdit_filepath->setText(disk.folder());
        QString video = "data1.avi";
        if (recordblocked) {
            // A folder where the record would go, and the one name the user chose.
            u.checkBox_autoaddimgnumber->setChecked(false);
            video = "data.avi";
            QVERIFY(QDir(disk.folder()).mkdir(video + ".json"));
        }
        QSignalSpy messages(r.w.messageemitter, &Statusemitter::messagesignal);
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        QCOMPARE(r.status(), QString("start recording"));
        // Frames of about 100 kB: the disk is full long before the last.
        for (int i = 0; i < 400 && r.w.vidrec; ++i) {
            r.w.writestep(noiseFrame(r.width, r.height, i));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!r.w.vidrec, waitlimit);
        QVERIFY(!r.w.recorder());
        QCOMPARE(u.pushButton_record->styleSheet(), r.recordlook(0));
        // The file plays every frame it counts.
        const auto p = probe(disk.path(video));
        const int frames = p.value("nb_read_frames").toInt();
        QVERIFY(frames > 0);
        checkVideo(disk.path(video), r.width, r.height, frames);
        QCOMPARE(int(readVideo(disk.path(video)).size()), frames);
        if (recordblocked) {
            QTRY_COMPARE_WITH_TIMEOUT(r.status(), QString("record not written"), waitlimit);
            QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{video});
            return;
        }
        QCOMPARE(r.status(), QString("disk full: recording stopped"));
        for (const auto& m : messages) QVERIFY(m[0].toString() != "record not written");
        // Beside it, on the disk that filled, the record of what it holds, and nothing else.
        QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{video, video + ".json"}));
        const QJsonObject record = readRecord(disk.path(video + ".json"));
        const QJsonObject v = record["video"].toObject();
        QCOMPARE(v["frames_written"].toInt(), frames);
        QCOMPARE(v["frame_times_s"].toArray().size(), frames);
        QCOMPARE(v["stopped_by"].toString(), QString("disk full"));
    }

#ifdef Q_OS_UNIX
    // A write that fails for another reason than a full disk: here the file grows beyond
    // the size the system allows this process.
    void stopsTheRecordingAndSaysSoWhenAWriteFails() {
        Recording r;
        auto& u = *r.w.ui;
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        {
            const FileSizeLimit limit(2 * 1024 * 1024);
            QVERIFY(limit.set);
            for (int i = 0; i < 400 && r.w.vidrec; ++i) {
                r.w.writestep(noiseFrame(r.width, r.height, i));
                QCoreApplication::processEvents();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!r.w.vidrec, waitlimit);
        }
        QCOMPARE(r.status(), QString("cannot write video: recording stopped"));
        QVERIFY(!r.w.recorder());
        QCOMPARE(u.pushButton_record->styleSheet(), r.recordlook(0));
        const QJsonObject v = readRecord(r.saved("data1.avi.json"))["video"].toObject();
        QCOMPARE(v["stopped_by"].toString(), QString("write failed"));
        QVERIFY(v["frames_written"].toInt() > 0);
        QCOMPARE(v["frame_times_s"].toArray().size(), v["frames_written"].toInt());
    }
#endif

    // A save folder deleted mid-recording is noticed with no frame written after it: the
    // recording stops and says that nothing was saved, and no record is attempted.
    void aDeletedSaveFolderStopsTheRecordingAndSaysNothingWasSaved() {
        Recording r;
        auto& u = *r.w.ui;
        const QString folder = r.fx.path("today");
        QVERIFY(QDir().mkpath(folder));
        u.lineEdit_filepath->setText(folder);
        QSignalSpy messages(r.w.messageemitter, &Statusemitter::messagesignal);
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        for (int i = 0; i < 3; ++i) r.w.writestep(colourFrame(r.width, r.height, i));
        QTRY_COMPARE_WITH_TIMEOUT(int(r.w.recorder()->framesWritten()), 3, waitlimit);
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!r.w.vidrec, waitlimit);
        QCOMPARE(r.status(), QString("save folder or video deleted: nothing saved"));
        QCOMPARE(u.pushButton_record->styleSheet(), r.recordlook(0));
        QVERIFY(!r.w.recorder());
        QCoreApplication::processEvents();
        QCOMPARE(r.status(), QString("save folder or video deleted: nothing saved"));
        for (const auto& m : messages) QVERIFY(m[0].toString() != "record not written");
        QVERIFY(!QFileInfo::exists(folder));
        // The record button starts anew once a folder is there.
        u.lineEdit_filepath->setText(r.fx.path("savedata"));
        u.pushButton_record->click();
        QVERIFY(r.w.vidrec);
        u.pushButton_record->click();
    }

    void refusesToStartRecordingOnAFullDisk() {
        SmallDisk disk(512);
        REQUIRE_SMALL_DISK(disk);
        QVERIFY(fillDisk(disk, "filler"));
        Recording r;
        auto& u = *r.w.ui;
        u.lineEdit_filepath->setText(disk.folder());
        const QString idle = u.pushButton_record->styleSheet();
        u.pushButton_record->click();
        QCOMPARE(r.status(), QString("disk full: cannot open video"));
        QVERIFY(!r.w.vidrec);
        QVERIFY(!r.w.recorder());
        QCOMPARE(u.pushButton_record->styleSheet(), idle);
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("1"));
        QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    }

    void neverDropsAFrameWhenTheEncoderFallsBehind() {
        // 4K frames through a one-frame queue: the pushing thread waits for the encoder
        // again and again, and a stop that comes in the middle still writes all it accepted.
        QTemporaryDir dir;
        const std::string file = dir.filePath("queue.avi").toStdString();
        devices::VideoRecorder recorder(1);
        QVERIFY(recorder.open(file, 20.0, cv::Size(3840, 2160)));
        const FramePtr frame = colourFrame(3840, 2160, 3);
        std::atomic<int> accepted{0};
        std::atomic<bool> started{false};
        std::thread pusher([&] {
            for (int i = 0; i < 40; ++i) {
                started = true;
                if (recorder.push(frame)) ++accepted;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(started && accepted >= 3, waitlimit);
        recorder.stop();
        pusher.join();
        QVERIFY(accepted < 40);  // the stop came before the end: later pushes were refused
        QCOMPARE(recorder.framesWritten(), std::uint64_t(accepted));
        checkVideo(QString::fromStdString(file), 3840, 2160, accepted);
        QVERIFY(!recorder.push(frame));
    }
};

QTEST_MAIN(TestCamwinOutput)
#include "tst_camwin_output.moc"
