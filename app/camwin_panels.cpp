// The mode panel (microscope, telescope, information), the two settings panels, and the
// layout pass that makes the window exactly as tall as what is open.

#include "camwin.h"

void camwin::gotomicmode() {
    if (!micmode) {
        setmodestofalse();
        measurescale = 1;
        ui->stackedWidget_scopetype->setCurrentIndex(0);
        micmode = true;
        ui->pushButton_micmode->setStyleSheet(buttonstylenoImage(1));
    } else {
        setmodestofalse();
    }
    menusetup();
}

void camwin::gototelmode() {
    if (!telmode) {
        setmodestofalse();
        measurescale = 2;
        ui->stackedWidget_scopetype->setCurrentIndex(1);
        telmode = true;
        ui->pushButton_telmode->setStyleSheet(buttonstylenoImage(1));
    } else {
        setmodestofalse();
    }
    menusetup();
}

void camwin::gotoinfomode() {
    if (!infomode) {
        setmodestofalse();  // measurements fall back to pixels here
        ui->stackedWidget_scopetype->setCurrentIndex(2);
        infomode = true;
        ui->pushButton_infobox->setStyleSheet(buttonstyle("info.png", "infob.png", 1));
    } else {
        setmodestofalse();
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
    if (!settingsopen) {
        ui->pushButton_settings->setStyleSheet(buttonstyle("settings.png", "settingsb.png", 1));
        ui->stackedWidget_settings->setCurrentIndex(0);
        settingsopen = true;
    } else {
        ui->pushButton_settings->setStyleSheet(buttonstyle("settings.png", "settingsb.png", 0));
        settingsopen = false;
    }
    menusetup();
}

void camwin::imagepara() {
    if (settingsopen) opensettings();
    if (!imageparaopen) {
        ui->pushButton_imagepara->setStyleSheet(buttonstyle("image.png", "imageb.png", 1));
        ui->stackedWidget_settings->setCurrentIndex(1);
        imageparaopen = true;
    } else {
        ui->pushButton_imagepara->setStyleSheet(buttonstyle("image.png", "imageb.png", 0));
        imageparaopen = false;
    }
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
