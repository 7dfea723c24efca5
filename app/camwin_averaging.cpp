// Frame averaging: the averaging pass of the capture loop, its on/off button and the count.

#include <QTimer>

#include <algorithm>

#include "camwin.h"
#include "platform.h"
#include "ui_camcom_gui.h"

namespace {

// The frames to average may take up to half of the memory; the rest is the program's, the
// system's and the other programs'.
bool averagefitsin(std::uint64_t budget, const cv::Mat& frame, int n) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(frame.total()) * frame.elemSize();
    return budget == 0 || static_cast<std::uint64_t>(std::max(n, 1)) * bytes <= budget;
}

}  // namespace

bool camwin::averagefits(const cv::Mat& frame, int n) const {
    static const std::uint64_t budget = physicalmemory() / 2;
    const std::uint64_t allowed = averagememory.load();
    return averagefitsin(allowed ? allowed : budget, frame, n);
}

cv::Mat camwin::averagestep(const cv::Mat& frame, imaging::RunningMean& mean) {
    // Taken once: the GUI thread may change both while the pass runs.
    int k = avID.load();
    const int n = averagenum.load();
    if (!averagefits(frame, n)) {
        // The ring would not fit in memory: rather than let the program die part-way through
        // filling it, averaging goes off and says why.
        mean.clear();
        averagemode = false;
        avID = 0;
        ingui([this] {
            ui->pushButton_average->setStyleSheet(
                buttonstyle(QStringLiteral("summe.png"), QStringLiteral("summeb.png"), 0));
        });
        messageemitter->sendmessage(QStringLiteral("too many frames to average"));
        return frame;
    }
    cv::Mat result = mean.step(frame, k, n);
    if (result.empty()) return frame;

    if (advancecount(avID, k, mean.restarted(), n)) {
        togglefreeeze();
        messageemitter->sendmessage(QStringLiteral("autostop - averaged"));
    }
    return result;
}

bool camwin::advancecount(std::atomic<int>& count, int k, bool restarted, int n) {
    // A pass that had to start afresh (a new run of the loop, another frame size) counts as
    // the first one, so the view still freezes after N frames of the new buffer.
    const int next = (restarted ? 0 : k) + 1;
    // Only from k: a reset to 0 that the GUI thread made meanwhile stays, and the next pass
    // starts afresh.
    return count.compare_exchange_strong(k, next) && next == n;
}

void camwin::averager() {
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }
    if (!averagemode) {
        averagemode = true;
        ui->pushButton_average->setStyleSheet(
            buttonstyle(QStringLiteral("summe.png"), QStringLiteral("summeb.png"), 1));
        return;
    }
    averagemode = false;
    // The loop may be inside an averaging pass right now; the count is reset after it, without
    // holding up the GUI thread.
    QTimer::singleShot(handoverms, this, [this] {
        // switched on again within the quarter second: the button keeps its active look
        if (!averagemode) {
            ui->pushButton_average->setStyleSheet(
                buttonstyle(QStringLiteral("summe.png"), QStringLiteral("summeb.png"), 0));
        }
        avID = 0;
    });
}

void camwin::checkframeaveragenumber() {
    const QString text = ui->lineEdit_frameavnum->text();
    // ASCII digits only: QString::toInt alone would let blanks and signs through.
    const bool digits = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool fits = false;
    const int value = digits ? text.toInt(&fits, 10) : 0;
    if (fits && value > 0) {
        // The count first: a pass that sees the reset also sees the new count.
        averagenum = value;
        avID = 0;
        return;
    }
    statusmessage(QStringLiteral("invalid average number"));
    if (averagemode) averager();
}
