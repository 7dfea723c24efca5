// The camera and the live view: discovery, connection, the capture loop and the controls
// around the live-view window.

#include <QThread>

#include "camwin.h"
#include "ui_camcom_gui.h"

// Camera discovery, the connection and the capture loop come with camera support; until then
// the camera list keeps its placeholder and these do nothing.
void camwin::scancam() {}

void camwin::launchcamconnect() {}

void camwin::connect2cam() {}

void camwin::camreadupdate() {}

namespace {

// Passes a slider's value to the camera while one runs.
void setcameraproperty(camwin& w, int property, int value) {
    if (!w.runcam) return;
    std::lock_guard lock(w.cammutex);
    if (w.mycam && w.mycam->isOpened()) w.mycam->set(property, value);
}

}  // namespace

void camwin::setexposuretime() {
    const int value = ui->horizontalSlider_exposure->value();
    ui->label_exposure->setText(QString::number(value));
    setcameraproperty(*this, cv::CAP_PROP_EXPOSURE, value);
}

void camwin::setbrightness() {
    const int value = ui->horizontalSlider_bright->value();
    ui->label_bright->setText(QString::number(value));
    setcameraproperty(*this, cv::CAP_PROP_BRIGHTNESS, value);
}

void camwin::setgain() {
    const int value = ui->horizontalSlider_gain->value();
    ui->label_aver->setText(QString::number(value));
    setcameraproperty(*this, cv::CAP_PROP_GAIN, value);
}

void camwin::togglefreeeze() {
    const bool ongui = QThread::currentThread() == thread();
    if (!runcam) {
        if (ongui) {
            statusmessage(QStringLiteral("no camera connected"));
        } else {
            messageemitter->sendmessage(QStringLiteral("no camera connected"));
        }
        return;
    }
    // A click and the averaging auto-stop may toggle at the same moment: the swap never loses
    // either. The look is set on the GUI thread from the flag as it stands then, so that
    // the last look set always matches the flag, whichever toggle's look comes last.
    bool was = freeze.load();
    while (!freeze.compare_exchange_weak(was, !was)) {
    }
    auto showlook = [this] {
        ui->pushButton_freeze->setStyleSheet(freeze ? buttonstyle("play.png", "playb.png", 1)
                                                    : buttonstyle("pause.png", "pauseb.png", 0));
    };
    if (ongui) {
        showlook();
    } else {
        ingui(showlook);
    }
}

void camwin::keepwindowpos() {
    // Only a shown, windowed live view is remembered; there is none without a capture loop.
}

void camwin::minimize() {
    keepwindowpos();
    showMinimized();
    videomin = true;
}

void camwin::fullscreentoggle() {
    keepwindowpos();
    videomin = true;
    fullscreenmode = !fullscreenmode;
    // The loop takes the live view away meanwhile and builds it anew in the other mode.
    QThread::msleep(50);
    videomin = false;
    recreatewin = true;
}
