// The numbers the program writes and reads keep their decimal point under a user locale
// with a decimal comma. The test makes such a locale itself, so it needs none installed.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "formats/fitsstill.h"
#include "formats/numbers.h"
#include "formats/ometiff.h"
#include "formats/picturerecord.h"
#include "imaging/measurement.h"
#include "imaging/overlay.h"
#include "reference/testimages.h"
#include "ui_camcom_gui.h"
#include "windowfixture.h"

// Lets QTest store the type in a data column and QFETCH read it back. It has to stand at global
// scope, ahead of its first use.
Q_DECLARE_METATYPE(std::optional<double>)

class TestLocale : public QObject {
    Q_OBJECT

    QTemporaryDir locales;
    // The locale in force before the test. It stays empty if initTestCase skips early, and
    // cleanupTestCase then has nothing to restore.
    QByteArray before;

private slots:
    // Runs before the other slots; a skip or failure here keeps them from running, so none of them
    // passes under a locale with a decimal point.
    void initTestCase() {
#ifdef Q_OS_WIN
        QSKIP("the decimal-comma locale is made with localedef");
#endif
        const QString localedef = QStandardPaths::findExecutable("localedef");
        if (localedef.isEmpty()) QSKIP("no localedef here");
        QVERIFY(locales.isValid());
        // German: a decimal comma, and the point as the thousands separator.
        const int status = QProcess::execute(
            localedef, {"-i", "de_DE", "-f", "UTF-8", locales.filePath("de_DE.UTF-8")});
        // Success is judged by the file written, not by the exit status, which only goes into the
        // message.
        QVERIFY2(
            QFile::exists(locales.filePath("de_DE.UTF-8/LC_NUMERIC")),
            qPrintable(QString("localedef gave %1; is the locales package there?").arg(status)));
        // The C library looks in LOCPATH when a locale is loaded, so this must come before the
        // setlocale call that asks for de_DE.
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        // With a null pointer setlocale only reports the current locale. A later call may
        // overwrite the string it returns, so it is copied into the QByteArray at once.
        before = std::setlocale(LC_ALL, nullptr);
        QVERIFY(std::setlocale(LC_ALL, "de_DE.UTF-8"));
        // The C library itself now writes a comma, so what follows is a real test.
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 5.0);
        QCOMPARE(QByteArray(text), QByteArray("5,00"));
    }

    void cleanupTestCase() {
        if (!before.isEmpty()) std::setlocale(LC_ALL, before.constData());
    }

    void overlayTextsKeepTheirPoint() {
        QCOMPARE(imaging::fixed(5.0, 2), std::string("5.00"));
        // A negative value that rounds to zero must lose its sign: "0.0", not "-0.0".
        QCOMPARE(imaging::fixed(-0.04, 1), std::string("0.0"));
        // No grouping either: the German locale could make this 1.234.567,9.
        QCOMPARE(imaging::fixed(1234567.891, 1), std::string("1234567.9"));
        imaging::InfoValues info;
        info.frmSat = 239;
        info.fps = 29.97;
        info.exposure = -8;
        const auto lines = imaging::infoLines(info);
        // 239 of 255 is 93.725 %, shown with two decimals.
        QCOMPARE(lines[0].text, std::string("Saturation: 93.73 %"));
        QCOMPARE(lines[1].text, std::string("Max. FPS: 29.97"));
        // The exposure of -8 is shown without its sign.
        QCOMPARE(lines[2].text, std::string("Exposure val: 8.0"));
        // 1134.4 seconds are 18 minutes (1080 seconds) and 54.4 seconds.
        QCOMPARE(imaging::angleLabel(1134.4), std::string("size: 18'54.4\""));
    }

    void recordsAndTheMeasurementLogKeepTheirPoint() {
        formats::PictureRecord r;
        r.scale.mode = 1;
        r.scale.pixelLengthUm = 2.8;
        r.scale.micrometresPerPixel = 0.25;
        r.view.lightness = 1.5;
        const QByteArray json = formats::recordJson(r);
        // The key is part of the search, so a 2.8 elsewhere in the record cannot satisfy it.
        QVERIFY2(json.contains("\"pixel_length_um\": 2.8"), json.constData());
        QVERIFY2(json.contains("\"um_per_pixel\": 0.25"), json.constData());
        QVERIFY2(json.contains("\"lightness\": 1.5"), json.constData());
        imaging::MeasureInputs in;
        const std::vector<double> mags{1.0, 10.0};
        in.distance = 100.5;
        in.measurescale = imaging::scaleMicroscope;
        in.objID = 1;
        in.micobjmags = mags;
        in.pxlen = 2.8;
        const auto f = imaging::measureFigures(in);
        QCOMPARE(f.pixels, std::string("100.50"));
        // objID 1 picks the magnification 10 from mags: 100.5 pixels * 2.8 um / 10 = 28.14 um.
        QCOMPARE(f.micrometres, std::string("28.14"));
    }

    // cfitsio and the OME-XML write their numbers themselves; they keep the point too.
    void scienceStillsKeepTheirPoint() {
        formats::PictureRecord r;
        r.scale.mode = 1;
        r.scale.magnification = 10.0;
        r.scale.pixelLengthUm = 2.8;
        r.scale.micrometresPerPixel = 2.8 / 10.0;
        // This is 1/256, exact in binary, so the full decimal text can be expected in both
        // formats.
        r.camera.exposureSeconds = 0.00390625;
        const unsigned char gray[6] = {1, 2, 3, 4, 5, 6};
        const auto fits = formats::encodeFits({3, 2, 1, 3, gray}, r);
        QVERIFY(fits);
        // FITS headers come in blocks of 2880 bytes; the first block is enough for the two cards
        // looked for.
        const QByteArray header = fits->left(2880);
        // The pattern allows any padding before the number but wants the slash right after it, so
        // 2.80001 or 2,8 would not match.
        QVERIFY2(QRegularExpression(R"(XPIXSZ  = +2\.8 /)").match(header).hasMatch(),
                 header.constData());
        QVERIFY2(QRegularExpression(R"(EXPTIME = +0\.00390625 /)").match(header).hasMatch(),
                 header.constData());
        const QByteArray xml = formats::omeXml(3, 2, 1, r);
        QVERIFY2(
            xml.contains("PhysicalSizeX=\"0.28\"") && xml.contains("ExposureTime=\"0.00390625\""),
            xml.constData());
    }

    void numbersAreReadWithTheirPoint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        using V = std::optional<double>;
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("decimal point") << "2.8" << V(2.8);
        // The text is refused as a whole; reading it as 2 and stopping at the comma would be
        // wrong.
        QTest::newRow("decimal comma is no number") << "2,8" << V();
        QTest::newRow("too large") << "1.5e400" << V(inf);
        QTest::newRow("too large, negative") << "-2.5e999" << V(-inf);
        // The exponent alone would fit, but with nine digits before it the value is about 1.2e309,
        // above the largest double.
        QTest::newRow("too large, many digits") << "123456789e301" << V(inf);
        QTest::newRow("too small") << "1.5e-400" << V(0.0);
        // The zeros count as well: this is 1e-326, below the smallest subnormal, and becomes 0.
        QTest::newRow("too small, leading zeros") << "0.000001e-320" << V(0.0);
        // The smallest positive double must come back as itself and not be flushed to zero.
        QTest::newRow("subnormal") << "5e-324" << V(5e-324);
        QTest::newRow("exponent beyond any int") << "1e99999999999999999999" << V(inf);
    }
    void numbersAreReadWithTheirPoint() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        // Optionals are compared with ==, not with the tolerance QCOMPARE has for plain doubles,
        // so the value must match exactly.
        QCOMPARE(formats::readReal(text.toStdString()), value);
    }

    void windowLabelsAndOverlayKeepTheirPoint() {
        WindowFixture fx;
        camwin& w = fx.make();
        w.setlightness();
        QCOMPARE(w.ui->label_lightness->text(), QString("1.00"));
        QCOMPARE(w.ui->lineEdit_pxlen->text(), QString("2.8"));

        // 100 pixels of 2.8 um through the 10x objective of the fixture's table.
        w.ui->checkBox_imginfo->setChecked(true);
        w.ui->pushButton_micmode->click();
        w.ui->comboBox_micobject->setCurrentIndex(1);
        // The cursors lie 100 pixels apart on one row: 100 * 2.8 / 10 gives the 28.00um expected
        // below.
        w.cursor0.store({20, 300});
        w.cursor1.store({120, 300});
        w.measureID = 3;
        const cv::Mat blank(480, 640, CV_8UC3, cv::Scalar::all(100));
        cv::Mat frame = blank.clone();
        // Draws into the frame itself, which is why it and the expected picture are separate
        // clones of blank.
        w.overlaystep(frame, 29.97);

        cv::Mat expected = blank.clone();
        imaging::InfoValues info;
        // The brightest value in the uniform grey picture.
        info.frmSat = 100;
        info.fps = 29.97;
        // The slider positions are read from the window, so the test does not depend on its
        // starting values.
        info.exposure = w.ui->horizontalSlider_exposure->value();
        info.brightness = w.ui->horizontalSlider_bright->value();
        info.gain = w.ui->horizontalSlider_gain->value();
        for (const auto& line : imaging::infoLines(info)) {
            cv::putText(expected, line.text, line.org, cv::FONT_HERSHEY_DUPLEX, 1.0,
                        cv::Scalar(0, 0, 153), 1);
        }
        cv::line(expected, {20, 300}, {120, 300}, cv::Scalar(0, 0, 153), 2);
        cv::putText(expected, "length: 28.00um", {148, 285}, cv::FONT_HERSHEY_DUPLEX, 1.0,
                    cv::Scalar(0, 0, 153), 1);
        // The overlay exists only as pixels, so its text is checked by drawing the same text with
        // a point; a comma anywhere would make the pictures differ.
        QVERIFY(testimages::identical(frame, expected));
    }
};

QTEST_MAIN(TestLocale)
#include "tst_locale.moc"
