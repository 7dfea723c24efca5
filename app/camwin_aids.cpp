// The exposure and focus aids: the histogram and focus score of each pass's frame as it came
// from the camera, the region and the best score the user steers from the live view, what
// the live view paints over the picture, and what a still's record keeps of them.

#include <QCheckBox>

#include <algorithm>

#include "camwin.h"
#include "devices/aidsoverlay.h"
#include "imaging/measurement.h"
#include "ui_camcom_gui.h"

namespace {

// HighGUI's values for what the live view reports beyond a move and a left press.
constexpr int mouseLeftButtonUp = 4;  // EVENT_LBUTTONUP
constexpr int shiftKeyFlag = 16;      // EVENT_FLAG_SHIFTKEY

// A Shift+drag shorter than this either way is a Shift+click: a region of its own size
// around the point clicked.
constexpr int smallestDrag = 8;

cv::Rect spanned(cv::Point a, cv::Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1,
            std::abs(a.y - b.y) + 1};
}

// The region a Shift+click chooses: an eighth of the frame's shorter side, at least 64 pixels,
// centred on the point (and moved inside the frame).
cv::Rect clickedRegion(cv::Point at, cv::Size frame) {
    const int side = std::min(std::max(64, std::min(frame.width, frame.height) / 8),
                              std::min(frame.width, frame.height));
    const int x = std::clamp(at.x - side / 2, 0, std::max(0, frame.width - side));
    const int y = std::clamp(at.y - side / 2, 0, std::max(0, frame.height - side));
    return {x, y, side, side};
}

}  // namespace

std::shared_ptr<const imaging::FrameAids> camwin::aidsstep(const cv::Mat& frame) {
    cv::Rect chosen;
    {
        std::lock_guard lock(aidsmutex);
        chosen = chosenregion;
    }
    const bool star = measurescale.load() == imaging::scaleTelescope;
    auto aids = std::make_shared<const imaging::FrameAids>(imaging::frameAids(frame, chosen, star));
    std::lock_guard lock(aidsmutex);
    aidsframe = frame.size();
    if (aids->focus.pixels > 0) {
        // A best from another region means nothing here.
        if (aids->focus.region != bestregion) {
            bestregion = aids->focus.region;
            bestscore = 0.0;
        }
        bestscore = std::max(bestscore, aids->focus.score);
    }
    return aids;
}

devices::Overlay camwin::aidsoverlay(const std::shared_ptr<const imaging::FrameAids>& aids) {
    const WidgetSnapshot widget = widgets();
    if (!aids || (!widget.histogram && !widget.focusaid)) return {};
    devices::AidsPicture picture;
    picture.aids = aids;
    picture.histogram = widget.histogram;
    picture.logarithmic = histlog;
    picture.colour = histcolour;
    picture.focus = widget.focusaid;
    {
        std::lock_guard lock(aidsmutex);
        picture.best = bestscore;
        if (dragfrom) picture.dragging = spanned(*dragfrom, dragto);
    }
    picture.telescope = aids->star.has_value();
    if (picture.telescope) {
        imaging::MeasureInputs in;
        in.measurescale = imaging::scaleTelescope;
        in.telID = telID;
        in.telfocal = telfocal;
        in.pxlen = widget.pxlen;
        const imaging::Calibration c = imaging::calibration(in);
        if (c.kind == imaging::ScaleKind::arcseconds)
            picture.arcsecondsPerPixel = imaging::arcsecondsFor(c, 1.0);
    }
    return [picture](QPainter& painter, const QRect& image, const QSize& frame) {
        devices::paintAids(painter, image, frame, picture);
    };
}

