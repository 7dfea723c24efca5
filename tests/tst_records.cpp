// The record beside each picture and the measurement log, read back by Python's own json
// and csv readers, as the scripts that use them would.

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include "formats/measurementlog.h"
#include "formats/numbers.h"
#include "formats/picturerecord.h"
#include "formats/wholefile.h"
#include "smalldisk.h"

namespace {

// Runs a Python script on one file and gives what it printed.
QString python(const char* script, const QString& file) {
    // The script is passed with -c, so the file's path is sys.argv[1] inside it. Any failure comes
    // back as text starting with "failed: ", which matches no expected output, so the comparison
    // that fails also shows Python's traceback.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {"-c", script, file});
    // waitForFinished also gives false when the interpreter could not be started, so a missing
    // python3 takes this branch as well as a timeout or a script that raised.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    // print ends its output with a newline; trimming it lets the expected texts end without one,
    // while the newlines between lines stay.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fully filled record that the tests start from. Each call builds a new one, so a test can
// change its copy without touching the others.
formats::PictureRecord microscopeStill() {
    formats::PictureRecord r;
    r.program = "Orvantis";
    r.version = "1.2";
    r.file = "data1.bmp";
    // The offset equals the one initTestCase sets for December, so the written time is expected to
    // show the same clock reading, 09:41:07.250+01:00.
    r.taken = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 7, 250), QTimeZone(3600));
    // The exposure and its seconds agree: 2 to the power of -5 is 0.03125, which binary holds
    // exactly.
    r.camera = {1, 640, 480, -5, 40, 2, "simulated camera 1", 0.03125};
    r.scale.mode = 1;
    // Quotes have to be escaped in JSON, and µ takes two bytes in UTF-8, so this name tests both
    // on its way to Python.
    r.scale.name = QString::fromUtf8("Plan \"Apo\" 10x/0.25, µ-oil");
    r.scale.magnification = 10.0;
    r.scale.pixelLengthText = "2.8";
    r.scale.pixelLengthUm = 2.8;
    // In binary this quotient is 0.27999999999999997, not the double nearest 0.28, so the expected
    // "0.28" shows that the writer rounds.
    r.scale.micrometresPerPixel = 2.8 / 10.0;
    r.view.equaliser = true;
    r.view.equaliserTiles = 4;
    r.view.equaliserAmplitude = 3;
    r.view.equaliserClipLimit = 3 / 10.0;
    r.lamp = {true, "brightfield", 75};
    return r;
}

}  // namespace

