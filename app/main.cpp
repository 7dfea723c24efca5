#include <QApplication>
#include <QCommandLineParser>

#include <iostream>
#include <optional>

#include "camwin.h"
#include "devices/cameramode.h"
#include "hostwindow.h"

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("orvantis"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTIS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Controls a camera on a microscope or telescope and its lamp."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Simulate the devices instead of using real ones: colour cameras on the "
                       "indexes 0 (a microscope's slide) and 1 (the sky), a monochrome one on 2, "
                       "and the lamp (its port listed first)."));
    parser.addOption(simulate);
    const QCommandLineOption simulatemjpeg(
        QStringLiteral("simulate-mjpeg"),
        QStringLiteral("As --simulate, with cameras that deliver MJPEG as a real 4K camera does: "
                       "compressed frames, decoded on read."));
    parser.addOption(simulatemjpeg);
    const QCommandLineOption cameramode(
        QStringLiteral("camera-mode"),
        QStringLiteral("The camera mode every connect asks for, as frame size and frames per "
                       "second, e.g. 1920x1080@60 (the mode selector lists what the camera "
                       "offers). Without it: 3840x2160@30 in MJPG."),
        QStringLiteral("WxH@FPS"));
    parser.addOption(cameramode);
    const QCommandLineOption videoformat(
        QStringLiteral("video-format"),
        QStringLiteral("What REC records: avi (the live view as shown, the start value) or ser "
                       "(the camera's own frames, lossless, each with its capture time)."),
        QStringLiteral("avi|ser"));
    parser.addOption(videoformat);
    std::optional<devices::CameraMode> mode;
    QString format;
    {
        // --help and --version answer before the GUI starts, so that they need no display;
        // they print and end the process here. Other options wait for the GUI application,
        // which takes Qt's own options (-platform, ...) out first.
        QCoreApplication early(argc, argv);
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
            parser.process(early);
        }
        if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
        // Values are checked before any window opens, and a wrong one ends the start with a
        // word on what was expected.
        if (parser.isSet(cameramode)) {
            const QString text = parser.value(cameramode);
            mode = devices::parseCameraMode(text.toStdString());
            if (!mode) {
                std::cerr << "orvantis: --camera-mode " << text.toStdString()
                          << ": expected WIDTHxHEIGHT@FPS with whole positive sizes and a "
                             "positive rate, e.g. 1920x1080@60"
                          << std::endl;
                return 1;
            }
        }
        if (parser.isSet(videoformat)) {
            format = parser.value(videoformat).trimmed().toLower();
            if (format != QStringLiteral("avi") && format != QStringLiteral("ser")) {
                std::cerr << "orvantis: --video-format " << parser.value(videoformat).toStdString()
                          << ": expected avi or ser" << std::endl;
                return 1;
            }
        }
    }

    QApplication app(argc, argv);
    parser.process(app);
#ifndef Q_OS_WIN
    // The check boxes' own sheets make the box transparent, and where the system style is not
    // Windows' native one that leaves no box at all, only its text. Draw one that shows on the
    // dark panel; the sheets on the widgets still decide everything else.
    app.setStyleSheet(QStringLiteral(
        "QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid rgb(160, 160, 160);"
        " border-radius: 2px; background-color: rgba(0, 0, 0, 60); }\n"
        "QCheckBox::indicator:hover { border-color: rgb(100, 150, 200); }\n"
        "QCheckBox::indicator:checked { background-color: rgb(100, 150, 200);"
        " border-color: rgb(220, 220, 220); }"));
    // The window gives itself the face that its fixed rectangles need.
#endif
    Fakeparentwin host;
    host.devices = devices::makeDeviceFactory(parser.isSet(simulate), parser.isSet(simulatemjpeg));
    {
        camwin window(0, &host);  // shows itself
        window.presetcameramode(mode);
        if (!format.isEmpty()) window.presetvideoformat(format);
        app.exec();
        // Leaving the block waits for the window's background tasks.
    }
    std::cout << "code finished" << std::endl;
    return 0;
}
