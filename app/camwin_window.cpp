// The window itself: start-up, chrome, status line, style generators and the wiring.

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMouseEvent>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "annotations/tsan.h"
#include "camwin.h"
#include "camwin_look.h"
#include "devices/lampprotocol.h"
#include "ui_camcom_gui.h"

namespace {

QString illumodename(lamp::Mode mode) {
    switch (mode) {
        case lamp::Mode::off:
            return QStringLiteral("Illumination - off");
        case lamp::Mode::brightfield:
            return QStringLiteral("Brightfield - white light");
        case lamp::Mode::darkfieldwhite:
            return QStringLiteral("Darkfield - white light");
        case lamp::Mode::darkfieldred:
            return QStringLiteral("Darkfield - red light");
        case lamp::Mode::darkfieldgreen:
            return QStringLiteral("Darkfield - green light");
        case lamp::Mode::darkfieldblue:
            return QStringLiteral("Darkfield - blue light");
    }
    return {};
}

}  // namespace

camwin::camwin(int interfacenr, HostWindow* host, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), ui(std::make_unique<Ui_camcom_mainwin>()) {
    tsanWatchQtGlobalPool();
    // Before the form's fonts are first resolved.
    formlook::apply();
    ui->setupUi(this);
    formlook::darkenPopups(this);
    interfacennr = interfacenr;

    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    ui->label_status->setStyleSheet(
        "color:#ff0000; background-color: transparent; border-color: transparent; "
        "font-size: 12pt");
    ui->label->setStyleSheet(
        "color: rgb(240,240,240); font-weight: bold; background-color: transparent; "
        "border-color: transparent; font-size: 14pt");

    parentwin = host;
    devicefactory = host->devices ? host->devices : devices::makeDeviceFactory(false);

    // windowsizeY, frame4pos and menu2pos hold their start values from the declaration.
    ui->frame->setFixedHeight(windowsizeY[0]);
    setFixedHeight(windowsizeY[0]);

    // As the system writes it: with backslashes on Windows, where the folder is joined with one.
    ui->lineEdit_filepath->setText(QDir::toNativeSeparators(QDir::currentPath()));
    checksavefolder(0);

    const QString iconfile = QStringLiteral("confs/SWicon.png");
    if (QFileInfo::exists(iconfile)) setWindowIcon(QIcon(iconfile));
    setWindowTitle(QStringLiteral("Orvantis - Quellarn"));

    ui->label_36->setOpenExternalLinks(true);

    ui->pushButton_comconnect->setEnabled(false);
    ui->pushButton_comrefresh->setEnabled(false);

    ui->stackedWidget_scopetype->hide();
    ui->frame_4->setGeometry(ui->frame_3->x(), frame4pos[0], ui->frame_3->width(),
                             ui->frame_3->height());

    guihandoff = new devices::Handoff(this);
    messageemitter = new Statusemitter(guihandoff, this);
    connect(messageemitter, &Statusemitter::messagesignal, this, &camwin::statusmessage);

    move(parentwin->intwinpos[0], parentwin->intwinpos[1]);
    parentwin->intwinpos[1] += nextwindowdy;

    show();

    threadpool = std::make_unique<QThreadPool>();
    // The capture loop holds one thread for as long as the camera runs; a disconnect and a
    // lamp connect must still start at once beside it, whatever the number of cores.
    threadpool->setMaxThreadCount(std::max(3, QThread::idealThreadCount()));

    // Every state field starts at the value its declaration gives; what follows fills the
    // form and the values that need it.

    ui->comboBox_camport->addItems(camindexfound);

    keepframe(
        std::make_shared<const cv::Mat>(cv::Mat::zeros(camerasize[1], camerasize[0], CV_8UC3)));

    ui->lineEdit_pxlen->setText(QString::number(campxsize));

    setmountstepsize();

    setexposuretime();
    setbrightness();
    setgain();

    getdatabase();

    ui->horizontalSlider_lightness->setValue(12);
    setlightness();
    setsaturation();
    setcontrast();

    portscan();

    // The selector's index is the mode sent to the lamp.
    for (int mode = 0; mode < lamp::modecount; ++mode) {
        illumodes << illumodename(static_cast<lamp::Mode>(mode));
    }
    ui->comboBox_illumode->addItems(illumodes);
    ui->comboBox_illumode->setEnabled(false);
    ui->horizontalSlider_lampinten->setEnabled(false);

    ui->horizontalSlider_exposure->setRange(-13, 0);

    makecapturecontrols();

    liveview = std::make_unique<devices::LiveView>();
    scancam();
    loadsettings();

    connecthandlers();
    connectsnapshot();
}

camwin::~camwin() {
    // The scan, the capture loop and the connect tasks use this window; they end before it
    // goes, and a camera that a connect opened meanwhile goes with it.
    closing = true;  // a scan still probing stops at its next index
    if (scanthread.joinable()) scanthread.join();
    stopcamera();
    threadpool->waitForDone();
    tsanAcquire(static_cast<TaskHost*>(this));  // what the tasks did, they did before
    finishrecording();
    std::lock_guard lock(cammutex);
    if (mycam) mycam->release();
}

