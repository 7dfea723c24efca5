// The information block and the measuring line drawn into each finished frame, the live
// view's mouse callback and the measure button.

#include <string>

#include "camwin.h"
#include "formats/numbers.h"
#include "imaging/measurement.h"
#include "imaging/overlay.h"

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
        info.cursorx = cursorxlive.load();
        info.cursory = cursorylive.load();
        imaging::drawInfoBlock(frame, info);
    }

    // One read of the state per pass: a click or the measure button during the pass shows at
    // the next one.
    const int state = measureID.load();
    if (state != 2 && state != 3) return;
    const cv::Point first{cursorx0.load(), cursory0.load()};
    const cv::Point end = state == 2 ? cv::Point{cursorxlive.load(), cursorylive.load()}
                                     : cv::Point{cursorx1.load(), cursory1.load()};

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
    // Called on the capture thread during the loop's key wait, so it never races the
    // measuring step; only measure() on the GUI thread writes the state besides.
    if (event == imaging::mouseMoveEvent) {
        cursorxlive = x;
        cursorylive = y;
        return;
    }
    if (event != imaging::mouseLeftButtonDown) return;
    switch (measureID.load()) {
        case 1:
            cursorx0 = x;
            cursory0 = y;
            measureID = 2;
            messageemitter->sendmessage(QStringLiteral("set second point"));
            break;
        case 2:
            cursorx1 = x;
            cursory1 = y;
            measureID = 3;
            break;
        case 3:
            // A third click starts a new line from here, following the mouse again.
            cursorx0 = x;
            cursory0 = y;
            measureID = 2;
            break;
        default:
            break;
    }
}

void camwin::measure() {
    if (!runcam) {
        statusmessage(QStringLiteral("no camera connected"));
        return;
    }
    if (measureID.load() == 0) {
        measureID = 1;
        ui->pushButton_measure->setStyleSheet(
            buttonstyle(QStringLiteral("measure.png"), QStringLiteral("measureb.png"), 1));
        statusmessage(QStringLiteral("set first point"));
    } else {
        measureID = 0;
        ui->pushButton_measure->setStyleSheet(
            buttonstyle(QStringLiteral("measure.png"), QStringLiteral("measureb.png"), 0));
    }
}