// The tests share only the time zone and the temporary folder, where each uses file names of its
// own, so none depends on what another left there.
class TestRecords : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Runs before the other test functions, so the zone is in place before a time is converted.
    // The POSIX form counts hours west of Greenwich, which is why CET-1 means +01:00.
    void initTestCase() {
        // Records are in local time: Central European here, +01:00 in December (a rule of
        // its own, so no time zone files are needed).
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    }

    void aStillsRecordReadsBackInPython() {
        const QString file = dir.filePath("data1.bmp.json");
        // The suffix is added to the whole name and the picture's own extension stays: data1.bmp
        // gives data1.bmp.json.
        QCOMPARE(formats::recordPath(dir.filePath("data1.bmp")), file);
        QVERIFY(formats::writeWholeFile(file, formats::recordJson(microscopeStill())));
        // Values are fetched by plain subscript, so a key missing from the record raises KeyError
        // and python() returns its failure text. Only keys that may rightly be absent are asked
        // for with "in".
        const char* script =
            "import sys, json\n"
            "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
            "s = r['scale']\n"
            "print(r['kind'], r['file'], r['time'], r['program']['name'], "
            "r['program']['version'])\n"
            "print(s['mode'], s['objective'], s['magnification'], s['pixel_length_um'])\n"
            "print(s['calibrated'], s['um_per_pixel'], 'arcsec_per_pixel' in s)\n"
            "c = r['camera']\n"
            "print(c['index'], c['name'], c['frame_width_px'], c['exposure'], c['exposure_s'])\n"
            "v = r['view']\n"
            "print(v['equaliser'], v['equaliser_tiles'], v['equaliser_amplitude'],\n"
            "      v['equaliser_clip_limit'], r['lamp']['mode'])\n"
            "print('video' in r)\n";
        // The magnification 10.0 is written without a decimal point, so Python reads an integer
        // and prints 10.
        QCOMPARE(python(script, file),
                 QString::fromUtf8("still data1.bmp 2026-12-16T09:41:07.250+01:00 Orvantis 1.2\n"
                                   "microscope Plan \"Apo\" 10x/0.25, µ-oil 10 2.8\n"
                                   "True 0.28 False\n"
                                   "1 simulated camera 1 640 -5 0.03125\n"
                                   "True 4 3 0.3 brightfield\n"
                                   "False"));
    }

    // Where the label says "(uncalibrated)" there is no scale, and values JSON cannot hold
    // (a pixel length typed as "inf") leave the record readable.
    void anUncalibratedRecordHasNoScale() {
        formats::PictureRecord r = microscopeStill();
        r.scale.pixelLengthText = "inf";
        r.scale.pixelLengthUm = std::numeric_limits<double>::infinity();
        // This unset value is what makes the record uncalibrated: "calibrated" becomes false and
        // no per-pixel key is written.
        r.scale.micrometresPerPixel.reset();
        // With the lamp not connected, the mode and the 0 are left out, and "connected" is the
        // only key in its object.
        r.lamp = {false, "off", 0};
        // An empty name and an unset exposure time drop their keys altogether, rather than being
        // written as an empty text or null.
        r.camera.name.clear();
        r.camera.exposureSeconds.reset();
        const QString file = dir.filePath("uncalibrated.json");
        QVERIFY(formats::writeWholeFile(file, formats::recordJson(r)));
        // The ending "_pixel" matches both um_per_pixel and arcsec_per_pixel, so the empty list
        // rules out either scale.
        const char* script =
            "import sys, json\n"
            "r = json.load(open(sys.argv[1]))\n"
            "s = r['scale']\n"
            "print(s['calibrated'], sorted(k for k in s if k.endswith('_pixel')),\n"
            "      'pixel_length_um' in s, s['pixel_length_text'], r['lamp'])\n"
            "print(sorted(k for k in r['camera'] if k in ('name', 'exposure_s')))\n";
        QCOMPARE(python(script, file), QString("False [] False inf {'connected': False}\n[]"));
    }

    void aVideosRecordHasItsFrameTimes() {
        formats::PictureRecord r = microscopeStill();
        r.file = "data2_TL0.5sec.avi";
        // Clears the microscope's values first, so that only the telescope's fields set below are
        // in the scale.
        r.scale = {};
        r.scale.mode = 2;
        r.scale.name = "Refractor 80/400";
        r.scale.focalLengthMm = 400.0;
        r.scale.pixelLengthText = "2.2";
        r.scale.pixelLengthUm = 2.2;
        // Agrees with the two values above: 206.264806 x 2.2 / 400 is about 1.134456 arcseconds
        // per pixel.
        r.scale.arcsecondsPerPixel = 1.134456434347591;
        formats::VideoRecord v;
        v.timelapsePeriodS = 0.5;
        v.framesWritten = 3;
        // Given at -05:00 on purpose: 09:00 there is 14:00 UTC, and the record must show it as
        // 15:00 at +01:00.
        v.firstFrame = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone(-5 * 3600));
        v.lastFrame = v.firstFrame->addMSecs(1034);
        v.frameTimesS = {0.0, 0.516667, 1.034};
        // Having a video part turns the kind to "video" and leaves out the top-level time,
        // although r.taken is still set from the still.
        r.video = v;
        const QString file = dir.filePath("video.json");
        QVERIFY(formats::writeWholeFile(file, formats::recordJson(r)));
        const char* script =
            "import sys, json\n"
            "r = json.load(open(sys.argv[1]))\n"
            "v = r['video']; s = r['scale']\n"
            "print(r['kind'], 'time' in r, s['telescope'], s['focal_length_mm'],\n"
            "      s['arcsec_per_pixel'])\n"
            "print(v['nominal_fps'], v['timelapse_period_s'], v['frames_written'])\n"
            "print(v['first_frame_time'], v['last_frame_time'], v['frame_times_s'])\n";
        QCOMPARE(python(script, file),
                 QString("video False Refractor 80/400 400 1.13445643434759\n"
                         "20 0.5 3\n"
                         "2026-12-16T15:00:00.000+01:00 2026-12-16T15:00:01.034+01:00 "
                         "[0, 0.516667, 1.034]"));

        // A recording without time-lapse and without frames says so in plain values.
        r.video = formats::VideoRecord{};
        // The same path is written again with a shorter record. Anything left over from the longer
        // one would follow the closing brace and make json.load fail.
        QVERIFY(formats::writeWholeFile(file, formats::recordJson(r)));
        QCOMPARE(python("import sys, json\n"
                        "v = json.load(open(sys.argv[1]))['video']\n"
                        "print(v['timelapse_period_s'], v['frames_written'],\n"
                        "      v['first_frame_time'], v['frame_times_s'])\n",
                        file),
                 QString("None 0 None []"));
    }

    // Every number in a record is written at the precision it carries: 15 significant
    // digits, so that the error of binary arithmetic does not show and nothing typed or worked
    // out to that precision is lost.
    void numbersAreWrittenAtThePrecisionTheyCarry_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.8 um through 10x") << 2.8 / 10.0 << "0.28";
        QTest::newRow("a sum of tenths") << 0.1 + 0.2 << "0.3";
        QTest::newRow("a third") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("15 digits stay") << 1.13445643434759 << "1.13445643434759";
        // The same number as the row above with one digit more: the sixteenth digit is rounded
        // away, so both rows give one text.
        QTest::newRow("16 digits go") << 1.134456434347591 << "1.13445643434759";
        QTest::newRow("a power of two") << std::exp2(-13) << "0.0001220703125";
        QTest::newRow("whole") << 400.0 << "400";
        // Nine digits stand before the point, which leaves six of the fifteen after it: .123456789
        // becomes .123457.
        QTest::newRow("large") << 123456789.123456789 << "123456789.123457";
        // Values this small switch to exponent form, while 0.0001220703125 above is still written
        // out.
        QTest::newRow("small") << 2.8 / 10.0 * 1e-6 << "2.8e-07";
        QTest::newRow("negative") << -(0.1 + 0.2) << "-0.3";
    }
    void numbersAreWrittenAtThePrecisionTheyCarry() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formats::carriedText(value)), text);
        formats::PictureRecord r = microscopeStill();
        // The one value goes into three separate objects of the record, scale, camera and view, to
        // show that they all format numbers alike.
        r.scale.micrometresPerPixel = value;
        r.camera.exposureSeconds = value;
        r.view.lightness = value;
        const QByteArray json = formats::recordJson(r);
        for (const char* key : {"um_per_pixel", "exposure_s", "lightness"}) {
            // The character after the number is part of the match. Without it, "0.3" would also be
            // found at the start of 0.30000000000000004.
            QVERIFY2(json.contains(QByteArray("\"") + key + "\": " + text.toUtf8() + ",") ||
                         json.contains(QByteArray("\"") + key + "\": " + text.toUtf8() + "\n"),
                     json.constData());
        }
    }

    void localTimeCarriesItsOffset() {
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = formats::isoLocalTime(now);
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // Parsing the text alone must give the same instant to the millisecond, so an offset that
        // did not belong to the clock reading would show as a shift.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 now.toMSecsSinceEpoch());
    }

    // Header once, then one row per measurement, never rewritten; fields with commas and
    // quotes (the angle label has both marks) come back whole.
    void measurementsAppendRowsUnderOneHeader() {
        const QString file = dir.filePath("measurements.csv");
        formats::MeasurementRow a;
        a.time = "2026-12-16T09:41:07.250+01:00";
        a.x0 = 10;
        a.y0 = 20;
        a.x1 = 110;
        a.y1 = 20;
        a.lengthPx = "100.00";
        a.lengthUm = "28.00";
        a.label = "length: 28.00um";
        a.objectiveOrTelescope = "LWD Plan 50x/0.55, long working distance";
        a.lastNumber = "7";
        a.lastFile = "data7.bmp";
        formats::MeasurementRow b;
        b.time = "2026-12-16T09:42:00.000+01:00";
        // Only x1 is set; the other three coordinates keep their default and are expected as 0 in
        // the file, whereas unset text fields come out empty.
        b.x1 = 1000;
        b.lengthPx = "1000.00";
        b.sizeArcmin = "18";
        b.sizeArcsec = "54.4";
        // The total matches the two parts: 18 x 60 + 54.4 = 1134.4 arcseconds, here with one more
        // decimal.
        b.sizeTotalArcsec = "1134.44";
        b.label = "size: 18'54.4\"";
        b.objectiveOrTelescope = "Refractor 80/400";
        QVERIFY(formats::appendMeasurement(file, a));
        const QByteArray first = readAll(file);
        QVERIFY(formats::appendMeasurement(file, b));
        // The bytes after the first append must still open the file after the second, which shows
        // that the header and first row were left as they were.
        QVERIFY(readAll(file).startsWith(first));
        // Joining the parsed fields with a bar shows where the reader split them: a comma inside
        // the objective's name must not start a new field.
        const char* script =
            "import sys, csv\n"
            "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
            "for r in rows: print('|'.join(r))\n";
        QCOMPARE(python(script, file),
                 QString("time|x0_px|y0_px|x1_px|y1_px|length_px|length_um|size_arcmin|"
                         "size_arcsec|size_total_arcsec|label|objective_or_telescope|"
                         "last_number|last_file\n"
                         "2026-12-16T09:41:07.250+01:00|10|20|110|20|100.00|28.00||||"
                         "length: 28.00um|LWD Plan 50x/0.55, long working distance|7|data7.bmp\n"
                         "2026-12-16T09:42:00.000+01:00|0|0|1000|0|1000.00||18|54.4|1134.44|"
                         "size: 18'54.4\"|Refractor 80/400||"));
    }

    void aMeasurementThatDoesNotFitLeavesTheLogWhole() {
        SmallDisk disk(16);
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        const QString file = disk.filePath("measurements.csv");
        formats::MeasurementRow row;
        row.label = "length: 5.00px";
        // This row has to go in before the disk is filled, since it creates the log and takes the
        // page that the longer row will outgrow.
        QVERIFY(formats::appendMeasurement(file, row));
        const QByteArray before = readAll(file);
        // One page is the log's; the rest is filled, so a row longer than what is left of
        // the page cannot be written.
        QVERIFY(disk.fill());
        row.label = QString(5000, 'x');
        QVERIFY(!formats::appendMeasurement(file, row));
        // A failed append must not leave part of its row behind: the log is compared byte for byte
        // with its state before the attempt.
        QCOMPARE(readAll(file), before);
        // A log in a folder that does not exist is reported as a failure too.
        QVERIFY(!formats::appendMeasurement(disk.filePath("missing/measurements.csv"), row));
    }
};

// No application object is made: the tests wait for Python with blocking calls and need no event
// loop.
QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
