#pragma once

#include <QObject>
#include <QString>

// The status channel: any thread may send a text; it reaches the status line on the GUI
// thread, queued and in order when sent from elsewhere.
class Statusemitter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void sendmessage(const QString& text) { emit messagesignal(text); }

signals:
    void messagesignal(const QString& text);
};
