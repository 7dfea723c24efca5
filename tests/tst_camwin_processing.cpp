/*
 * Checks how the window turns its sliders and check boxes into image processing. Slider moves must
 * update both the stored value and the label; imagemani then has to give the same pixels as
 * reference::process run with settings written out by hand. The last case covers grayscalestep,
 * which runs on the result of imagemani and converts it only if it is not gray yet.
 */
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <opencv2/core.hpp>

#include "reference/reference_processing.h"
#include "reference/testimages.h"
#include "windowfixture.h"

using testimages::identical;

class TestCamwinProcessing : public QObject {
    Q_OBJECT

private slots:
    void startsWithNeutralValuesAndTheirLabels() {
        WindowFixture fx;
        camwin& w = fx.make();
        // Position 12 is the neutral one because lightness is 0.52 plus 0.04 per step: 0.52 + 12 *
        // 0.04 = 1.00.
        QCOMPARE(w.ui->horizontalSlider_lightness->value(), 12);
        QCOMPARE(w.lightness.load(), 1.00);
        QCOMPARE(w.saturation.load(), 1.00);
        QCOMPARE(w.contrast.load(), 20.0);
        QCOMPARE(w.contrast2.load(), 8);
        QCOMPARE(w.ui->label_lightness->text(), QString("1.00"));
        QCOMPARE(w.ui->label_saturation->text(), QString("1.00"));
        QCOMPARE(w.ui->label_contrast->text(), QString("20"));
        QCOMPARE(w.ui->label_contrast_2->text(), QString("8"));
    }

    void movingASliderUpdatesItsValueAndLabel_data() {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("value");
        // The lightness rows follow the same line, so 100 gives 0.52 + 4.00 = 4.52. Saturation is
        // the position divided by 50, while amplitude and grid take the position itself.
        QTest::newRow("lightness 100") << "lightness" << 100 << "4.52" << 4.52;
        QTest::newRow("lightness 0") << "lightness" << 0 << "0.52" << 0.52;
        QTest::newRow("lightness 25") << "lightness" << 25 << "1.52" << 1.52;
        QTest::newRow("saturation 0") << "saturation" << 0 << "0.00" << 0.0;
        QTest::newRow("saturation 100") << "saturation" << 100 << "2.00" << 2.0;
        QTest::newRow("amplitude 1") << "contrastamp" << 1 << "1" << 1.0;
        QTest::newRow("amplitude 100") << "contrastamp" << 100 << "100" << 100.0;
        QTest::newRow("grid 50") << "contrastgrid" << 50 << "50" << 50.0;
        QTest::newRow("grid 1") << "contrastgrid" << 1 << "1" << 1.0;
    }

    void movingASliderUpdatesItsValueAndLabel() {
        QFETCH(QString, slider);
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(double, value);
        WindowFixture fx;
        camwin& w = fx.make();
        auto* s = w.findChild<QSlider*>("horizontalSlider_" + slider);
        // A name that finds no slider gives null, and the check stops the case before it is used.
        QVERIFY(s);
        s->setValue(position);
        // The two contrast labels do not carry the names of their sliders, so they are mapped by
        // hand; the others share the name after the prefix.
        const QString labelName = slider == "contrastamp"    ? "label_contrast"
                                  : slider == "contrastgrid" ? "label_contrast_2"
                                                             : "label_" + slider;
        QCOMPARE(w.findChild<QLabel*>(labelName)->text(), label);
        const double field = slider == "lightness"     ? w.lightness.load()
                             : slider == "saturation"  ? w.saturation.load()
                             : slider == "contrastamp" ? w.contrast.load()
                                                       : double(w.contrast2.load());
        QCOMPARE(field, value);
    }

    void processingFollowsTheCheckBoxesAndSliders_data() {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("lightnessPosition");
        QTest::addColumn<double>("lightness");
        QTest::newRow("nothing ticked") << QStringList{} << 12 << 1.0;
        // The mirrors work without applyimageman, while invert and autostretch are ticked here to
        // show that they have no effect as long as it is off.
        QTest::newRow("mirrors only, processing off")
            << QStringList{"flipx", "flipy", "invert", "autostretch"} << 12 << 1.0;
        QTest::newRow("everything on, lighter")
            << QStringList{"flipx", "applyimageman", "ace", "autostretch", "offsetsub", "invert"}
            << 40 << 2.12;
    }

