// Camera modes, the raw (SER) recording's settings and the counts shown while recording: the
// controls the form lacks, made here in its own looks.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRunnable>
#include <QTimer>

#include <cmath>
#include <limits>

#include "camwin.h"
#include "ui_camcom_gui.h"

namespace {

// The form's own looks, as its sheets write them.
const QString listlook = QStringLiteral("color: rgb(220,220,220);");
const QString captionlook = QStringLiteral(
    "border-radius: 2px;\nbackground-color: rgba(255, 0, 100, 0);\n"
    "border-color: rgba(5, 5, 5, 0);\nborder-width: 1px;");
const QString fieldlook = QStringLiteral(
    "border: 10px;\nborder-radius: 0px;\nborder-color: black;\n"
    "background-color: rgba(120,120,120,50);\ncolor:rgb(220,220,220);\n"
    "font: 10pt \"MS Shell Dlg 2\";");

QString captiontext(const QString& text) {
    return QStringLiteral(
               "<html><head/><body><p><span style=\" font-size:10pt; font-weight:600; "
               "color:#dcdcdc;\">%1</span></p></body></html>")
        .arg(text);
}

// How often the counts are refreshed while recording.
constexpr int countsms = 500;
// Below this much recording time left on the disk the counts warn.
constexpr double warnseconds = 120;
// The SER queue's bounds, MB: one frame always fits whatever is chosen.
constexpr qint64 queuemaxmb = 1 << 20;

QString modeitem(const devices::CameraMode& mode, bool withformat) {
    return QString::fromStdString(withformat ? mode.description() : mode.text());
}

}  // namespace

void camwin::makecapturecontrols() {
    // The mode selector takes the place of "refresh" while a camera is connected, when a scan
    // cannot start anyway: camera, index, mode, "disconnect" read as one row.
    cammode = new QComboBox(ui->frame_2);
    cammode->setObjectName(QStringLiteral("comboBox_cammode"));
    cammode->setGeometry(ui->pushButton_comrefresh->x(), ui->comboBox_camport->y(),
                         ui->pushButton_comrefresh->width(), ui->comboBox_camport->height());
    cammode->setStyleSheet(listlook + QStringLiteral(" font: 9pt \"MS Shell Dlg 2\";"));
    cammode->setToolTip(
        QStringLiteral("Camera mode: frame size, frames per second and the "
                       "pixel format the camera sends"));
    cammode->view()->setMinimumWidth(170);
    cammode->hide();

    // The counts of a running recording, over the camera's name and index (which cannot change
    // while it runs): seen at a glance, and apart from the status line, whose texts go.
    reccounts = new QLabel(ui->frame_2);
    reccounts->setObjectName(QStringLiteral("label_reccounts"));
    reccounts->setGeometry(14, 7, 201, 38);
    reccounts->setStyleSheet(
        QStringLiteral("background-color: rgb(40, 39, 42); border: none; color: rgb(220,220,220);"
                       " font: 9pt \"MS Shell Dlg 2\";"));
    reccounts->setTextFormat(Qt::RichText);
    reccounts->hide();
    countstimer = new QTimer(this);
    countstimer->setInterval(countsms);
    connect(countstimer, &QTimer::timeout, this, &camwin::showrecordingcounts);

    // The video format and the SER queue, on the settings page's row of file names.
    QWidget* page = ui->page_3;
    auto* formatlabel = new QLabel(page);
    formatlabel->setObjectName(QStringLiteral("label_videoformat"));
    formatlabel->setGeometry(230, 100, 42, 21);
    formatlabel->setStyleSheet(captionlook);
    formatlabel->setText(captiontext(QStringLiteral("video:")));
    videoformat = new QComboBox(page);
    videoformat->setObjectName(QStringLiteral("comboBox_videoformat"));
    videoformat->setGeometry(272, 100, 50, 22);
    videoformat->setStyleSheet(listlook);
    videoformat->addItems({QStringLiteral("avi"), QStringLiteral("ser")});
    videoformat->setToolTip(
        QStringLiteral("avi: the live view as shown, in XVID at 20 fps\n"
                       "ser: the camera's own frames, lossless, each with its capture time"));
    auto* queuelabel = new QLabel(page);
    queuelabel->setObjectName(QStringLiteral("label_serqueue"));
    queuelabel->setGeometry(330, 100, 44, 21);
    queuelabel->setStyleSheet(captionlook);
    queuelabel->setText(captiontext(QStringLiteral("queue:")));
    serqueue = new QLineEdit(page);
    serqueue->setObjectName(QStringLiteral("lineEdit_serqueue"));
    serqueue->setGeometry(374, 100, 36, 23);
    serqueue->setStyleSheet(fieldlook);
    serqueue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    serqueue->setText(QString::number(serqueuebytes.load() >> 20));
    serqueue->setToolTip(QStringLiteral(
        "Memory for SER frames on their way to the disk, MB: what rides out a slow moment "
        "of the disk before frames are dropped"));
    auto* mblabel = new QLabel(page);
    mblabel->setObjectName(QStringLiteral("label_serqueuemb"));
    mblabel->setGeometry(412, 100, 24, 21);
    mblabel->setStyleSheet(captionlook);
    mblabel->setText(captiontext(QStringLiteral("MB")));
    // Made after the window was shown: they show only when told.
    for (QWidget* made :
         std::initializer_list<QWidget*>{formatlabel, videoformat, queuelabel, serqueue, mblabel}) {
        made->show();
    }
    for (QComboBox* box : {cammode, videoformat}) {
        box->view()->setStyleSheet(QStringLiteral(
            "background-color: rgb(45, 45, 45); color: rgb(220, 220, 220);"
            " selection-background-color: rgb(100, 150, 200); selection-color: rgb(255, 255, "
            "255); border: 1px solid rgb(90, 90, 90); outline: 0;"));
    }
}

