// Raw capture as the user meets it in the window: REC with the video format "ser" writes the
// camera's own frames to a SER file that Siril reads whole, beside a record whose frame times
// are the trailer's; a frame the camera skips is one dropped frame in the counts shown, the
// record and the file; the counts show while either kind of recording runs; the mode selector
// switches the camera, and a mode the camera refuses gives the previous one back.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <chrono>
#include <cstring>
#include <limits>

#include "camerarig.h"
#include "formats/serfile.h"
#include "serbytes.h"
#include "smalldisk.h"
#include "waitlimit.h"

using namespace std::chrono_literals;

namespace {

QJsonObject readRecord(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject();
}

// Siril's command line on a script; its whole output, empty when it did not run to its end.
QString siril(const QString& folder, const QByteArray& script) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Siril keeps its settings under the user's folder: a folder of the test's own instead.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", folder + "/config");
    env.insert("HOME", folder);
    process.setProcessEnvironment(env);
    process.start("siril-cli", {"-d", folder, "-s", "-"});
    if (!process.waitForStarted(waitlimit)) return {};
    process.write(script);
    process.closeWriteChannel();
    if (!process.waitForFinished(waitlimit) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return QString::fromUtf8(process.readAll());
}

// A window over the simulated camera delivering the rig's frames a and b, saving into its own
// folder, with the video format chosen.
struct Raw {
    explicit Raw(const QString& format = "ser") {
        w.ui->lineEdit_filepath->setText(folder());
        auto* box = w.findChild<QComboBox*>("comboBox_videoformat");
        box->setCurrentIndex(box->findText(format));
        camtest::connectCamera(w);
    }
    ~Raw() {
        if (rig.fx.win && w.vidrec) w.ui->pushButton_record->click();
    }
    QString folder() const { return rig.fx.path("savedata"); }
    QString saved(const QString& name) const { return folder() + "/" + name; }
    QLabel* counts() const { return w.findChild<QLabel*>("label_reccounts"); }
    void startRecording() {
        w.ui->pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.vidrec, waitlimit);
    }
    void writtenAtLeast(std::uint64_t n) {
        QTRY_VERIFY_WITH_TIMEOUT(w.recorder() && w.recorder()->framesWritten() >= n, waitlimit);
    }

    camtest::Rig rig;
    camwin& w = rig.make();
};

// The mode selector of a window whose simulated camera delivers at most 640 x 480: it lists
// the four modes, and takes only the smallest.
struct Modes {
    Modes() {
        rig.sim->cameras->setMaxSize(cv::Size(640, 480));
        rig.sim->cameras->deliver({});
    }
    QComboBox* selector() const { return w.findChild<QComboBox*>("comboBox_cammode"); }
    void pick(const QString& text) {
        const int index = selector()->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        selector()->setCurrentIndex(index);
        emit selector()->activated(index);
    }
    camtest::Rig rig;
    camwin& w = rig.make();
};

}  // namespace

class TestCamwinCapture : public QObject {
    Q_OBJECT

private slots:
    // REC with "ser" writes the camera's frames as they came (the view's flip is not in them)
    // under the next free number, with the camera and the telescope in the header; Siril finds
    // every frame and their times in order, and the record's times are the trailer's.
    void recordsTheCamerasFramesToASerFileThatSirilReads() {
        Raw raw;
        QDir().mkpath(raw.folder());
        QFile(raw.saved("data1.avi")).open(QIODevice::WriteOnly);  // yesterday's video
        raw.w.gototelmode();
        raw.w.ui->comboBox_telescopes->setCurrentIndex(1);
        raw.w.ui->checkBox_flipx->setChecked(true);
        raw.startRecording();
        raw.writtenAtLeast(24);
        raw.w.ui->pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);

