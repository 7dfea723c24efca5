#include "devices/serialline.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace devices {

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
        port = new QSerialPort;
        port->setPortName(name);
        port->setBaudRate(baudrate);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (name.isEmpty() || !port->open(QIODevice::ReadWrite)) {
            closenow();
            return false;
        }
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
                if (port->error() == QSerialPort::TimeoutError) {
                    port->clearError();
                    break;
                }
                closenow();
                return std::nullopt;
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

void SerialLine::send(const QByteArray& bytes) {
    post([this, bytes] { sendnow(bytes); });
}

void SerialLine::pause(int ms) {
    post([ms] { QThread::msleep(static_cast<unsigned long>(ms)); });
}

void SerialLine::closelater() {
    post([this] { closenow(); });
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
    bool ok = port->write(bytes) == bytes.size();
    // The bytes are out within a second, or the device is gone.
    while (ok && port->bytesToWrite() > 0) ok = port->waitForBytesWritten(1000);
    if (!ok || port->error() != QSerialPort::NoError) {
        closenow();
        return false;
    }
    return true;
}

void SerialLine::closenow() {
    openflag = false;
    if (!port) return;
    if (port->isOpen()) port->close();
    delete port;
    port = nullptr;
}

}  // namespace devices
