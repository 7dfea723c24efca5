// What is saved with each picture: the record beside every still and video, the calibrated
// TIFF, the measurement log, and stills that are saved whole or not at all.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include "camerarig.h"
#include "imaging/measurement.h"
#include "smalldisk.h"
#include "waitlimit.h"

namespace {

using FramePtr = std::shared_ptr<const cv::Mat>;

// Runs a Python script with the given file as its argument and gives what it printed.
QString python(const QString& script, const QString& file) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {"-c", script, file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Frames in the video's first stream, counted by decoding them.
int framesInVideo(const QString& file) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return -1;
    bool ok = false;
    const int n = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// A live window over the simulated camera, saving into its own folder.
struct Live {
    Live() {
        w.ui->lineEdit_filepath->setText(folder());
        camtest::connectCamera(w);
    }
    ~Live() {
        if (w.vidrec) w.ui->pushButton_record->click();
    }
    QString folder() const { return rig.fx.path("savedata"); }
    QString saved(const QString& name) const { return folder() + "/" + name; }
    // Chooses a scope mode and its first real table entry, and lets the loop take it up.
    void choose(bool microscope) {
        if (microscope) {
            w.gotomicmode();
            w.ui->comboBox_micobject->setCurrentIndex(1);
        } else {
            w.gototelmode();
            w.ui->comboBox_telescopes->setCurrentIndex(1);
        }
        camtest::waitPasses(w);
    }

    camtest::Rig rig;
    camwin& w = rig.make();
};

// A window whose camera is said to run, with a still of our own to save.
struct Still {
    Still() {
        QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comconnect->isEnabled(), waitlimit);
        w.runcam = true;
    }
    ~Still() { w.runcam = false; }
    void setframe(FramePtr frame) { w.keepframe(std::move(frame)); }
    QString status() const { return w.ui->label_status->text(); }

    camtest::Rig rig;
    camwin& w = rig.make();
};

}  // namespace

class TestCamwinRecords : public QObject {
    Q_OBJECT

private slots:
    // The scale of a microscope still is the pixel length over the objective's magnification,
    // in its record and, for a TIFF, in the file itself, where ImageJ finds it.
    void aStillCarriesTheScaleOfTheChosenObjective() {
        Live live;
        auto& u = *live.w.ui;
        live.choose(true);
        u.pushButton_saveimg->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(live.saved("data1.bmp.json")), waitlimit);
        const char* script =
            "import sys, json\n"
            "r = json.load(open(sys.argv[1]))\n"
            "s = r['scale']; c = r['camera']\n"
            "print(r['file'], r['kind'], s['mode'], s['objective'], s['magnification'])\n"
            "print(s['calibrated'], s['um_per_pixel'] == 2.8 / 10, s['pixel_length_text'])\n"
            "print(c['index'], c['frame_width_px'], c['frame_height_px'], r['lamp'])\n";
        QCOMPARE(python(script, live.saved("data1.bmp.json")),
                 QString("data1.bmp still microscope 10X - Plan 10x 10\n"
                         "True True 2.8\n"
                         "0 160 120 {'connected': False}"));