// --- camera modes ---

void camwin::presetcameramode(std::optional<devices::CameraMode> mode) {
    std::lock_guard lock(modemutex);
    wantedmode = mode;
}

void camwin::applywantedmode() {
    std::optional<devices::CameraMode> wanted;
    {
        std::lock_guard lock(modemutex);
        wanted = wantedmode;
    }
    if (!wanted) return;
    // The listed mode the request names, with its pixel format when the request gives none.
    const auto listed = devices::findMode(mycam->modes(), *wanted);
    if (!listed || !mycam->setMode(*listed)) {
        messageemitter->sendmessage(
            QStringLiteral("camera refused %1").arg(QString::fromStdString(wanted->text())));
    }
}

void camwin::showcameramodes(std::vector<devices::CameraMode> modes, devices::CameraMode now) {
    // The pixel format is named only where the camera offers more than one.
    bool formats = false;
    for (const auto& m : modes) formats = formats || m.fourcc != modes.front().fourcc;
    auto current = devices::findMode(modes, now);
    if (!current) {
        // A camera running in a mode it does not list still shows what it runs in.
        now.fourcc = 0;
        current = devices::findMode(modes, now);
        if (!current) {
            modes.insert(modes.begin(), now);
            current = now;
        }
    }
    cameramodes = std::move(modes);
    shownmode = *current;
    cammode->clear();
    int index = 0;
    for (std::size_t i = 0; i < cameramodes.size(); ++i) {
        cammode->addItem(modeitem(cameramodes[i], formats));
        if (cameramodes[i] == *current) index = static_cast<int>(i);
    }
    cammode->setCurrentIndex(index);
    cammode->setEnabled(runcam);
    ui->pushButton_comrefresh->hide();
    cammode->show();
}

void camwin::setcameramode() {
    const int index = cammode->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= cameramodes.size()) return;
    const devices::CameraMode picked = cameramodes[static_cast<std::size_t>(index)];
    if (picked == shownmode) return;
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }
    // A file holds one mode: a running recording ends first, as at a disconnect.
    if (vidrec) recordvid();
    cammode->setEnabled(false);
    starttask(QRunnable::create([this, picked] { switchcameramode(picked); }));
}

