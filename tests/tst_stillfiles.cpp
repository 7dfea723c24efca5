// The still's file: calibrated TIFF bytes and a write that leaves a file whole or not at all.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "formats/tiffstill.h"
#include "formats/wholefile.h"
#include "smalldisk.h"

Q_DECLARE_METATYPE(std::optional<formats::TiffScale>)

namespace {

formats::StillPixels pixelsOf(const cv::Mat& m) {
    return {m.cols, m.rows, m.channels(), m.step[0], m.data};
}

cv::Mat noise(int rows, int cols, int type) {
    cv::Mat m(rows, cols, type);
    cv::randu(m, 0, 256);
    return m;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tags and ImageJ's reading of a TIFF file, as tifffile sees them.
QString tiffTags(const QString& path) {
    const char* script =
        "import sys, tifffile\n"
        "t = tifffile.TiffFile(sys.argv[1])\n"
        "p = t.pages[0]\n"
        "def tag(n):\n"
        "    v = p.tags.get(n)\n"
        "    return None if v is None else v.value\n"
        "x = tag('XResolution'); y = tag('YResolution'); u = tag('ResolutionUnit')\n"
        "print('x', None if x is None else x[0] / x[1])\n"
        "print('y', None if y is None else y[0] / y[1])\n"
        "print('unit', None if u is None else int(u))\n"
        "m = t.imagej_metadata\n"
        "print('imagej', None if m is None else m.get('unit'))\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {"-c", script, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestStillFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The pixels must stay what OpenCV's own TIFF writer gave before: the same picture comes
    // back from both files, for colour and gray, for a frame that is a window into a wider
    // one (rows further apart than the picture is wide) and for one whose buffer ends where
    // its last row does.
    void keepsThePixelsOfOpenCvsTiff_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("window");
        QTest::newRow("colour") << CV_8UC3 << false;
        QTest::newRow("gray") << CV_8UC1 << false;
        QTest::newRow("colour window") << CV_8UC3 << true;
        QTest::newRow("gray window") << CV_8UC1 << true;
    }
    void keepsThePixelsOfOpenCvsTiff() {
        QFETCH(int, type);
        QFETCH(bool, window);
        cv::Mat whole = noise(61, 97, type);
        const cv::Mat frame = window ? whole(cv::Rect(5, 3, 77, 50)) : whole;
        const auto bytes = formats::encodeTiff(pixelsOf(frame), formats::TiffScale{3.5, "micron"});
        QVERIFY(bytes);
        const QString ours = dir.filePath("ours.tif");
        QVERIFY(formats::writeWholeFile(ours, *bytes));
        const QString theirs = dir.filePath("theirs.tif");
        QVERIFY(cv::imwrite(theirs.toStdString(), frame));

        const cv::Mat a = cv::imread(ours.toStdString(), cv::IMREAD_UNCHANGED);
        const cv::Mat b = cv::imread(theirs.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(a.type(), b.type());
        QCOMPARE(a.size(), b.size());
        QCOMPARE(cv::norm(a, b, cv::NORM_INF), 0.0);
        QCOMPARE(cv::norm(a, frame, cv::NORM_INF), 0.0);
    }

    // ImageJ reads the unit from its description and the pixel size from the resolutions,
    // which must then carry no TIFF unit (1, none) of their own; uncalibrated stills carry
    // neither.
    void carriesTheScaleAsImageJReadsIt_data() {
        QTest::addColumn<std::optional<formats::TiffScale>>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("microscope, 2.8 um through 10x")
            << std::optional(formats::TiffScale{1.0 / 0.28, "micron"})
            << "x 3.5714285714\ny 3.5714285714\nunit 1\nimagej micron";
        QTest::newRow("telescope, arc seconds")
            << std::optional(formats::TiffScale{1.0 / 1.134, "arcsec"})
            << "x 0.8818342152\ny 0.8818342152\nunit 1\nimagej arcsec";
        QTest::newRow("uncalibrated")
            << std::optional<formats::TiffScale>() << "x None\ny None\nunit None\nimagej None";
    }
    void carriesTheScaleAsImageJReadsIt() {
        QFETCH(std::optional<formats::TiffScale>, scale);
        QFETCH(QString, expected);
        const cv::Mat frame = noise(20, 30, CV_8UC3);
        const auto bytes = formats::encodeTiff(pixelsOf(frame), scale);
        QVERIFY(bytes);
        const QString file = dir.filePath("scaled.tif");
        QVERIFY(formats::writeWholeFile(file, *bytes));
        const QStringList lines = tiffTags(file).split('\n');
        const QStringList want = expected.split('\n');
        QCOMPARE(lines.size(), want.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // libtiff keeps a resolution as a fraction of float precision: a few parts in
            // 10^8, far below what a measurement can tell.
            bool number = false;
            const double v = lines[i].section(' ', 1).toDouble(&number);
            if (number && (lines[i].startsWith('x') || lines[i].startsWith('y'))) {
                const double w = want[i].section(' ', 1).toDouble();
                QVERIFY2(std::abs(v / w - 1.0) < 1e-7, qPrintable(lines[i] + " / " + want[i]));
            } else {
                QCOMPARE(lines[i], want[i]);
            }
        }
    }

    void refusesWhatItCannotWrite_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("perUnit");
        QTest::addColumn<QString>("unit");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("two channels") << int(CV_8UC2) << 1.0 << "micron";
        QTest::newRow("16 bits") << int(CV_16UC3) << 1.0 << "micron";
        QTest::newRow("scale zero") << int(CV_8UC3) << 0.0 << "micron";
        QTest::newRow("scale negative") << int(CV_8UC3) << -2.0 << "micron";
        QTest::newRow("scale nan") << int(CV_8UC3) << nan << "micron";
        QTest::newRow("scale inf") << int(CV_8UC3) << inf << "micron";
        QTest::newRow("unit that breaks the description") << int(CV_8UC3) << 1.0 << "mi\nunit=cm";
    }
    void refusesWhatItCannotWrite() {
        QFETCH(int, type);
        QFETCH(double, perUnit);
        QFETCH(QString, unit);
        const cv::Mat frame(8, 8, type, cv::Scalar::all(7));
        formats::StillPixels p = pixelsOf(frame);
        if (frame.depth() != CV_8U) p.channels = 0;  // what a caller would pass for it
        QVERIFY(!formats::encodeTiff(p, formats::TiffScale{perUnit, unit.toStdString()}));
    }

    void replacesAFileWhole() {
        const QString file = dir.filePath("replaced.bin");
        QVERIFY(formats::writeWholeFile(file, QByteArray(5000, 'a')));
        QVERIFY(formats::writeWholeFile(file, "short"));
        QCOMPARE(readAll(file), QByteArray("short"));
        QCOMPARE(QDir(dir.path()).entryList({"replaced*"}, QDir::Files),
                 QStringList{"replaced.bin"});
    }

    void failsIntoAMissingFolder() {
        QVERIFY(!formats::writeWholeFile(dir.filePath("missing/file.bin"), "x"));
        QVERIFY(!QFile::exists(dir.filePath("missing")));
    }

    // A disk that fills up mid-file leaves the old file as it was and no half file beside it.
    void failsWholeOnAFullDisk() {
        SmallDisk disk(64);
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        const QString file = disk.filePath("still.bmp");
        QVERIFY(formats::writeWholeFile(file, "the old still"));
        QVERIFY(!formats::writeWholeFile(file, QByteArray(200 * 1024, 'b')));
        QCOMPARE(readAll(file), QByteArray("the old still"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"still.bmp"});
        // And with the disk already full to the last page, even a small file fails.
        QVERIFY(disk.fill());
        QVERIFY(!formats::writeWholeFile(disk.filePath("small.json"), QByteArray(100, 's')));
        QVERIFY(!QFile::exists(disk.filePath("small.json")));
    }
};

QTEST_APPLESS_MAIN(TestStillFiles)
#include "tst_stillfiles.moc"
