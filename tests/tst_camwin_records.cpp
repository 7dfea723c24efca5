// What is saved with each picture: the record beside every still and video, the calibrated
// TIFF, the FITS and OME-TIFF stills, the measurement log, and stills that are saved whole or
// not at all.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camerarig.h"
#include "imaging/measurement.h"
#include "smalldisk.h"
#include "waitlimit.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
            "print(s['calibrated'], s['um_per_pixel'] == 0.28, s['pixel_length_text'])\n"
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

    // A FITS still in telescope mode and an OME-TIFF still in microscope mode carry in their
    // own headers what their records say: astropy reads the focal length, the scale, the
    // capture time and the exposure of the simulated camera (2^-8 s at the slider's -8),
    // tifffile the micrometres a pixel; both read the camera's frame as it came.
    void scienceStillsCarryTheirRecordInTheirHeaders() {
        Live live;
        auto& u = *live.w.ui;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        live.choose(false);
        u.lineEdit_imgformat->setText("fits");
        u.pushButton_saveimg->click();
        QTRY_VERIFY(QFile::exists(live.saved("data1.fits.json")));
        live.choose(true);
        u.lineEdit_imgformat->setText("ome.tif");
        u.pushButton_saveimg->click();
        QTRY_VERIFY(QFile::exists(live.saved("data2.ome.tif.json")));
        const QDateTime after = QDateTime::currentDateTimeUtc();

        const char* script =
            "import sys, json, datetime\n"
            "import xml.etree.ElementTree as ET\n"
            "import numpy as np, tifffile\n"
            "from astropy.io import fits\n"
            "def utc(r):\n"
            "    t = datetime.datetime.fromisoformat(r['time'])\n"
            "    return t.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%f')[:-3]\n"
            "path = sys.argv[1] + '/data1.fits'\n"
            "with fits.open(path) as f:\n"
            "    h = f[0].header; d = f[0].data\n"
            "np.ascontiguousarray(np.moveaxis(d, 0, -1)).tofile(path + '.raw')\n"
            "r = json.load(open(path + '.json')); c = r['camera']; s = r['scale']\n"
            "print(h['FOCALLEN'] == s['focal_length_mm'], h['PIXSCALE'] == s['arcsec_per_pixel'],\n"
            "      h['DATE-OBS'] == utc(r), h['EXPTIME'] == c['exposure_s'], h['GAIN'] == "
            "c['gain'])\n"
            "print(h['TELESCOP'], h['FOCALLEN'], h['INSTRUME'], h['EXPTIME'], c['exposure'], "
            "sep='|')\n"
            "print(h['DATE-OBS'])\n"
            "path = sys.argv[1] + '/data2.ome.tif'\n"
            "with tifffile.TiffFile(path) as t:\n"
            "    a = t.series[0].asarray(); x = ET.fromstring(t.ome_metadata); ome = t.is_ome\n"
            "np.ascontiguousarray(a).tofile(path + '.raw')\n"
            "r = json.load(open(path + '.json'))\n"
            "o = '{http://www.openmicroscopy.org/Schemas/OME/2016-06}'\n"
            "px = x.find(o + 'Image/' + o + 'Pixels')\n"
            "date = x.find(o + 'Image/' + o + 'AcquisitionDate').text\n"
            "print(ome, px.get('PhysicalSizeX'), px.get('PhysicalSizeXUnit'), "
            "r['scale']['um_per_pixel'],\n"
            "      date == utc(r) + 'Z', r['camera']['exposure_s'], "
            "r['view']['equaliser_clip_limit'])\n";
        const QStringList lines = python(script, live.folder()).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("True True True True True"));
        QCOMPARE(lines[1], QString("400mm - Refractor|400.0|simulated camera 0|0.00390625|-8"));
        QCOMPARE(lines[3], QString::fromUtf8("True 0.28 µm 0.28 True 0.00390625 2"));
        // The time the frame was captured, in UTC, between the test's start and end.
        QDateTime captured = QDateTime::fromString(lines[2], Qt::ISODateWithMs);
        captured.setTimeZone(QTimeZone::utc());
        QVERIFY2(captured.isValid() && before <= captured && captured <= after,
                 qPrintable(lines[2]));

        for (const char* name : {"data1.fits", "data2.ome.tif"}) {
            const QByteArray raw = readAll(live.saved(QString(name) + ".raw"));
            const cv::Mat rgb(120, 160, CV_8UC3, const_cast<char*>(raw.constData()));
            QCOMPARE(raw.size(), qsizetype(rgb.total() * 3));
            cv::Mat bgr;
            cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
            QVERIFY2(
                testimages::identical(bgr, live.rig.a) || testimages::identical(bgr, live.rig.b),
                name);
        }
        QCOMPARE(u.lineEdit_imgnumber->text(), QString("3"));
    }

    // A still and a measurement name when their frame was captured, not when a pass processed
    // it: while frozen, the frozen frame's time, however many passes have shown it since.
    void aFrozenFramesStillAndMeasurementCarryItsCaptureTime() {
        Live live;
        auto& w = live.w;
        w.ui->pushButton_freeze->click();
        QVERIFY(w.freeze);
        // A pass under way at the click may still read one frame: the frozen one is read by
        // the time two more passes have ended.
        camtest::waitPasses(w, 2);
        const QDateTime frozenAt = QDateTime::currentDateTime();
        // Each pass waits 10 ms for a key: these take well over half a second.
        camtest::waitPasses(w, 60);
        w.ui->pushButton_saveimg->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(live.saved("data1.bmp.json")), waitlimit);
        const QString still =
            python("import sys, json\nprint(json.load(open(sys.argv[1]))['time'])",
                   live.saved("data1.bmp.json"));
        w.measure();
        w.mousemove_event(imaging::mouseLeftButtonDown, 10, 20, 0, nullptr);
        w.mousemove_event(imaging::mouseLeftButtonDown, 110, 20, 0, nullptr);
        const QString log = live.saved("measurements.csv");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), waitlimit);
        const QString measured = python(
            "import sys, csv\nprint(list(csv.DictReader(open(sys.argv[1], "
            "newline='')))[0]['time'])",
            log);
        for (const QString& time : {still, measured}) {
            const QDateTime t = QDateTime::fromString(time, Qt::ISODateWithMs);
            QVERIFY2(t.isValid(), qPrintable(time));
            QVERIFY2(t <= frozenAt,
                     qPrintable(time + " after " + frozenAt.toString(Qt::ISODateWithMs)));
            QVERIFY2(t > frozenAt.addSecs(-5), qPrintable(time));
        }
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
    void aStillThatDoesNotFitIsNotSaved_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("bmp") << "bmp";
        QTest::newRow("fits") << "fits";
        QTest::newRow("ome.tif") << "ome.tif";
    }
    void aStillThatDoesNotFitIsNotSaved() {
        QFETCH(QString, extension);
        SmallDisk disk(256);
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        Still s;
        auto& u = *s.w.ui;
        u.lineEdit_filepath->setText(disk.path());
        u.lineEdit_imgformat->setText(extension);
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
