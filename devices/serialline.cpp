#include "devices/serialline.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "devices/pty_posix.h"

namespace devices {

namespace {

// The most bytes the port keeps unread. Only a reply of a few dozen bytes is ever read;
// a device that prints all the time cannot grow the program beyond this.
constexpr qint64 inputbound = 4096;

// How long a device may take to accept a line before it counts as gone.
constexpr int writetimeoutms = 1000;

}  // namespace

SerialLine::SerialLine() : context(std::make_unique<Handoff>()) {
    thread.setObjectName(QStringLiteral("serial line"));
    context->moveToThread(&thread);
    thread.start();
}

SerialLine::~SerialLine() {
    // Blocking behind the queue: every send and pause posted before runs first.
    wait<bool>([this] {
        closenow();
        return true;
    });
    thread.quit();
    thread.wait();
}

template <typename Result>
Result SerialLine::wait(std::function<Result()> job) {
    // The port's thread never waits on the caller, so this cannot deadlock. The job and its
    // answer live on the heap, shared, so the port's thread touches nothing of the caller's
    // stack.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto state = std::make_shared<State>();
    post([state, job = std::move(job)] {
        Result r = job();
        std::lock_guard lock(state->mutex);
        state->result = std::move(r);
        state->done.notify_one();
    });
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->result.has_value(); });
    return std::move(*state->result);
}

void SerialLine::post(std::function<void()> job) { context->post(std::move(job)); }

bool SerialLine::open(const QString& name, int baudrate) {
    return wait<bool>([this, name, baudrate] {
        closenow();
        if (retired) return false;
        port = new QSerialPort;
        port->setPortName(name);
        port->setBaudRate(baudrate);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        port->setReadBufferSize(inputbound);
        if (name.isEmpty() || !port->open(QIODevice::ReadWrite)) {
            closenow();
            return false;
        }
        // Both run on this thread, from the port's own notifications.
        QObject::connect(port, &QSerialPort::readyRead, port, [this] {
            if (held) port->readAll();
        });
        QObject::connect(port, &QSerialPort::errorOccurred, port,
                         [this](QSerialPort::SerialPortError error) {
                             if (!held || error == QSerialPort::NoError) return;
                             // Never closed from inside the port's own call: looked at next.
                             post([this, p = QPointer<QSerialPort>(port)] {
                                 if (p && p == port) checkline();
                             });
                         });
        openflag = true;
        return true;
    });
}

bool SerialLine::write(const QByteArray& bytes) {
    return wait<bool>([this, bytes] {
        // A lamp may greet whoever opens its port; the reply to come is what counts.
        if (port && port->isOpen()) port->clear(QSerialPort::Input);
        return sendnow(bytes);
    });
}

std::optional<QByteArray> SerialLine::readline(int limit, int timeoutms) {
    return wait<std::optional<QByteArray>>([this, limit, timeoutms]() -> std::optional<QByteArray> {
        if (!port || !port->isOpen()) return std::nullopt;
        QByteArray line;
        QDeadlineTimer deadline(timeoutms);
        while (line.size() < limit) {
            char c = 0;
            if (port->bytesAvailable() > 0 && port->getChar(&c)) {
                line.append(c);
                if (c == '\n') break;
                continue;
            }
            if (deadline.hasExpired()) break;
            const int left = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
            if (!port->waitForReadyRead(left)) {
                const bool timedout = port->error() == QSerialPort::TimeoutError;
                if (gone()) {
                    closenow();
                    return std::nullopt;
                }
                // A read that found nothing: the reply may still come.
                port->clearError();
                if (timedout) break;
                QThread::msleep(1);
            }
        }
        return line;
    });
}

void SerialLine::close() {
    wait<bool>([this] {
        closenow();
        return true;
    });
}

bool SerialLine::hold(Handoff& receiver, std::function<void()> lostcall) {
    return wait<bool>([this, &receiver, lostcall = std::move(lostcall)] {
        if (gone()) return false;
        held = true;
        lostreceiver = &receiver;
        lost = lostcall;
        // Drops what came so far and reads on: a full buffer stops the port's reading.
        port->readAll();
        return true;
    });
}

qint64 SerialLine::buffered() {
    return wait<qint64>([this] { return port ? port->bytesAvailable() : qint64(0); });
}

void SerialLine::send(const QByteArray& bytes) {
    post([this, bytes] { sendnow(bytes); });
}

void SerialLine::pause(int ms) {
    post([ms] { QThread::msleep(static_cast<unsigned long>(ms)); });
}

void SerialLine::closelater() {
    post([this] { closenow(); });
}

void SerialLine::retire() {
    post([this] {
        retired = true;
        closenow();
    });
}

void SerialLine::report(Handoff& receiver, std::function<void(bool)> done) {
    post([this, &receiver, done = std::move(done)] {
        const bool ok = port && port->isOpen();
        receiver.post([done, ok] { done(ok); });
    });
}

bool SerialLine::isopen() const { return openflag.load(); }

bool SerialLine::sendnow(const QByteArray& bytes) {
    if (!port || !port->isOpen()) return false;
    // An error left by a read (one that found nothing) says nothing about this write.
    port->clearError();
    // A full buffer of what nobody read would keep the library from writing: it goes.
    if (port->bytesAvailable() >= inputbound) port->clear(QSerialPort::Input);
    if (port->write(bytes) != bytes.size()) {
        dropnow();
        return false;
    }
    // The bytes are out within the time, or the device is gone. A wait may end early
    // because a read on the way noted an error; only the line itself decides.
    QDeadlineTimer deadline(writetimeoutms);
    while (port->bytesToWrite() > 0) {
        if (deadline.hasExpired() || gone()) {
            dropnow();
            return false;
        }
        const int left = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
        if (!port->waitForBytesWritten(left)) port->clearError();
    }
    port->clearError();
    return true;
}

bool SerialLine::gone() const {
    if (!port || !port->isOpen()) return true;
#ifdef Q_OS_UNIX
    // The terminal itself says whether it hung up: the serial library's read errors do not
    // tell a read that found nothing from a vanished device.
    return pty::hungup(port->handle());
#else
    return port->error() == QSerialPort::ResourceError ||
           port->error() == QSerialPort::DeviceNotFoundError;
#endif
}

void SerialLine::checkline() {
    if (!port) return;
    if (gone()) {
        dropnow();
        return;
    }
    port->clearError();
    // Reading resumes where the library stopped it after an error.
    if (held) port->readAll();
}

void SerialLine::closenow() {
    openflag = false;
    held = false;
    lostreceiver = nullptr;
    lost = nullptr;
    if (!port) return;
    if (port->isOpen()) port->close();
    delete port;
    port = nullptr;
}

void SerialLine::dropnow() {
    Handoff* receiver = held ? lostreceiver : nullptr;
    std::function<void()> tell = std::move(lost);
    closenow();
    if (receiver && tell) receiver->post(std::move(tell));
}

}  // namespace devices