    void processingFollowsTheCheckBoxesAndSliders() {
        QFETCH(QStringList, ticked);
        QFETCH(int, lightnessPosition);
        QFETCH(double, lightness);
        WindowFixture fx;
        camwin& w = fx.make();
        for (const QString& name : ticked) {
            auto* box = w.findChild<QCheckBox*>("checkBox_" + name);
            QVERIFY2(box, qPrintable(name));
            box->setChecked(true);
        }
        // For the rows with 12 the slider is already there, so setValue changes nothing and
        // lightness keeps its start value of 1.0. Position 40 gives 0.52 + 1.60 = 2.12.
        w.ui->horizontalSlider_lightness->setValue(lightnessPosition);
        w.ui->horizontalSlider_saturation->setValue(80);
        w.ui->horizontalSlider_contrastamp->setValue(30);
        w.ui->horizontalSlider_contrastgrid->setValue(4);

        imaging::ProcessingSettings expected;
        expected.flipX = ticked.contains("flipx");
        expected.flipY = ticked.contains("flipy");
        expected.apply = ticked.contains("applyimageman");
        expected.ace = ticked.contains("ace");
        expected.autostretch = ticked.contains("autostretch");
        expected.offsetsub = ticked.contains("offsetsub");
        expected.invert = ticked.contains("invert");
        expected.lightness = lightness;
        // Slider position 80 divided by 50. The settings are filled from the row and from
        // constants, never from the window, so a wrong conversion in the window shows up as a
        // pixel difference.
        expected.saturation = 1.6;
        expected.contrast = 30;
        expected.contrast2 = 4;

        const cv::Mat photo = testimages::loadPhotograph();
        // A cv::Mat copy shares its pixels, so only clone() keeps a state that a write into photo
        // could be compared with.
        const cv::Mat kept = photo.clone();
        const cv::Mat out = w.imagemani(photo);
        // The result needs its own buffer even when nothing is ticked; otherwise a later step that
        // draws on it would change the source frame.
        QVERIFY(out.data != photo.data);
        QVERIFY(identical(out, reference::process(photo, expected)));
        QVERIFY(identical(photo, kept));
    }

    void grayScaleStepFollowsItsCheckBox() {
        WindowFixture fx;
        camwin& w = fx.make();
        const cv::Mat processed = w.imagemani(testimages::loadPhotograph());
        // Unticked, the pass's own frame goes on as it is.
        QCOMPARE(w.grayscalestep(processed).data, processed.data);
        w.ui->checkBox_grayscale->setChecked(true);
        // processed was made before the box was ticked and is still in colour, so here the step
        // has to do the conversion itself.
        const cv::Mat gray = w.grayscalestep(processed);
        QCOMPARE(gray.type(), CV_8UC1);
        QCOMPARE(gray.size(), processed.size());
        // Ticked before processing, the processing ends in gray and the step passes it on.
        w.ui->checkBox_flipx->setChecked(true);
        w.ui->checkBox_applyimageman->setChecked(true);
        w.ui->checkBox_autostretch->setChecked(true);
        const cv::Mat photo = testimages::loadPhotograph();
        const cv::Mat direct = w.imagemani(photo);
        // direct is gray already, and the same pointer shows that no second conversion or copy
        // takes place.
        QCOMPARE(w.grayscalestep(direct).data, direct.data);
        imaging::ProcessingSettings expected;
        // The sliders have not been moved, so the other fields keep their defaults, which have to
        // agree with the window's start values for the pixels to match.
        expected.flipX = expected.apply = expected.autostretch = expected.grayscale = true;
        QVERIFY(identical(direct, reference::process(photo, expected)));
    }
};

QTEST_MAIN(TestCamwinProcessing)
#include "tst_camwin_processing.moc"