void camwin::connecthandlers() {
    auto& u = *ui;
    connect(u.pushButton_comrefresh, &QPushButton::clicked, this, &camwin::scancam);
    connect(u.pushButton_comconnect, &QPushButton::clicked, this, &camwin::launchcamconnect);
    connect(u.pushButton_lamprefresh, &QPushButton::clicked, this, &camwin::portscan);
    connect(u.pushButton_mountrefresh, &QPushButton::clicked, this, &camwin::portscan);
    connect(u.pushButton_lampconnect, &QPushButton::clicked, this, &camwin::launchcomconnect);
    connect(u.pushButton_settings, &QPushButton::clicked, this, &camwin::opensettings);
    connect(u.pushButton_exit, &QPushButton::clicked, this, &camwin::closeSW);
    connect(u.pushButton_mini, &QPushButton::clicked, this, &camwin::minimize);
    connect(u.pushButton_screenmode, &QPushButton::clicked, this, &camwin::fullscreentoggle);
    connect(u.pushButton_micmode, &QPushButton::clicked, this, &camwin::gotomicmode);
    connect(u.pushButton_telmode, &QPushButton::clicked, this, &camwin::gototelmode);
    connect(u.pushButton_infobox, &QPushButton::clicked, this, &camwin::gotoinfomode);
    connect(u.horizontalSlider_exposure, &QSlider::valueChanged, this, &camwin::setexposuretime);
    connect(u.horizontalSlider_bright, &QSlider::valueChanged, this, &camwin::setbrightness);
    connect(u.horizontalSlider_gain, &QSlider::valueChanged, this, &camwin::setgain);
    connect(u.pushButton_freeze, &QPushButton::clicked, this, &camwin::togglefreeeze);
    connect(u.pushButton_record, &QPushButton::clicked, this, &camwin::recordvid);
    connect(u.pushButton_average, &QPushButton::clicked, this, &camwin::averager);
    connect(u.pushButton_imagepara, &QPushButton::clicked, this, &camwin::imagepara);
    connect(u.lineEdit_frameavnum, &QLineEdit::textChanged, this, &camwin::checkframeaveragenumber);
    connect(u.lineEdit_Ttimelaps, &QLineEdit::textChanged, this, &camwin::checkTperiod);
    connect(u.horizontalSlider_lightness, &QSlider::valueChanged, this, &camwin::setlightness);
    connect(u.horizontalSlider_saturation, &QSlider::valueChanged, this, &camwin::setsaturation);
    connect(u.horizontalSlider_contrastamp, &QSlider::valueChanged, this, &camwin::setcontrast);
    connect(u.horizontalSlider_contrastgrid, &QSlider::valueChanged, this, &camwin::setcontrast);
    connect(u.comboBox_illumode, &QComboBox::currentTextChanged, this, &camwin::setillumode);
    connect(u.horizontalSlider_lampinten, &QSlider::valueChanged, this, &camwin::setilluintens);
    connect(u.pushButton_mountconnect, &QPushButton::clicked, this, &camwin::mountconnect);
    connect(u.horizontalSlider_mountspeed, &QSlider::valueChanged, this, &camwin::setmountstepsize);
    connect(u.pushButton_saveimg, &QPushButton::clicked, this, &camwin::clicksaveimg);
    connect(u.pushButton_browse, &QPushButton::clicked, this, &camwin::browsefiles);
    connect(u.pushButton_measure, &QPushButton::clicked, this, &camwin::measure);
    connect(u.comboBox_micobject, &QComboBox::currentTextChanged, this, &camwin::objselect);
    connect(u.comboBox_telescopes, &QComboBox::currentTextChanged, this, &camwin::telselect);
    connect(u.pushButton_savesettings, &QPushButton::clicked, this, &camwin::writesettings);
    connect(u.pushButton_loadsettings, &QPushButton::clicked, this, &camwin::loadsettings);
    // Picked by the user only: filling the selector at connect switches nothing.
    connect(cammode, &QComboBox::activated, this, &camwin::setcameramode);
    connect(serqueue, &QLineEdit::textChanged, this, &camwin::checkserqueue);
    // After checkTperiod, which takes the period first.
    connect(u.lineEdit_Ttimelaps, &QLineEdit::textChanged, this, &camwin::followrawperiod);
    connect(u.checkBox_timelapse, &QCheckBox::toggled, this, &camwin::followrawperiod);
}

