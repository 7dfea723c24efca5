// What the capture loop needs of the widgets, taken on the GUI thread whenever one of them
// changes, so that the loop and its stages never read a widget.

#include <QCheckBox>

#include "camwin.h"
#include "formats/numbers.h"
#include "ui_camcom_gui.h"

// Gathers the check boxes, sliders and the lineEdit_pxlen text into one struct, then stores it
// under a mutex. connectsnapshot ties the widgets' change signals to publishwidgets, which rereads
// them all on each signal, and widgets() gives out a copy under the same mutex. A reader thus gets
// values from a single pass, not a mix of two.
void camwin::publishwidgets() {
    WidgetSnapshot s;
    s.processing.flipX = ui->checkBox_flipx->isChecked();
    s.processing.flipY = ui->checkBox_flipy->isChecked();
    s.processing.apply = ui->checkBox_applyimageman->isChecked();
    s.processing.ace = ui->checkBox_ace->isChecked();
    s.processing.autostretch = ui->checkBox_autostretch->isChecked();
    s.processing.offsetsub = ui->checkBox_offsetsub->isChecked();
    s.processing.invert = ui->checkBox_invert->isChecked();
    s.grayscale = ui->checkBox_grayscale->isChecked();
    s.imginfo = ui->checkBox_imginfo->isChecked();
    s.exposure = ui->horizontalSlider_exposure->value();
    s.brightness = ui->horizontalSlider_bright->value();
    s.gain = ui->horizontalSlider_gain->value();
    s.pxlentext = ui->lineEdit_pxlen->text();
    s.pxlen = formats::readReal(s.pxlentext.toStdString());
    s.timelapse = ui->checkBox_timelapse->isChecked();
    s.histogram = ui->checkBox_histogram->isChecked();
    s.focusaid = ui->checkBox_focus->isChecked();
    // Locked only once the widgets are read and the text is parsed, so a reader waits for one
    // struct assignment at most.
    std::lock_guard lock(snapshotmutex);
    widgetsnapshot = s;
}

// The copy is made before the lock is released, so the caller can use it without locking.
camwin::WidgetSnapshot camwin::widgets() const {
    std::lock_guard lock(snapshotmutex);
    return widgetsnapshot;
}

void camwin::connectsnapshot() {
    auto& u = *ui;
    for (QCheckBox* box :
         {u.checkBox_flipx, u.checkBox_flipy, u.checkBox_applyimageman, u.checkBox_ace,
          u.checkBox_autostretch, u.checkBox_offsetsub, u.checkBox_invert, u.checkBox_grayscale,
          u.checkBox_imginfo, u.checkBox_timelapse, u.checkBox_histogram, u.checkBox_focus}) {
        connect(box, &QCheckBox::toggled, this, &camwin::publishwidgets);
    }
    for (QSlider* slider :
         {u.horizontalSlider_exposure, u.horizontalSlider_bright, u.horizontalSlider_gain}) {
        connect(slider, &QSlider::valueChanged, this, &camwin::publishwidgets);
    }
    connect(u.lineEdit_pxlen, &QLineEdit::textChanged, this, &camwin::publishwidgets);
    // Signals report later changes only; what the constructor's loadsettings put in the form
    // beforehand is published here.
    publishwidgets();
}
