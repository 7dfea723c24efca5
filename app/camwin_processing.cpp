// Frame processing: the capture loop's processing and gray-scale steps, and the three
// sliders that set lightness, saturation and the equaliser.

#include <QString>

#include "camwin.h"
#include "imaging/processing.h"
#include "ui_camcom_gui.h"

cv::Mat camwin::imagemani(const cv::Mat& frame) {
    // Runs on the capture thread; takes the check boxes as the GUI thread last published
    // them and the four values as they stand. With "grayscale" ticked the processing ends in
    // gray itself, which spares writing out the processed colours.
    const WidgetSnapshot ticked = widgets();
    imaging::ProcessingSettings s = ticked.processing;
    s.grayscale = ticked.grayscale;
    s.lightness = lightness;
    s.saturation = saturation;
    s.contrast = contrast;
    s.contrast2 = contrast2;
    return processor.process(frame, s);
}

cv::Mat camwin::grayscalestep(const cv::Mat& frame) {
    // The frame is already the pass's own processed frame, so it goes on as it is: unticked,
    // or gray already.
    if (frame.channels() == 1 || !widgets().grayscale) {
        return frame;
    }
    return processor.grayscale(frame);
}

void camwin::setlightness() {
    lightness = imaging::lightnessFromSlider(ui->horizontalSlider_lightness->value());
    ui->label_lightness->setText(QString::number(lightness.load(), 'f', 2));
}

void camwin::setsaturation() {
    saturation = imaging::saturationFromSlider(ui->horizontalSlider_saturation->value());
    ui->label_saturation->setText(QString::number(saturation.load(), 'f', 2));
}

void camwin::setcontrast() {
    contrast = static_cast<double>(ui->horizontalSlider_contrastamp->value());
    contrast2 = ui->horizontalSlider_contrastgrid->value();
    ui->label_contrast->setText(QString::number(contrast.load(), 'f', 0));
    ui->label_contrast_2->setText(QString::number(contrast2.load()));
}