void camwin::closeSW() {
    if (leaving) return;
    ui->pushButton_exit->setEnabled(false);
    // The loop is told to stop and the exit goes on once it has ended: the GUI thread does
    // not wait for a pass, however long it takes. endloop hands the exit back.
    closing = true;
    runcam = false;
    {
        std::lock_guard lock(loopmutex);
        if (looprunning) {
            exitwaiting = true;
            return;
        }
    }
    // No loop runs. A connect still under way sees `closing` and ends without one; a camera
    // it opens meanwhile goes with the window.
    finishrecording();
    {
        // The capture thread grabs until it is stopped: the camera goes only after it.
        std::lock_guard lock(cammutex);
        if (capture) capture->stop();
        if (mycam) mycam->release();
    }
    leaving = true;
    if (lampbusy == LampBusy::disconnecting) {
        // The running sequence switches the lamp off; the window goes once it has ended.
        ser->report(*guihandoff, [this](bool) { leave(); });
    } else if (ui->pushButton_lampconnect->text() == QStringLiteral("disconnect")) {
        // A connected lamp is switched off before the window closes.
        closecom([this] { leave(); });
    } else if (lampbusy == LampBusy::connecting || ser->isopen()) {
        // An attempt under way sends nothing more; its port is let go.
        leave();
    } else {
        close();
    }
}

void camwin::statusmessage(const QString& text) {
    ui->label_status->setText(text);
    // Earlier timers keep running, so the oldest pending one empties the line.
    QTimer::singleShot(statuslifetime, this, &camwin::resetstatus);
}

void camwin::resetstatus() { ui->label_status->setText(QString()); }

void camwin::starttask(QRunnable* task) {
    tsanRelease(task);
    threadpool->start(task);
}

void camwin::ingui(std::function<void()> change) { guihandoff->post(std::move(change)); }

void camwin::runingui(std::function<void()> change) {
    if (QThread::currentThread() == thread()) {
        change();
    } else {
        ingui(std::move(change));
    }
}

void camwin::mousePressEvent(QMouseEvent* event) {
    // Any button drags: the window has no frame to grab.
    oldPos = event->globalPosition().toPoint();
}

void camwin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->globalPosition().toPoint();
    if (oldPos) {
        const QPoint delta = now - *oldPos;
        move(x() + delta.x(), y() + delta.y());
    }
    oldPos = now;
}

void camwin::changeEvent(QEvent* event) {
    // Restoring the minimised window brings the hidden live view back at the next pass.
    if (event->type() == QEvent::WindowStateChange && videomin) {
        recreatewin = true;
        videomin = false;
    }
    QMainWindow::changeEvent(event);
}

QString camwin::buttonstyle(const QString& image, const QString& imagehover, int pressmode) const {
    const QString first =
        pressmode == 1 ? QStringLiteral(
                             "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-"
                             "color: rgb(100, 150, 200);\n\tbackground-image: url(:/icons/")
                       : QStringLiteral(
                             "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-"
                             "color: rgb(90, 90, 90);\n\tbackground-image: url(:/icons/");
    return first + image +
           QStringLiteral(
               ");\n\tcolor: white;\n}\n \n QPushButton:hover {\n\tbackground-image: "
               "url(:/icons/") +
           imagehover +
           QStringLiteral(
               ");\n\tcolor: white;\n}\n \n QPushButton:pressed {\n background-color: "
               "rgb(130, 180, 230);\n color: white;\n}");
}

QString camwin::buttonstylenoImage(int pressmode) const {
    if (pressmode == 1) {
        return QStringLiteral(
            "QPushButton {\n border: none;\n border-radius: 0px;\n  font: 75 10pt \"MS Shell Dlg "
            "2\";\n background-color: rgb(100, 150, 200);\n\tcolor: rgb(220, 220, 220);\n}\n \n "
            "QPushButton:hover {\n\tcolor: white;\n}\n \n QPushButton:pressed {\n "
            "background-color: rgb(130, 180, 230);\n color: white;\n}");
    }
    return QStringLiteral(
        "QPushButton {\n border: none;\n border-radius: 0px;\n\tfont: 75 10pt \"MS Shell Dlg "
        "2\";\n background-color: rgb(90, 90, 90);\n color: rgb(220, 220, 220);\n}\n \n "
        "QPushButton:hover {\n color: white;\n}\n \n QPushButton:pressed {\n background-color: "
        "rgb(130, 180, 230);\n color: white;\n}");
}

QString camwin::buttonstyleREC(const QString& image, const QString& imagehover,
                               int pressmode) const {
    const QString first =
        pressmode == 1 ? QStringLiteral(
                             "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-"
                             "color: rgb(180, 0, 0);\n\tbackground-image: url(:/icons/")
                       : QStringLiteral(
                             "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-"
                             "color: rgb(90, 90, 90);\n\tbackground-image: url(:/icons/");
    // The idle hover also turns the background dark red, unlike the form's own sheet.
    const QString last =
        pressmode == 1 ? QStringLiteral(
                             ");\n\tcolor: white;\n}\n \n QPushButton:pressed {\n "
                             "background-color: rgb(255, 0, 0);\n color: white;\n}")
                       : QStringLiteral(
                             ");\n\tcolor: white;\n background-color: rgb(155, 0, 0);\n}\n \n "
                             "QPushButton:pressed {\n background-color: rgb(255, 0, 0);\n color: "
                             "white;\n}");
    return first + image +
           QStringLiteral(
               ");\n\tcolor: white;\n}\n \n QPushButton:hover {\n\tbackground-image: "
               "url(:/icons/") +
           imagehover + last;
}
