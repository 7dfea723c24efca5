#include <QApplication>

#include <iostream>

#include "camwin.h"
#include "hostwindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Fakeparentwin host;
    {
        camwin window(0, &host);  // shows itself
        app.exec();
        // Leaving the block waits for the window's background tasks.
    }
    std::cout << "code finished" << std::endl;
    return 0;
}
