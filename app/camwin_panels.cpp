// The mode panel (microscope, telescope, information), the two settings panels, and the
// layout pass that makes the window exactly as tall as what is open.

#include "camwin.h"
#include "ui_camcom_gui.h"

void camwin::gotomicmode() {
    togglemode(micmode, 1, 0, ui->pushButton_micmode, buttonstylenoImage(1));
}

void camwin::gototelmode() {
    togglemode(telmode, 2, 1, ui->pushButton_telmode, buttonstylenoImage(1));
}

void camwin::gotoinfomode() {
    // The information page has no scale: measurements there are in pixels.
    togglemode(infomode, 0, 2, ui->pushButton_infobox, buttonstyle("info.png", "infob.png", 1));
}

void camwin::togglemode(bool& open, int scale, int page, QPushButton* button,
                        const QString& activelook) {
    // Another mode's button switches straight over; the open mode's own button closes it.
    const bool opening = !open;
    setmodestofalse();
    if (opening) {
        measurescale = scale;
        ui->stackedWidget_scopetype->setCurrentIndex(page);
        open = true;
        button->setStyleSheet(activelook);
    }
    menusetup();
}

void camwin::setmodestofalse() {
    measurescale = 0;
    micmode = false;
    telmode = false;
    infomode = false;
    ui->pushButton_micmode->setStyleSheet(buttonstylenoImage(0));
    ui->pushButton_telmode->setStyleSheet(buttonstylenoImage(0));
    ui->pushButton_infobox->setStyleSheet(buttonstyle("info.png", "infob.png", 0));
}

void camwin::opensettings() {
    if (imageparaopen) imagepara();
    togglepanel(settingsopen, 0, ui->pushButton_settings, "settings.png", "settingsb.png");
}

void camwin::imagepara() {
    if (settingsopen) opensettings();
    togglepanel(imageparaopen, 1, ui->pushButton_imagepara, "image.png", "imageb.png");
}

void camwin::togglepanel(bool& open, int page, QPushButton* button, const QString& image,
                         const QString& imagehover) {
    // Closing leaves the page selected; opening selects the panel's own page.
    open = !open;
    button->setStyleSheet(buttonstyle(image, imagehover, open ? 1 : 0));
    if (open) ui->stackedWidget_settings->setCurrentIndex(page);
    menusetup();
}

void camwin::menusetup() {
    const bool modeopen = micmode || telmode || infomode;
    const bool panelopen = settingsopen || imageparaopen;
    const int row = modeopen ? 1 : 0;

    ui->stackedWidget_scopetype->setVisible(modeopen);

    ui->frame_4->setGeometry(ui->frame_4->x(), frame4pos[row], ui->frame_3->width(),
                             ui->frame_3->height());
    auto* settings = ui->stackedWidget_settings;
    settings->setGeometry(settings->x(), menu2pos[row], settings->width(), settings->height());

    // A closed settings panel is never hidden: it lies below the window's bottom edge.
    const int height = !modeopen ? (panelopen ? windowsizeY[3] : windowsizeY[0])
                                 : (panelopen ? windowsizeY[2] : windowsizeY[1]);
    ui->frame->setFixedHeight(height);
    setFixedHeight(height);
}
