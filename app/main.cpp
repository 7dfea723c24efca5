#include <QApplication>

#include <iostream>

#include "camwin.h"
#include "hostwindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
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
    {
        camwin window(0, &host);  // shows itself
        app.exec();
        // Leaving the block waits for the window's background tasks.
    }
    std::cout << "code finished" << std::endl;
    return 0;
}
