// Stills and video: the save folder, file names, the writer.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "camwin.h"
#include "formats/numbers.h"
#include "ui_camcom_gui.h"

bool camwin::checksavefolder(int mode) {
    if (mode == 0) {
        const QString path =
            ui->lineEdit_filepath->text() + QDir::separator() + QStringLiteral("savedata");
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
            statusmessage(QStringLiteral("cannot create save folder"));
        }
        ui->lineEdit_filepath->setText(path);
        return QFileInfo(path).isDir();
    }
    const QString path = ui->lineEdit_filepath->text();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void camwin::browsefiles() {
    // A cancelled dialog gives an empty text, which the field takes all the same.
    ui->lineEdit_filepath->setText(QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
        this, QStringLiteral("Open file"), QString(), QFileDialog::ShowDirsOnly)));
}

// Writing stills and video comes with the capture loop; without a camera there is nothing to
// write, and that is all these check for now.
void camwin::clicksaveimg() {
    if (!runcam) statusmessage(QStringLiteral("no camera connected"));
}

void camwin::recordvid() {
    if (!vidrec && !runcam) statusmessage(QStringLiteral("no camera connected"));
}

void camwin::checkTperiod() {
    const auto period = formats::readReal(ui->lineEdit_Ttimelaps->text().toStdString());
    if (period) {
        TLperiode = *period;
    } else {
        statusmessage(QStringLiteral("invalid value"));
    }
}

// The write step and the clean finish come with video recording.
void camwin::writestep(const std::shared_ptr<const cv::Mat>& frame) { (void)frame; }

void camwin::finishrecording() {}
