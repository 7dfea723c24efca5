// The still's file: calibrated TIFF, FITS and OME-TIFF bytes, read back by the readers the
// field uses, and a write that leaves a file whole or not at all.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "formats/fitsstill.h"
#include "formats/ometiff.h"
#include "formats/picturerecord.h"
#include "formats/tiffstill.h"
#include "formats/wholefile.h"
#include "smalldisk.h"

// Encodes small random pictures as stills, writes them to disk and lets independent readers
// (OpenCV, tifffile, astropy, fitsverify) say what they find. The science formats go through one
// chain whose order matters: writeStills puts a still, its JSON record and a BMP side by side, a
// Python script reads still and record and dumps the decoded samples as .raw, and sameAsBmp holds
// that dump against the BMP. Other tests cover refused input, the choice of format by extension,
// and writes that fail. Files go into one shared temporary folder under names that differ between
// tests; the full-disk test uses a disk of its own.
Q_DECLARE_METATYPE(std::optional<formats::TiffScale>)

namespace {

// Borrows the matrix's memory without copying, so the matrix must outlive the result. The stride
// is step[0], the bytes from one row to the next, not width times channels: a 77 pixel wide colour
// window in a 97 pixel wide frame has rows of 231 bytes that lie 291 bytes apart.
formats::StillPixels pixelsOf(const cv::Mat& m) {
    return {m.cols, m.rows, m.channels(), m.step[0], m.data};
}

cv::Mat noise(int rows, int cols, int type) {
    cv::Mat m(rows, cols, type);
    // The upper bound of randu is exclusive, so 8-bit samples take values from 0 to 255. Noise
    // makes a shifted row or swapped channels show up, which a flat picture would hide.
    cv::randu(m, 0, 256);
    return m;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one; sameAsBmp
// tells such a result from a good dump by its size.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tags and ImageJ's reading of a TIFF file, as tifffile sees them.
QString tiffTags(const QString& path) {
    // Prints exactly four lines in a fixed order, x, y, unit and imagej, each a key, a space and a
    // value or None. carriesTheScaleAsImageJReadsIt compares them by position, so its expected
    // texts must change together with this script.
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
    // A reader that does not start, takes over a minute or exits with an error yields a text
    // beginning with "failed: ". It goes through the caller's comparison like any other output, so
    // the test fails there instead of passing for want of a reader.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs a program on the files and gives what it printed, or why it failed.
QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // Only a program that did not start or did not finish within two minutes is reported here. The
    // exit code is not looked at; instead the error stream is appended to the output below, so a
    // Python traceback or warning ends up in the compared text and makes the comparison fail.
    if (!p.waitForFinished(120000)) return QStringLiteral("failed: ") + p.errorString();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// A still as the window takes it: its frame (a window into a wider one where `window` says,
// so that rows lie further apart than the picture is wide), the record beside it, and a BMP of
// the same frame for the readers to be held against.
struct Still {
    // Also the stem of the files beside the still: the record, the BMP and the reader's dump add
    // .json, .bmp and .raw to the full name, extension included.
    QString name;
    cv::Mat frame;
    formats::PictureRecord record;
};

// The window keeps a margin on every side: it starts 7 columns and 5 rows in, and the wide frame
// is 20 columns and 11 rows larger. The returned matrix shares the wide one's reference-counted
// buffer, so the pixels stay valid after the local variable is gone.
cv::Mat stillFrame(int type, cv::Size size, bool window) {
    if (!window) return noise(size.height, size.width, type);
    const cv::Mat wide = noise(size.height + 11, size.width + 20, type);
    return wide(cv::Rect(cv::Point(7, 5), size));
}

// The part of a record common to both instruments; telescopeRecord and microscopeRecord fill in
// the scale. Tests reset single fields to see what the encoders write when a value is absent.
formats::PictureRecord baseRecord(const QString& file) {
    formats::PictureRecord r;
    r.program = "Orvantis";
    r.version = "1.2";
    r.file = file;
    // The zone is one hour ahead of UTC, so 00:41:07.250 on the 16th is 23:41:07.250 on the 15th.
    // A writer that drops the offset gets the day wrong as well as the hour, and the quarter
    // second shows whether milliseconds survive.
    r.taken = QDateTime(QDate(2026, 12, 16), QTime(0, 41, 7, 250), QTimeZone(3600));
    r.camera.name = "simulated camera 0";
    r.camera.gain = 35;
    r.camera.exposure = -8;
    // This is 2 to the power of -8, which a double holds exactly, so the readers' values can be
    // compared for equality and printed without rounding noise.
    r.camera.exposureSeconds = 0.00390625;
    return r;
}

formats::PictureRecord telescopeRecord(const QString& file) {
    formats::PictureRecord r = baseRecord(file);
    r.scale.mode = 2;
    r.scale.name = "400mm - Refractor";
    r.scale.focalLengthMm = 400.0;
    r.scale.pixelLengthText = "2.8";
    r.scale.pixelLengthUm = 2.8;
    // The angle one pixel covers, turned from radians into a share of the full circle and then
    // into arc seconds: 0.0028 mm over 400 mm is 7e-6 radians, about 1.444 arc seconds. No
    // micrometres per pixel are set, which is why sky.ome.tif is expected without a physical size.
    r.scale.arcsecondsPerPixel = std::atan(2.8 / 1000.0 / 400.0) / (2 * M_PI) * 360 * 3600;
    return r;
}

formats::PictureRecord microscopeRecord(const QString& file) {
    formats::PictureRecord r = baseRecord(file);
    r.scale.mode = 1;
    // The quotes, angle brackets and ampersand have a meaning in XML and the micro sign lies
    // outside ASCII, so this name comes back from the OME metadata unchanged only if it is escaped
    // and encoded properly.
    r.scale.name = QString::fromUtf8("Plan \"Apo\" 10x/0.25 <µ-oil> & more");
    r.scale.magnification = 10.0;
    r.scale.pixelLengthText = "2.8";
    r.scale.pixelLengthUm = 2.8;
    r.scale.micrometresPerPixel = 2.8 / 10.0;
    r.lamp = {true, "Darkfield - blue", 40};
    return r;
}

// Writes each still with `encode`, its record and its BMP into `dir`; false when any failed.
template <typename Encode>
bool writeStills(const QTemporaryDir& dir, const std::vector<Still>& stills, Encode encode) {
    // Stops at the first failure and leaves later stills unwritten, so the readers must not be run
    // unless this returned true. The Python scripts look for the record at the still's path plus
    // .json, so recordPath has to give that same name.
    for (const Still& s : stills) {
        const auto bytes = encode(pixelsOf(s.frame), s.record);
        const QString path = dir.filePath(s.name);
        if (!bytes || !formats::writeWholeFile(path, *bytes) ||
            !formats::writeWholeFile(formats::recordPath(path), formats::recordJson(s.record)) ||
            !cv::imwrite((path + ".bmp").toStdString(), s.frame)) {
            return false;
        }
    }
    return true;
}

// The pixels a reader dumped beside the still (rows top first, samples red, green, blue) are
// those of the still's BMP.
bool sameAsBmp(const QTemporaryDir& dir, const Still& s) {
    const QString path = dir.filePath(s.name);
    const bool colour = s.frame.channels() == 3;
    // The BMP is loaded with the channel count of the frame, as a gray one would otherwise come
    // back with three channels. OpenCV delivers blue first, whereas the dumps hold red first,
    // hence the conversion below.
    cv::Mat bmp =
        cv::imread((path + ".bmp").toStdString(), colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    if (bmp.empty()) return false;
    if (colour) cv::cvtColor(bmp, bmp, cv::COLOR_BGR2RGB);
    const QByteArray dumped = readAll(path + ".raw");
    // Only a header over the dumped bytes, with no copy, so the array must stay alive while it is
    // used. The size is compared first in the return below, and && keeps norm from reading past
    // the end of a short or missing dump.
    const cv::Mat read(bmp.rows, bmp.cols, bmp.type(), const_cast<char*>(dumped.constData()));
    return dumped.size() == static_cast<qsizetype>(bmp.total() * bmp.elemSize()) &&
           cv::norm(read, bmp, cv::NORM_INF) == 0.0;
}

}  // namespace

// The folder member lives as long as the test object and is removed with it. Rows of one
// data-driven test write to the same names again, so each row must write its files before reading
// them.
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
        // The window spans columns 5 to 81 and rows 3 to 52 of a picture 97 wide and 61 high, so
        // there are foreign pixels on all sides that a wrong stride would pull in.
        const cv::Mat frame = window ? whole(cv::Rect(5, 3, 77, 50)) : whole;
        const auto bytes = formats::encodeTiff(pixelsOf(frame), formats::TiffScale{3.5, "micron"});
        QVERIFY(bytes);
        const QString ours = dir.filePath("ours.tif");
        QVERIFY(formats::writeWholeFile(ours, *bytes));
        const QString theirs = dir.filePath("theirs.tif");
        QVERIFY(cv::imwrite(theirs.toStdString(), frame));

        const cv::Mat a = cv::imread(ours.toStdString(), cv::IMREAD_UNCHANGED);
        const cv::Mat b = cv::imread(theirs.toStdString(), cv::IMREAD_UNCHANGED);
        // Type and size are settled first because cv::norm throws for matrices that differ in
        // either. A largest difference of 0 then means that every sample is equal, and the second
        // norm also rules out both files sharing the same error.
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
        // The scale counts pixels per unit, the inverse of the pixel size: 2.8 um through 10x is
        // 0.28 um a pixel, and 1 / 0.28 gives 3.5714285714 pixels per micron, the number expected
        // in both resolutions.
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
            // Everything after the first space is the value. "None" is no number and so is
            // compared as text; so is the unit line, whose 1 must match exactly. Should a
            // resolution turn up where None is expected, the expected value converts to 0, the
            // quotient is infinite and the check fails.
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
        // Each row spoils one thing and leaves the rest valid, so a refusal can be put down to
        // that one thing.
        QTest::newRow("two channels") << int(CV_8UC2) << 1.0 << "micron";
        QTest::newRow("16 bits") << int(CV_16UC3) << 1.0 << "micron";
        QTest::newRow("scale zero") << int(CV_8UC3) << 0.0 << "micron";
        QTest::newRow("scale negative") << int(CV_8UC3) << -2.0 << "micron";
        QTest::newRow("scale nan") << int(CV_8UC3) << nan << "micron";
        QTest::newRow("scale inf") << int(CV_8UC3) << inf << "micron";
        // ImageJ's description holds one key=value pair a line, so a line break inside the unit
        // would smuggle in a second unit entry that a reader might take instead.
        QTest::newRow("unit that breaks the description") << int(CV_8UC3) << 1.0 << "mi\nunit=cm";
    }
    void refusesWhatItCannotWrite() {
        QFETCH(int, type);
        QFETCH(double, perUnit);
        QFETCH(QString, unit);
        const cv::Mat frame(8, 8, type, cv::Scalar::all(7));
        formats::StillPixels p = pixelsOf(frame);
        // The pixel description has no field for the sample depth, so a frame that is not 8-bit is
        // announced by a channel count of 0, and the encoder must refuse that count.
        if (frame.depth() != CV_8U) p.channels = 0;  // what a caller would pass for it
        QVERIFY(!formats::encodeTiff(p, formats::TiffScale{perUnit, unit.toStdString()}));
    }

    // fitsverify finds nothing to warn of in colour and gray stills, with and without a
    // scale; astropy reads the pixels of each as its BMP has them, rows top first, and the
    // header keywords as the record beside the still has them.
    void fitsStillsAreValidAndReadAsRecorded() {
        // Without time, camera name and exposure the header must leave out DATE-OBS and EXPTIME,
        // while INSTRUME falls back to "camera 0", the default the script below uses when the
        // record has no name.
        formats::PictureRecord plain = baseRecord("plain.fits");
        plain.taken.reset();
        plain.camera.name.clear();
        plain.camera.exposureSeconds.reset();
        formats::PictureRecord accented = telescopeRecord("accented.fits");
        // FITS headers hold only ASCII, so the accents and the micro sign are expected as plain
        // letters, "Teleobjectif 80/400 u'". The apostrophe is there because it also delimits
        // strings in a header and has to be doubled inside one.
        accented.scale.name = QString::fromUtf8("Téléobjectif 80/400 µ'");
        const std::vector<Still> stills{
            {"colour.fits", stillFrame(CV_8UC3, {77, 50}, true), telescopeRecord("colour.fits")},
            {"gray.fits", stillFrame(CV_8UC1, {64, 33}, false), microscopeRecord("gray.fits")},
            {"plain.fits", stillFrame(CV_8UC3, {16, 9}, false), plain},
            {"accented.fits", stillFrame(CV_8UC1, {5, 3}, true), accented},
        };
        QVERIFY(writeStills(dir, stills, formats::encodeFits));
        QStringList files;
        for (const Still& s : stills) files << dir.filePath(s.name);

        const QString verified = run("fitsverify", files);
        // One such line is expected for each file, four in all, so a file that was skipped fails
        // the test just as one with a warning does.
        QCOMPARE(verified.count("Verification found 0 warning(s) and 0 error(s)."),
                 qsizetype(stills.size()));
        QVERIFY2(!verified.contains("*** Error") && !verified.contains("*** Warning"),
                 qPrintable(verified));

        // Colour data arrives as planes, 3x50x77, and is turned into 50x77x3 before the dump so
        // that it has the BMP's layout. The script prints the names of the checks that failed, so
        // [] means that all agree; a keyword and a record field that are both absent count as
        // equal. The time is converted to UTC and cut from microseconds to milliseconds. The last
        // column is 1 when the stored checksum matches.
        const char* script =
            "import sys, json, datetime\n"
            "import numpy as np\n"
            "from astropy.io import fits\n"
            "for path in sys.argv[1:]:\n"
            "    with fits.open(path) as f:\n"
            "        h = f[0].header; d = f[0].data; summed = f[0].verify_checksum()\n"
            "    r = json.load(open(path + '.json', encoding='utf-8'))\n"
            "    c = r['camera']; s = r['scale']\n"
            "    pix = np.moveaxis(d, 0, -1) if d.ndim == 3 else d\n"
            "    np.ascontiguousarray(pix).tofile(path + '.raw')\n"
            "    t = r.get('time')\n"
            "    utc = t and datetime.datetime.fromisoformat(t).astimezone(datetime.timezone.utc)\n"
            "    checks = {'DATE-OBS': h.get('DATE-OBS') == (utc and utc.strftime(\n"
            "                  '%Y-%m-%dT%H:%M:%S.%f')[:-3]),\n"
            "              'EXPTIME': h.get('EXPTIME') == c.get('exposure_s'),\n"
            "              'GAIN': h['GAIN'] == c['gain'],\n"
            "              'INSTRUME': h['INSTRUME'] == c.get('name', 'camera 0'),\n"
            "              'FOCALLEN': h.get('FOCALLEN') == s.get('focal_length_mm'),\n"
            "              'XPIXSZ': h.get('XPIXSZ') == h.get('YPIXSZ') == "
            "s.get('pixel_length_um'),\n"
            "              'PIXSCALE': h.get('PIXSCALE') == s.get('arcsec_per_pixel'),\n"
            "              'SWCREATE': h['SWCREATE'] == 'Orvantis 1.2'}\n"
            "    print(path.split('/')[-1], d.dtype, 'x'.join(map(str, pix.shape)), "
            "h['ROWORDER'],\n"
            "          [k for k, v in checks.items() if not v], h.get('TELESCOP'), "
            "h.get('EXPTIME'),\n"
            "          h.get('LAMP'), h.get('LAMPINT'), summed, sep='|')\n";
        QCOMPARE(run("/usr/bin/python3", QStringList{"-c", script} + files).split('\n'),
                 QString("colour.fits|uint8|50x77x3|TOP-DOWN|[]|400mm - Refractor|0.00390625|"
                         "None|None|1\n"
                         "gray.fits|uint8|33x64|TOP-DOWN|[]|None|0.00390625|Darkfield - blue|40|1\n"
                         "plain.fits|uint8|9x16x3|TOP-DOWN|[]|None|None|None|None|1\n"
                         "accented.fits|uint8|3x5|TOP-DOWN|[]|Teleobjectif 80/400 u'|0.00390625|"
                         "None|None|1")
                     .split('\n'));
        // Comes after the script has run, since the .raw files it compares are written there.
        for (const Still& s : stills) QVERIFY2(sameAsBmp(dir, s), qPrintable(s.name));
    }

    // tifffile reads each OME-TIFF as OME, with the pixels of its BMP, the record's micrometres
    // a pixel where the microscope's scale is calibrated, and the acquisition date, objective
    // and exposure; ImageJ's own TIFF reader finds the same scale in the resolutions.
    void omeTiffStillsReadAsRecorded() {
        formats::PictureRecord uncalibrated = microscopeRecord("uncalibrated.ome.tif");
        // Without scale and magnification neither a physical size nor resolutions may be written.
        // The objective's name stays in the record, yet its model is expected as None too.
        uncalibrated.scale.micrometresPerPixel.reset();
        uncalibrated.scale.magnification.reset();
        uncalibrated.camera.exposureSeconds.reset();
        uncalibrated.taken.reset();
        const std::vector<Still> stills{
            {"colour.ome.tif", stillFrame(CV_8UC3, {77, 50}, true),
             microscopeRecord("colour.ome.tif")},
            {"gray.ome.tiff", stillFrame(CV_8UC1, {64, 33}, false),
             microscopeRecord("gray.ome.tiff")},
            {"uncalibrated.ome.tif", stillFrame(CV_8UC1, {5, 3}, true), uncalibrated},
            {"sky.ome.tif", stillFrame(CV_8UC3, {16, 9}, false), telescopeRecord("sky.ome.tif")},
        };
        QVERIFY(writeStills(dir, stills, formats::encodeOmeTiff));
        QStringList files;
        for (const Still& s : stills) files << dir.filePath(s.name);

        // The physical size must equal the record's number exactly, so its text has to carry
        // enough digits. The resolution is a fraction of pixels per centimetre (unit 3), so its
        // inverse times 10,000 gives micrometres: about 35714.29 pixels per cm come out as 0.28.
        // It is rounded to six places because a fraction cannot hold each value exactly. The last
        // column is None as these files carry no ImageJ description.
        const char* script =
            "import sys, json\n"
            "import xml.etree.ElementTree as ET\n"
            "import numpy as np, tifffile\n"
            "o = '{http://www.openmicroscopy.org/Schemas/OME/2016-06}'\n"
            "for path in sys.argv[1:]:\n"
            "    with tifffile.TiffFile(path) as t:\n"
            "        series = t.series[0]; a = series.asarray(); p = t.pages[0]\n"
            "        xml = ET.fromstring(t.ome_metadata); ome = t.is_ome\n"
            "        x = p.tags.get('XResolution'); u = p.tags.get('ResolutionUnit')\n"
            "        ij = t.imagej_metadata\n"
            "    np.ascontiguousarray(a).tofile(path + '.raw')\n"
            "    r = json.load(open(path + '.json', encoding='utf-8'))\n"
            "    px = xml.find(o + 'Image/' + o + 'Pixels')\n"
            "    size = px.get('PhysicalSizeX')\n"
            "    same = size is None or (float(size) == r['scale']['um_per_pixel'] ==\n"
            "                            float(px.get('PhysicalSizeY')))\n"
            "    date = xml.find(o + 'Image/' + o + 'AcquisitionDate')\n"
            "    lens = xml.find(o + 'Instrument/' + o + 'Objective')\n"
            "    plane = px.find(o + 'Plane')\n"
            "    ch = px.find(o + 'Channel')\n"
            "    cm = None if x is None else round(x.value[1] / x.value[0] * 1e4, 6)\n"
            "    print(path.split('/')[-1], ome, series.axes, 'x'.join(map(str, a.shape)),\n"
            "          size, px.get('PhysicalSizeXUnit'), same, ch.get('SamplesPerPixel'),\n"
            "          None if date is None else date.text,\n"
            "          None if lens is None else lens.get('NominalMagnification'),\n"
            "          None if lens is None else lens.get('Model'),\n"
            "          None if plane is None else plane.get('ExposureTime'),\n"
            "          cm, None if u is None else int(u.value), ij, sep='|')\n";
        QCOMPARE(run("/usr/bin/python3", QStringList{"-c", script} + files).split('\n'),
                 QString::fromUtf8(
                     "colour.ome.tif|True|YXS|50x77x3|0.28|µm|True|3|2026-12-15T23:41:07.250Z|"
                     "10|Plan \"Apo\" 10x/0.25 <µ-oil> & more|0.00390625|0.28|3|None\n"
                     "gray.ome.tiff|True|YX|33x64|0.28|µm|True|1|2026-12-15T23:41:07.250Z|"
                     "10|Plan \"Apo\" 10x/0.25 <µ-oil> & more|0.00390625|0.28|3|None\n"
                     "uncalibrated.ome.tif|True|YX|3x5|None|None|True|1|None|None|None|None|"
                     "None|None|None\n"
                     "sky.ome.tif|True|YXS|9x16x3|None|None|True|3|2026-12-15T23:41:07.250Z|"
                     "None|None|0.00390625|None|None|None")
                     .split('\n'));
        for (const Still& s : stills) QVERIFY2(sameAsBmp(dir, s), qPrintable(s.name));
    }

    void scienceStillsRefuseWhatTheyCannotWrite() {
        const cv::Mat two(8, 8, CV_8UC2, cv::Scalar::all(7));
        // The record is complete, so the two channels are the only reason to refuse the picture.
        const formats::PictureRecord r = telescopeRecord("x.fits");
        QVERIFY(!formats::encodeFits(pixelsOf(two), r));
        QVERIFY(!formats::encodeOmeTiff(pixelsOf(two), r));
        formats::StillPixels empty = pixelsOf(noise(4, 4, CV_8UC3));
        empty.width = 0;
        QVERIFY(!formats::encodeFits(empty, r));
        QVERIFY(!formats::encodeOmeTiff(empty, r));
    }

    // Case does not matter, but the match covers the whole extension: "fits.gz" and a bare "ome"
    // are neither format, and a plain "tif" must not be taken for OME-TIFF.
    void scienceStillsAreChosenByTheWholeExtension_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("ome");
        QTest::newRow("fits") << "fits" << true << false;
        QTest::newRow("fit") << "fit" << true << false;
        QTest::newRow("FTS") << "FTS" << true << false;
        QTest::newRow("ome.tif") << "ome.tif" << false << true;
        QTest::newRow("OME.TIFF") << "OME.TIFF" << false << true;
        QTest::newRow("tif") << "tif" << false << false;
        QTest::newRow("fits.gz") << "fits.gz" << false << false;
        QTest::newRow("ome") << "ome" << false << false;
    }
    void scienceStillsAreChosenByTheWholeExtension() {
        QFETCH(QString, extension);
        QFETCH(bool, fits);
        QFETCH(bool, ome);
        QCOMPARE(formats::isFitsExtension(extension), fits);
        QCOMPARE(formats::isOmeTiffExtension(extension), ome);
    }

