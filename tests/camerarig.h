#pragma once

// A control window over simulated cameras, and the steps that the camera tests share.

#include <QTest>

#include <memory>

#include <opencv2/core.hpp>

#include "devices/devicefactory.h"
#include "reference/testimages.h"
#include "waitlimit.h"
#include "windowfixture.h"

using testimages::identical;

namespace camtest {

inline cv::Mat randomFrame(int seed, cv::Size size = cv::Size(160, 120)) {
    cv::Mat frame(size, CV_8UC3);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

inline std::shared_ptr<const cv::Mat> finished(camwin& w) { return w.lastframe(); }

inline QWidget* liveWindow(camwin& w) { return w.liveview->window("live-view"); }

// A window over simulated cameras that deliver the frames a and b in turn.
struct Rig {
    Rig() {
        sim->cameras->setMaxSize(cv::Size(160, 120));
        sim->cameras->deliver({a, b});
        fx.host.devices = sim;
    }
    // Builds the window and waits for its first scan to end.
    camwin& make() {
        camwin& w = fx.make();
        // Collected on this thread, in the order the status line gets them.
        QObject::connect(w.messageemitter, &Statusemitter::messagesignal, &relay,
                         [this](const QString& text) { messages << text; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comrefresh->isEnabled(), waitlimit); }();
        return w;
    }

    cv::Mat a = randomFrame(1);
    cv::Mat b = randomFrame(2);
    std::shared_ptr<devices::SimulatedDevices> sim = std::make_shared<devices::SimulatedDevices>();
    WindowFixture fx;
    QObject relay;
    QStringList messages;  // the status texts sent through the status channel
};

// Presses "connect" and waits until the loop shows frames.
inline void connectCamera(camwin& w) {
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("connect"));
    w.ui->pushButton_comconnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w.ui->pushButton_comconnect->isEnabled() &&
            w.ui->pushButton_comconnect->text() == QStringLiteral("disconnect"),
        waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) != nullptr, waitlimit);
}

inline void disconnectCamera(camwin& w) {
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("disconnect"));
    w.ui->pushButton_comconnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->pushButton_comconnect->text(), QStringLiteral("connect"),
                              waitlimit);
}

// Waits until the loop has finished `passes` more passes.
inline void waitPasses(camwin& w, int passes = 2) {
    const auto target = w.passes.load() + passes;
    QTRY_VERIFY_WITH_TIMEOUT(w.passes.load() >= target, waitlimit);
}

inline cv::Mat mirrored(const cv::Mat& frame) {
    cv::Mat out;
    cv::flip(frame, out, 1);
    return out;
}

}  // namespace camtest