bool camwin::aidskey(int key) {
    switch (key) {
        case 'h':
        case 'H':
            ingui([this] { ui->checkBox_histogram->toggle(); });
            return true;
        case 'f':
        case 'F':
            ingui([this] { ui->checkBox_focus->toggle(); });
            return true;
        case 'l':
        case 'L':
            histlog = !histlog;  // only the loop's keys change it
            return true;
        case 'c':
        case 'C':
            histcolour = !histcolour;
            return true;
        case 'r':
        case 'R':
            resetbestfocus();
            return true;
        case 'q':
        case 'Q': {
            std::lock_guard lock(aidsmutex);
            chosenregion = {};
            return true;
        }
        case '[':
        case ']': {
            // The camera's own focus: the simulated cameras blur as a lens does; a real
            // camera with a focus motor moves it.
            bool moved = false;
            {
                std::lock_guard lock(cammutex);
                if (mycam && mycam->isOpened()) {
                    const double now = mycam->get(cv::CAP_PROP_FOCUS);
                    moved = mycam->set(cv::CAP_PROP_FOCUS, now + (key == ']' ? 1.0 : -1.0));
                }
            }
            if (!moved) messageemitter->sendmessage(QStringLiteral("no focus control"));
            return true;
        }
        default:
            return false;
    }
}

bool camwin::aidsmouse(int event, int x, int y, int flags) {
    // Only while the focus aid is shown: otherwise a Shift+click measures as any click.
    const bool starts =
        event == imaging::mouseLeftButtonDown && (flags & shiftKeyFlag) && widgets().focusaid;
    std::lock_guard lock(aidsmutex);
    if (event == imaging::mouseLeftButtonDown) {
        if (!starts) return false;
        dragfrom = cv::Point(x, y);
        dragto = *dragfrom;
        return true;
    }
    if (!dragfrom) return false;
    if (event == imaging::mouseMoveEvent) {
        dragto = {x, y};
        return false;  // the live cursor follows as ever
    }
    if (event != mouseLeftButtonUp) return false;
    dragto = {x, y};
    const cv::Rect dragged = spanned(*dragfrom, dragto);
    chosenregion = dragged.width < smallestDrag && dragged.height < smallestDrag
                       ? clickedRegion(dragto, aidsframe)
                       : dragged;
    dragfrom.reset();
    return true;
}

void camwin::resetbestfocus() {
    std::lock_guard lock(aidsmutex);
    bestscore = 0.0;
}

cv::Rect camwin::focusregion() const {
    std::lock_guard lock(aidsmutex);
    return chosenregion;
}

double camwin::bestfocus() const {
    std::lock_guard lock(aidsmutex);
    return bestscore;
}

void camwin::aidsrecord(const PassState& state, formats::PictureRecord& record) const {
    if (!state.aids) return;
    const imaging::FrameAids& aids = *state.aids;
    if (aids.histogram.channels > 0) {
        formats::HistogramRecord h;
        h.sampleStep = aids.histogram.step;
        h.samples = aids.histogram.samples;
        static const char* const names[4] = {"luminance", "blue", "green", "red"};
        for (int c = 0; c < aids.histogram.channels; ++c) {
            const imaging::ChannelSummary s = imaging::summarise(aids.histogram, c);
            h.channels.push_back(
                {QString::fromLatin1(names[c]), s.mean, s.maximum, s.shareAt0, s.shareAt255});
        }
        record.histogram = h;
    }
    if (aids.focus.pixels > 0) {
        formats::FocusRecord f;
        f.method = QString::fromLatin1(imaging::focusMethod);
        f.score = aids.focus.score;
        f.region = {aids.focus.region.x, aids.focus.region.y, aids.focus.region.width,
                    aids.focus.region.height};
        f.pixels = aids.focus.pixels;
        if (aids.star) {
            formats::StarRecord s;
            s.found = aids.star->outcome == imaging::StarOutcome::star;
            if (s.found) {
                s.halfFluxRadiusPx = aids.star->hfr;
                if (record.scale.arcsecondsPerPixel)
                    s.halfFluxRadiusArcsec = aids.star->hfr * *record.scale.arcsecondsPerPixel;
                s.centreX = aids.star->centre.x;
                s.centreY = aids.star->centre.y;
                s.saturated = aids.star->saturated;
            } else {
                switch (aids.star->outcome) {
                    case imaging::StarOutcome::extended:
                        s.why = QStringLiteral("extended");
                        break;
                    case imaging::StarOutcome::edge:
                        s.why = QStringLiteral("edge");
                        break;
                    default:
                        s.why = QStringLiteral("faint");
                        break;
                }
            }
            f.star = s;
        }
        record.focus = f;
    }
}
