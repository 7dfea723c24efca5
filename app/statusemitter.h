#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include "devices/handoff.h"

// The status channel: any thread may send a text; it reaches the status line on the GUI
// thread, queued and in order when sent from elsewhere.
class Statusemitter : public QObject {
    Q_OBJECT
public:
    // gui: the hand-off to the GUI thread that texts from other threads take, so that they
    // keep their order with the window's other changes from those threads.
    Statusemitter(devices::Handoff* gui, QObject* parent) : QObject(parent), gui(gui) {}
    void sendmessage(const QString& text) {
        if (QThread::currentThread() == thread()) {
            emit messagesignal(text);
        } else {
            gui->post([this, text] { emit messagesignal(text); });
        }
    }

signals:
    void messagesignal(const QString& text);

private:
    devices::Handoff* gui;
};
