#pragma once

#include <QRunnable>

// The window's long operations, as the background tasks see it. Keeping the tasks behind
// this small interface lets them live beside the form without knowing the window class.
class TaskHost {
public:
    virtual void connect2cam() = 0;
    virtual void camreadupdate() = 0;
    virtual void connect2com() = 0;

protected:
    ~TaskHost() = default;
};

// Each task only calls one method of its window; all logic lives in the window.
class Camconnect : public QRunnable {
public:
    explicit Camconnect(TaskHost* parentwin) : parentwin(parentwin) {}
    void run() override;
    TaskHost* parentwin;
};

class CamreadWorker : public QRunnable {
public:
    explicit CamreadWorker(TaskHost* parentwin) : parentwin(parentwin) {}
    void run() override;
    TaskHost* parentwin;
};

class Lampconnect : public QRunnable {
public:
    explicit Lampconnect(TaskHost* parentwin) : parentwin(parentwin) {}
    void run() override;
    TaskHost* parentwin;
};
