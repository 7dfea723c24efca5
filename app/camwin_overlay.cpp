// The information block and the measuring line drawn into each finished frame, the live
// view's mouse callback and the measure button.

#include <QDateTime>

#include <string>

#include "camwin.h"
#include "formats/numbers.h"
#include "imaging/measurement.h"
#include "imaging/overlay.h"
#include "ui_camcom_gui.h"

void camwin::overlaystep(cv::Mat& frame, double fps) {
    // Runs on the capture thread, on the widgets' values as the GUI thread last published them.
    const WidgetSnapshot widget = widgets();
    if (widget.imginfo) {
        // Taken before anything is drawn, so the overlay's own text never counts.
        imaging::InfoValues info;
        info.frmSat = imaging::frameSaturation(frame);
        info.fps = fps;
        info.exposure = widget.exposure;
        info.brightness = widget.brightness;
        info.gain = widget.gain;
        const cv::Point live = cursorlive.load();
        info.cursorx = live.x;
        info.cursory = live.y;
        imaging::drawInfoBlock(frame, info);
    }

    // One read of the state per pass: a click or the measure button during the pass shows at
    // the next one.
    const int state = measureID.load();
    if (state != 2 && state != 3) return;
    const cv::Point first = cursor0.load();
    const cv::Point end = state == 2 ? cursorlive.load() : cursor1.load();

    imaging::MeasureInputs in;
    in.distance = imaging::pixelDistance(first, end);
    in.measurescale = measurescale.load();
    in.objID = objID.load();
    in.telID = telID.load();
    in.micobjmags = micobjmags;
    in.telfocal = telfocal;
    in.pxlen = widget.pxlen;
    imaging::drawMeasurement(frame, first, end, imaging::measureLabel(in));
}

void camwin::mousemove_event(int event, int x, int y, int /*flags*/, void* /*params*/) {
    // Called on the capture thread during the loop's key wait; measure() on the GUI thread
    // changes the state too, so the state only ever moves on from the value it was read at,
    // and a measurement the button has just ended stays ended.
    if (event == imaging::mouseMoveEvent) {
        cursorlive.store({x, y});
        return;
    }
    if (event != imaging::mouseLeftButtonDown) return;
    int state = measureID.load();
    for (;;) {
        // 1: the first point; 2: the second; 3: a new first point, the line follows again.
        if (state < 1 || state > 3) return;
        const int next = state == 2 ? 3 : 2;
        // The point is in place before the state that draws it.
        (next == 2 ? cursor0 : cursor1).store({x, y});
        if (measureID.compare_exchange_weak(state, next)) break;
    }
    if (state == 1) messageemitter->sendmessage(QStringLiteral("set second point"));
    if (state == 2) logsecondpoint(cursor0.load(), {x, y});
}

void camwin::logsecondpoint(cv::Point first, cv::Point second) {
    // The figures are the label's own, from the values the label uses; the row is written
    // on the GUI thread, which also knows the save folder and the last file written.
    imaging::MeasureInputs in;
    in.distance = imaging::pixelDistance(first, second);
    in.measurescale = measurescale.load();
    in.objID = objID.load();
    in.telID = telID.load();
    in.micobjmags = micobjmags;
    in.telfocal = telfocal;
    in.pxlen = widgets().pxlen;
    const imaging::MeasureFigures f = imaging::measureFigures(in);
    formats::MeasurementRow row;
    row.x0 = first.x;
    row.y0 = first.y;
    row.x1 = second.x;
    row.y1 = second.y;
    row.lengthPx = QString::fromStdString(f.pixels);
    row.lengthUm = QString::fromStdString(f.micrometres);
    row.sizeArcmin = QString::fromStdString(f.arcminutes);
    row.sizeArcsec = QString::fromStdString(f.arcseconds);
    row.sizeTotalArcsec = QString::fromStdString(f.totalArcseconds);
    row.label = QString::fromStdString(f.label);
    const int index = in.measurescale == imaging::scaleMicroscope  ? in.objID
                      : in.measurescale == imaging::scaleTelescope ? in.telID
                                                                   : 0;
    const QStringList& names = in.measurescale == imaging::scaleMicroscope ? micobjnames : telnames;
    if (index > 0 && index < names.size()) row.objectiveOrTelescope = names[index];
    // The time is when the frame measured on was captured: the one the live view shows, kept
    // with its pass. Local time is worked out on the GUI thread: the time zone's conversion is
    // not for the loop's thread.
    std::shared_ptr<const PassState> shown;
    {
        std::lock_guard lock(framemutex);
        shown = framesavestate;
    }
    const auto captured = shown ? shown->wall : std::chrono::system_clock::now();
    const qint64 taken =
        std::chrono::duration_cast<std::chrono::milliseconds>(captured.time_since_epoch()).count();
    ingui([this, row, taken]() mutable {
        row.time = formats::isoLocalTime(QDateTime::fromMSecsSinceEpoch(taken));
        logmeasurement(row);
    });
}

void camwin::measure() {
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }
    int state = measureID.load();
    while (!measureID.compare_exchange_weak(state, state == 0 ? 1 : 0)) {
    }
    // The look follows the value swapped out: a click in between cannot turn an end into a
    // start.
    const bool started = state == 0;
    ui->pushButton_measure->setStyleSheet(buttonstyle(
        QStringLiteral("measure.png"), QStringLiteral("measureb.png"), started ? 1 : 0));
    if (started) statusmessage(QStringLiteral("set first point"));
}