        u.lineEdit_imgformat->setText("tif");
        u.pushButton_saveimg->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(live.saved("data2.tif.json")), waitlimit);
        // The camera's own frames, untouched by the view, are what the TIFF holds.
        const cv::Mat tif = cv::imread(live.saved("data2.tif").toStdString(), cv::IMREAD_UNCHANGED);
        QVERIFY(testimages::identical(tif, live.rig.a) || testimages::identical(tif, live.rig.b));
        const char* tiffscript =
            "import sys, tifffile\n"
            "t = tifffile.TiffFile(sys.argv[1])\n"
            "x = t.pages[0].tags['XResolution'].value\n"
            "print(t.imagej_metadata['unit'], abs(x[1] / x[0] - 2.8 / 10) < 1e-7)\n";
        QCOMPARE(python(tiffscript, live.saved("data2.tif")), QString("micron True"));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));
    }

    // The record of a recording times every frame the file holds, and the telescope's scale
    // is in arc seconds per pixel.
    void aVideoRecordTimesEveryFrameInTheFile() {
        Live live;
        auto& u = *live.w.ui;
        live.choose(false);
        u.pushButton_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(live.w.vidrec, waitlimit);
        camtest::waitPasses(live.w, 12);
        u.pushButton_record->click();
        const QString video = live.saved("data1.avi");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(video + ".json"), waitlimit);
        const int frames = framesInVideo(video);
        QVERIFY(frames >= 10);
        const char* script =
            "import sys, json, math\n"
            "r = json.load(open(sys.argv[1]))\n"
            "v = r['video']; s = r['scale']; t = v['frame_times_s']\n"
            "a = math.atan(2.8 / 1000 / 400) / (2 * math.pi) * 360 * 3600\n"
            "print(r['kind'], s['telescope'], abs(s['arcsec_per_pixel'] - a) < 1e-12)\n"
            "print(v['nominal_fps'], v['timelapse_period_s'], v['frames_written'], len(t))\n"
            "print(t[0], all(b > a for a, b in zip(t, t[1:])), t[-1] < 60)\n"
            "print(v['first_frame_time'] < v['last_frame_time'])\n";
        QCOMPARE(python(script, video + ".json"), QString("video 400mm - Refractor True\n"
                                                          "20 None %1 %1\n"
                                                          "0 True True\n"
                                                          "True")
                                                      .arg(frames));
    }

    // Each second click appends the measurement as the label shows it, with the last file.
    void twoMeasurementsGiveTwoRows() {
        Live live;
        auto& w = live.w;
        live.choose(true);
        w.ui->pushButton_saveimg->click();
        w.measure();
        w.mousemove_event(imaging::mouseLeftButtonDown, 10, 20, 0, nullptr);
        w.mousemove_event(imaging::mouseLeftButtonDown, 110, 20, 0, nullptr);
        w.gotomicmode();  // no mode: pixels
        QTRY_COMPARE_WITH_TIMEOUT(w.measurescale.load(), 0, waitlimit);
        w.mousemove_event(imaging::mouseLeftButtonDown, 0, 0, 0, nullptr);
        w.mousemove_event(imaging::mouseLeftButtonDown, 3, 4, 0, nullptr);
        const QString log = live.saved("measurements.csv");
        const char* script =
            "import sys, csv\n"
            "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
            "for r in rows:\n"
            "    print(r['x0_px'], r['y0_px'], r['x1_px'], r['y1_px'], r['length_px'],\n"
            "          r['length_um'], r['label'], r['objective_or_telescope'],\n"
            "          r['last_number'], r['last_file'], sep='|')\n";
        QTRY_COMPARE_WITH_TIMEOUT(
            python(script, log),
            QString("10|20|110|20|100.00|28.00|length: 28.00um|10X - Plan 10x|1|data1.bmp\n"
                    "0|0|3|4|5.00||length: 5.00px||1|data1.bmp"),
            waitlimit);
    }

    // A measurement that cannot be added to the log (something that is no file stands where
    // it goes) is reported; the next one, once the way is clear, is logged as usual.
    void aMeasurementThatCannotBeLoggedSaysSo() {
        Still s;
        auto& w = s.w;
        QSignalSpy messages(w.messageemitter, &Statusemitter::messagesignal);
        const QString log = w.ui->lineEdit_filepath->text() + "/measurements.csv";
        QVERIFY(QDir().mkpath(log));
        // Once started, each two clicks make a measurement.
        w.measure();
        const auto measure = [&] {
            w.mousemove_event(imaging::mouseLeftButtonDown, 0, 0, 0, nullptr);
            w.mousemove_event(imaging::mouseLeftButtonDown, 3, 4, 0, nullptr);
        };
        measure();
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("measurement not logged"), waitlimit);
        QVERIFY(QFileInfo(log).isDir());

        QVERIFY(QDir(log).removeRecursively());
        messages.clear();
        measure();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).isFile(), waitlimit);
        QCoreApplication::processEvents();
        for (const auto& m : messages) QVERIFY(m[0].toString() != "measurement not logged");
    }

    // A disk too small for the still: nothing is left under its name, the user is told, and
    // the number stays for another try. OpenCV's BMP writer alone would report success here
    // and leave an empty or cut-off file.
    void aStillThatDoesNotFitIsNotSaved() {
        SmallDisk disk(256);
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        Still s;
        auto& u = *s.w.ui;
        u.lineEdit_filepath->setText(disk.path());
        s.setframe(std::make_shared<const cv::Mat>(camtest::randomFrame(3, cv::Size(640, 480))));
        u.pushButton_saveimg->click();
        QCOMPARE(s.status(), QString("cannot write image"));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("1"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The picture is what counts: a record that no longer fits is reported, the still stays.
    void aRecordThatDoesNotFitLeavesTheStill() {
        SmallDisk disk(64);
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        Still s;
        auto& u = *s.w.ui;
        u.lineEdit_filepath->setText(disk.path());
        // 64 x 48 pixels make a BMP of 9270 bytes: three pages, with no room for the record.
        const FramePtr frame =
            std::make_shared<const cv::Mat>(camtest::randomFrame(4, cv::Size(64, 48)));
        s.setframe(frame);
        QVERIFY(disk.fill(3 * 4096));
        u.pushButton_saveimg->click();
        QCOMPARE(s.status(), QString("record not written"));
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("2"));
        QVERIFY(testimages::identical(
            cv::imread(disk.filePath("data1.bmp").toStdString(), cv::IMREAD_UNCHANGED), *frame));
        QVERIFY(!QFile::exists(disk.filePath("data1.bmp.json")));
    }
};

QTEST_MAIN(TestCamwinRecords)
#include "tst_camwin_records.moc"