        const QString path = raw.saved("data2.ser");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + ".json"), waitlimit);
        QCOMPARE(raw.w.ui->lineEdit_imgnumber->text(), QString("3"));
        const SerBytes ser = readSer(path);
        QVERIFY(ser.whole());
        QVERIFY(ser.frames() > 0);
        QCOMPARE(ser.width(), 160);
        QCOMPARE(ser.height(), 120);
        QCOMPARE(ser.text(82), QByteArray("Orvantis simulated camera"));
        QCOMPARE(ser.text(122), QByteArray("400mm - Refractor"));
        const QByteArray a = bytesOf(raw.rig.a);
        const QByteArray b = bytesOf(raw.rig.b);
        for (int i = 0; i < ser.frames(); ++i) {
            QVERIFY2(ser.frame(i) == a || ser.frame(i) == b, qPrintable(QString::number(i)));
        }

        const QJsonObject video = readRecord(path + ".json").value("video").toObject();
        QCOMPARE(video.value("format").toString(), QString("ser"));
        QCOMPARE(video.value("frames_written").toInt(), ser.frames());
        QCOMPARE(video.value("frames_dropped").toInt(), 0);
        QVERIFY(video.value("mean_disk_rate_mb_per_s").toDouble() > 0);
        QVERIFY(video.value("camera_mode").toString().startsWith("160x120@30"));
        const QJsonArray times = video.value("frame_times_s").toArray();
        QCOMPARE(times.size(), ser.frames());
        // "2026-12-17T04:07:01.722076Z": whole seconds in UTC, then the microseconds.
        const QString utc = video.value("first_frame_utc").toString();
        QVERIFY2(utc.endsWith('Z') && utc.section('.', 1).size() == 7, qPrintable(utc));
        const QDateTime seconds = QDateTime::fromString(utc.section('.', 0, 0), Qt::ISODate);
        QVERIFY(seconds.isValid());
        const qint64 firstus =
            QDateTime(seconds.date(), seconds.time(), QTimeZone::utc()).toSecsSinceEpoch() *
                1000000 +
            utc.section('.', 1).left(6).toLongLong();
        for (int i = 0; i < ser.frames(); ++i) {
            const auto trailer = formats::fromSerTicks(ser.trailer(i));
            const qint64 trailerus =
                std::chrono::duration_cast<std::chrono::microseconds>(trailer.time_since_epoch())
                    .count();
            const qint64 recordus = firstus + qRound64(times[i].toDouble() * 1e6);
            QVERIFY2(std::abs(trailerus - recordus) < 1000,
                     qPrintable(QString("frame %1: %2 us apart").arg(i).arg(trailerus - recordus)));
        }

        const QString log =
            siril(raw.folder(), "requires 1.0.0\nseqstat data2 " +
                                    QFile::encodeName(raw.saved("stats")) + ".csv basic\n");
        QVERIFY2(!log.isEmpty(), "siril-cli did not run");
        QVERIFY2(log.contains(QString("frame count: %1").arg(ser.frames())), qPrintable(log));
        QVERIFY2(log.contains("Timestamps in the SER file are correctly ordered"), qPrintable(log));
    }

    // A time-lapse SER recording takes one camera frame per period, named as a video is;
    // switching time-lapse off while it runs makes it take every frame from then on.
    void aTimeLapseSerRecordingTakesOneFramePerPeriod() {
        Raw raw;
        raw.w.ui->lineEdit_Ttimelaps->setText("0.2");
        raw.w.ui->checkBox_timelapse->setChecked(true);
        raw.startRecording();
        raw.writtenAtLeast(4);
        raw.w.ui->checkBox_timelapse->setChecked(false);
        raw.writtenAtLeast(raw.w.recorder()->framesWritten() + 10);
        raw.w.ui->pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);
        const SerBytes ser = readSer(raw.saved("data1_TL0.2sec.ser"));
        QVERIFY(ser.whole());
        QVERIFY(ser.frames() > 0);
        // 100 ns ticks: more than the period between the first frames; among the last ten, the
        // camera's own spacing (30 a second), far below it.
        for (int i = 1; i < 4; ++i) QVERIFY(ser.trailer(i) - ser.trailer(i - 1) > 2000000);
        std::int64_t closest = std::numeric_limits<std::int64_t>::max();
        for (int i = ser.frames() - 10; i < ser.frames(); ++i) {
            closest = std::min(closest, ser.trailer(i) - ser.trailer(i - 1));
        }
        QVERIFY2(closest < 1000000, qPrintable(QString::number(closest)));
    }

    // A frame the camera skips is one dropped frame: in the counts shown while recording, in
    // the record (where it fell) and in a file whose count, frames and trailer agree.
    void aSkippedCameraFrameIsOneDroppedFrameEverywhere() {
        Raw raw;
        raw.startRecording();
        raw.writtenAtLeast(5);
        QTRY_VERIFY_WITH_TIMEOUT(raw.counts()->isVisible(), waitlimit);
        QVERIFY2(raw.counts()->text().contains("0 dropped"), qPrintable(raw.counts()->text()));
        raw.rig.sim->cameras->skipFrames(1);
        raw.writtenAtLeast(raw.w.recorder()->framesWritten() + 5);
        QTRY_VERIFY2_WITH_TIMEOUT(raw.counts()->text().contains(">1 dropped<"),
                                  qPrintable(raw.counts()->text()), waitlimit);
        raw.w.ui->pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);
        QVERIFY(raw.counts()->isHidden());

        const QString path = raw.saved("data1.ser");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + ".json"), waitlimit);
        const SerBytes ser = readSer(path);
        QVERIFY(ser.whole());
        QVERIFY(ser.frames() > 0);
        const QJsonObject video = readRecord(path + ".json").value("video").toObject();
        QCOMPARE(video.value("frames_written").toInt(), ser.frames());
        QCOMPARE(video.value("frames_dropped").toInt(), 1);
        QCOMPARE(video.value("frames_dropped_camera").toInt(), 1);
        const QJsonArray drops = video.value("drops").toArray();
        QCOMPARE(drops.size(), 1);
        const QJsonObject drop = drops[0].toObject();
        QCOMPARE(drop.value("count").toInt(), 1);
        QCOMPARE(drop.value("cause").toString(), QString("camera"));
        const int at = drop.value("before_frame").toInt();
        QVERIFY(at >= 5 && at < ser.frames());
        // The camera stamps each frame when it was due: two periods of 30 fps around the gap.
        QVERIFY(ser.trailer(at) - ser.trailer(at - 1) > 600000);
    }

    // The counts show for the AVI of the view as for SER, and go when the recording ends.
    void countsShowWhileAnAviRecordingRuns() {
        Raw raw("avi");
        raw.startRecording();
        raw.writtenAtLeast(3);
        QTRY_VERIFY2_WITH_TIMEOUT(
            raw.counts()->isVisible() && raw.counts()->text().contains(" frames"),
            qPrintable(raw.counts()->text()), waitlimit);
        raw.w.ui->pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);
        QVERIFY(raw.counts()->isHidden());
    }

    // Leaving the program, or a camera unplugged, mid-recording leaves a SER file that readers
    // take whole, with its record.
    void anEndMidRecordingLeavesAWholeSerFile_data() {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("exit") << false;
        QTest::newRow("camera unplugged") << true;
    }
    void anEndMidRecordingLeavesAWholeSerFile() {
        QFETCH(bool, unplug);
        Raw raw;
        raw.startRecording();
        raw.writtenAtLeast(5);
        const QString path = raw.saved("data1.ser");
        if (unplug) {
            raw.rig.sim->cameras->setUnplugged(true);
            QTRY_VERIFY_WITH_TIMEOUT(raw.rig.messages.contains("camera lost"), waitlimit);
            QVERIFY(!raw.w.vidrec);
            QVERIFY(raw.rig.messages.contains("stopped recording"));
        } else {
            raw.rig.fx.win.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + ".json"), waitlimit);
        const SerBytes ser = readSer(path);
        QVERIFY(ser.whole());
        QVERIFY(ser.frames() > 0);
        QCOMPARE(readRecord(path + ".json").value("video").toObject().value("frames_written"),
                 QJsonValue(ser.frames()));
    }

    // A disk that fills mid-recording ends the SER file with a count that matches its frames
    // and trailer, says so, and records what the file holds and why it stopped.
    void aFullDiskEndsTheSerFileWholeAndSaysSo() {
        SmallDisk disk(3 * 1024);
        REQUIRE_SMALL_DISK(disk);
        Raw raw;
        raw.w.ui->lineEdit_filepath->setText(disk.folder());
        raw.startRecording();
        // 57.6 kB frames at 30 a second: the disk is full within two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);
        QCOMPARE(raw.w.ui->label_status->text(), QString("disk full: recording stopped"));
        QCOMPARE(raw.w.ui->pushButton_record->styleSheet(),
                 raw.w.buttonstyleREC("record.png", "recordb.png", 0));
        QVERIFY(raw.counts()->isHidden());
        const QString path = disk.path("data1.ser");
        const SerBytes ser = readSer(path);
        QVERIFY(ser.whole());
        QVERIFY(ser.frames() > 0);
        const QJsonObject video = readRecord(path + ".json").value("video").toObject();
        QCOMPARE(video.value("frames_written").toInt(), ser.frames());
        QCOMPARE(video.value("stopped_by").toString(), QString("disk full"));
        // The capture thread hands the stopped file nothing more.
        const auto recorded = raw.w.capturecounts().recorded;
        camtest::waitPasses(raw.w, 10);
        QCOMPARE(raw.w.capturecounts().recorded, recorded);
    }

    // A save folder deleted mid-recording is noticed within a second or two: the recording
    // stops, says nothing was saved, and no record is attempted.
    void aDeletedSaveFolderStopsTheSerRecording() {
        Raw raw;
        const QString folder = raw.rig.fx.path("today");
        QVERIFY(QDir().mkpath(folder));
        raw.w.ui->lineEdit_filepath->setText(folder);
        raw.startRecording();
        raw.writtenAtLeast(5);
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!raw.w.vidrec, waitlimit);
        QCOMPARE(raw.w.ui->label_status->text(),
                 QString("save folder or video deleted: nothing saved"));
        QVERIFY(!raw.rig.messages.contains("record not written"));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The selector lists the camera's modes once it runs and switches to the one picked; one
    // the camera refuses gives a status text and the previous mode back, and frames go on.
    void switchesTheModeAndGivesTheOldOneBackWhenRefused() {
        Modes m;
        camtest::connectCamera(m.w);
        QTRY_VERIFY_WITH_TIMEOUT(m.selector()->isVisible(), waitlimit);
        QVERIFY(!m.w.ui->pushButton_comrefresh->isVisible());
        QVERIFY(m.selector()->findText("1920x1080@60") >= 0);
        m.pick("640x480@300");
        QTRY_COMPARE_WITH_TIMEOUT(m.w.ui->label_status->text(), QString("camera mode 640x480@300"),
                                  waitlimit);
        QTRY_VERIFY_WITH_TIMEOUT(m.selector()->isEnabled(), waitlimit);
        camtest::waitPasses(m.w, 3);
        QCOMPARE(camtest::finished(m.w)->size(), cv::Size(640, 480));

        m.pick("1280x720@120");
        QTRY_COMPARE_WITH_TIMEOUT(m.w.ui->label_status->text(),
                                  QString("camera refused 1280x720@120"), waitlimit);
        QTRY_VERIFY_WITH_TIMEOUT(m.selector()->isEnabled(), waitlimit);
        QCOMPARE(m.selector()->currentText(), QString("640x480@300"));
        camtest::waitPasses(m.w, 3);
        QVERIFY(m.w.loopruns());
        QCOMPARE((m.w.geometry().resolution), (std::array<int, 2>{640, 480}));

        // A disconnect gives "refresh" its place back; the next connect asks for the mode
        // picked last.
        camtest::disconnectCamera(m.w);
        QTRY_VERIFY_WITH_TIMEOUT(m.w.ui->pushButton_comrefresh->isVisible(), waitlimit);
        QVERIFY(!m.selector()->isVisible());
        camtest::connectCamera(m.w);
        QTRY_COMPARE_WITH_TIMEOUT(m.selector()->currentText(), QString("640x480@300"), waitlimit);
    }

    // --camera-mode presets the mode of every connect; one the camera refuses is said, and the
    // camera runs in the start mode.
    void aPresetModeIsAskedAtConnect_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("status");
        QTest::newRow("taken") << "640x480@300"
                               << "640x480@300"
                               << "camera connected";
        QTest::newRow("refused") << "1920x1080@60"
                                 << "640x480@30"
                                 << "camera refused 1920x1080@60";
    }
    void aPresetModeIsAskedAtConnect() {
        QFETCH(QString, preset);
        QFETCH(QString, shown);
        QFETCH(QString, status);
        Modes m;
        m.w.presetcameramode(devices::parseCameraMode(preset.toStdString()));
        camtest::connectCamera(m.w);
        QTRY_COMPARE_WITH_TIMEOUT(m.selector()->currentText(), shown, waitlimit);
        QTRY_VERIFY2_WITH_TIMEOUT(m.rig.messages.contains(status),
                                  qPrintable(m.rig.messages.join('|')), waitlimit);
    }
};

QTEST_MAIN(TestCamwinCapture)
#include "tst_camwin_capture.moc"