    void replacesAFileWhole() {
        const QString file = dir.filePath("replaced.bin");
        QVERIFY(formats::writeWholeFile(file, QByteArray(5000, 'a')));
        // Shorter than the first content on purpose: writing over the old bytes without truncating
        // would leave 4,995 letters behind the new ones. The listing below then shows that no
        // helper file with the same beginning of the name stays in the folder.
        QVERIFY(formats::writeWholeFile(file, "short"));
        QCOMPARE(readAll(file), QByteArray("short"));
        QCOMPARE(QDir(dir.path()).entryList({"replaced*"}, QDir::Files),
                 QStringList{"replaced.bin"});
    }

    void failsIntoAMissingFolder() {
        QVERIFY(!formats::writeWholeFile(dir.filePath("missing/file.bin"), "x"));
        // The writer must not create the missing folder on its way to failing.
        QVERIFY(!QFile::exists(dir.filePath("missing")));
    }

    // A disk that fills up mid-file leaves the old file as it was and no half file beside it.
    void failsWholeOnAFullDisk() {
        SmallDisk disk(64);
        // Where the small disk cannot be mounted the test is skipped with the reason, not failed.
        if (!disk.mounted) QSKIP(qPrintable(disk.why));
        const QString file = disk.filePath("still.bmp");
        QVERIFY(formats::writeWholeFile(file, "the old still"));
        QVERIFY(!formats::writeWholeFile(file, QByteArray(200 * 1024, 'b')));
        QCOMPARE(readAll(file), QByteArray("the old still"));
        // Hidden files are listed too, since a temporary file left by the failed write could have
        // a name starting with a dot.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"still.bmp"});
        // And with the disk already full to the last page, even a small file fails.
        QVERIFY(disk.fill());
        // A hundred bytes can sit in a buffer until the file is flushed or closed, so the writer
        // has to notice an error that comes after the write call itself. There is no older file
        // here, so nothing at all may remain under the name.
        QVERIFY(!formats::writeWholeFile(disk.filePath("small.json"), QByteArray(100, 's')));
        QVERIFY(!QFile::exists(disk.filePath("small.json")));
    }
};

// No application object is created, so there is no event loop; the helpers therefore wait for
// their processes with the blocking waitForFinished instead of relying on signals.
QTEST_APPLESS_MAIN(TestStillFiles)
#include "tst_stillfiles.moc"