void camwin::switchcameramode(devices::CameraMode mode) {
    // After a connect or a disconnect pressed before, never between their steps.
    std::lock_guard serial(connectmutex);
    bool taken = false;
    devices::CameraMode now;
    {
        std::lock_guard lock(cammutex);
        if (!runcam || !mycam || !capture) {
            ingui([this] { cammode->setEnabled(runcam); });
            return;
        }
        // The camera changes its mode only while nothing grabs: the capture thread stops for
        // it, and the loop waits for frames meanwhile instead of calling the camera lost.
        switchingmode = true;
        capture->stop();
        taken = mycam->setMode(mode);
        now = mycam->mode();
        capture->start();
        notecamerafacts();
    }
    {
        std::lock_guard lock(geometrymutex);
        resolution = {now.width, now.height};
        rawsize = {};
        rawtype = -1;
    }
    switchingmode = false;
    if (taken) {
        {
            std::lock_guard lock(modemutex);
            wantedmode = mode;
        }
        messageemitter->sendmessage(
            QStringLiteral("camera mode %1").arg(QString::fromStdString(mode.text())));
    } else {
        messageemitter->sendmessage(
            QStringLiteral("camera refused %1").arg(QString::fromStdString(mode.text())));
    }
    // The selector shows the mode the camera runs in: the previous one after a refusal.
    ingui([this, now] {
        auto shown = devices::findMode(cameramodes, now);
        if (!shown) {
            devices::CameraMode any = now;
            any.fourcc = 0;
            shown = devices::findMode(cameramodes, any);
        }
        if (shown) {
            shownmode = *shown;
            for (std::size_t i = 0; i < cameramodes.size(); ++i) {
                if (cameramodes[i] == *shown) cammode->setCurrentIndex(static_cast<int>(i));
            }
        }
        cammode->setEnabled(runcam);
    });
}

// --- the raw recording's settings ---

bool camwin::presetvideoformat(const QString& format) {
    const int index = videoformat->findText(format);
    if (index < 0) return false;
    videoformat->setCurrentIndex(index);
    return true;
}

void camwin::checkserqueue() {
    bool whole = false;
    const qint64 mb = serqueue->text().trimmed().toLongLong(&whole);
    if (!whole || mb < 1 || mb > queuemaxmb) {
        statusmessage(QStringLiteral("invalid value"));
        return;
    }
    serqueuebytes = mb << 20;
}

void camwin::followrawperiod() {
    if (!rawrec) return;
    const double period = ui->checkBox_timelapse->isChecked() ? TLperiode.load() : 0.0;
    std::lock_guard lock(cammutex);
    if (capture) capture->setRecordingPeriod(period);
}

// --- the counts while recording ---

QString camwin::countstext(const devices::RecordingStats& s) {
    const QString dropped =
        s.dropped == 0
            ? QStringLiteral("0 dropped")
            : QStringLiteral("<span style=\"color:#ff8040;\">%1 dropped</span>").arg(s.dropped);
    QString left;
    const double seconds = s.secondsLeft();
    if (std::isfinite(seconds)) {
        const QString minutes = QStringLiteral("%1 min of disk left")
                                    .arg(seconds < 600 ? seconds / 60.0 : std::floor(seconds / 60),
                                         0, 'f', seconds < 600 ? 1 : 0);
        left = seconds < warnseconds
                   ? QStringLiteral("<span style=\"color:#ff4040; font-weight:600;\">%1!</span>")
                         .arg(minutes)
                   : minutes;
    } else if (s.diskFree >= 0) {
        left = QStringLiteral("%1 GB free").arg(static_cast<double>(s.diskFree) / 1e9, 0, 'f', 1);
    }
    return QStringLiteral(
               "<b><span style=\"color:#ff3030;\">&#9679;</span> REC</b> %1 frames"
               " &middot; %2<br>%3 fps &middot; %4 MB/s &middot; %5")
        .arg(s.written)
        .arg(dropped)
        .arg(s.framesPerSecond, 0, 'f', 1)
        .arg(s.bytesPerSecond / 1e6, 0, 'f', 1)
        .arg(left);
}

void camwin::showrecordingcounts() {
    std::shared_ptr<devices::Recorder> running;
    {
        std::lock_guard lock(videomutex);
        running = videoout;
    }
    if (!running) {
        countstimer->stop();
        reccounts->hide();
        return;
    }
    // A few short locks of the writer's; never a wait for the disk.
    reccounts->setText(countstext(running->stats()));
    if (reccounts->isHidden()) {
        reccounts->show();
        reccounts->raise();
    }
    if (!countstimer->isActive()) countstimer->start();
}
