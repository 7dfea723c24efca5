#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace formats {

// How a still or a video was taken, written as JSON beside it. The record is for people and
// scripts that measure or time the pictures later; the program never reads it back.

struct CameraRecord {
    int index = 0;
    int frameWidth = 0;  // pixels of the picture written
    int frameHeight = 0;
    int exposure = 0;  // the sliders as set
    int brightness = 0;
    int gain = 0;
    QString name;                           // "simulated camera 0", "V4L2 camera 1"
    std::optional<double> exposureSeconds;  // where the camera's driver states it
};

// The scale the measuring label used. Calibrated exactly when one of the two per-pixel
// values is there; where the label says "(uncalibrated)" or counts pixels there is none.
struct ScaleRecord {
    int mode = 0;                         // 0 none, 1 microscope, 2 telescope
    std::optional<QString> name;          // the chosen objective or telescope
    std::optional<double> magnification;  // of the objective
    std::optional<double> focalLengthMm;  // of the telescope
    QString pixelLengthText;              // as typed
    std::optional<double> pixelLengthUm;  // when the text reads as a number
    std::optional<double> micrometresPerPixel;
    std::optional<double> arcsecondsPerPixel;
};

struct ViewRecord {
    bool flipX = false;
    bool flipY = false;
    bool processing = false;  // the master switch of the steps below
    double saturation = 1.0;
    double lightness = 1.0;
    bool equaliser = false;
    double equaliserAmplitude = 20.0;
    double equaliserClipLimit = 2.0;  // as the equaliser applies it
    int equaliserTiles = 8;
    bool offsetSubtraction = false;
    bool autostretch = false;
    bool invert = false;
    bool gray = false;
    bool averaging = false;
    int averagingFrames = 20;
    bool frozen = false;
    bool infoOverlay = false;
};

struct LampRecord {
    bool connected = false;
    QString mode;  // the selector's text
    int intensityPercent = 0;
};

// A run of frames missing from a recording.
struct DropRecord {
    std::uint64_t beforeFrame = 0;              // frames in the file before the gap
    std::chrono::system_clock::time_point utc;  // when it fell (capture time)
    std::uint32_t count = 0;
    QString cause;  // "camera" (lost before the program got them) or "queue" (disk too slow)
};

struct VideoRecord {
    std::optional<double> nominalFps = 20.0;  // the container's rate; none for SER's own times
    std::optional<double> timelapsePeriodS;
    std::uint64_t framesWritten = 0;
    std::optional<QString> stoppedBy;  // why a recording ended by itself ("disk full")
    std::optional<QDateTime> firstFrame;
    std::optional<QDateTime> lastFrame;
    std::vector<double> frameTimesS;  // capture time of each frame written, from the first
    // The first frame's capture time in UTC to the microsecond: with frameTimesS, each frame's
    // time on the clock a SER file's trailer holds.
    std::optional<std::chrono::system_clock::time_point> firstFrameUtc;
    std::optional<QString> format;      // "avi" or "ser"
    std::optional<QString> cameraMode;  // "1920x1080@60 MJPG"
    std::optional<std::uint64_t> framesDropped;
    std::uint64_t framesDroppedCamera = 0;
    std::uint64_t framesDroppedQueue = 0;
    std::vector<DropRecord> drops;             // where they fell, with framesDropped
    std::optional<double> meanDiskRateMBPerS;  // bytes to disk over the recording's time, 1e6
};

// The histogram of the camera's frame as it came, before processing, on a sample of it.
struct ChannelRecord {
    QString name;  // "luminance", "blue", "green", "red"
    double mean = 0.0;
    int maximum = 0;
    double shareAt0 = 0.0;  // of the sample, 0 to 1
    double shareAt255 = 0.0;
};
struct HistogramRecord {
    int sampleStep = 1;         // every sampleStep-th pixel of every sampleStep-th row
    std::uint64_t samples = 0;  // pixels in the sample
    std::vector<ChannelRecord> channels;
};

// The brightest star in the focus region, measured in telescope mode.
struct StarRecord {
    bool found = false;
    QString why;  // when not found: "faint", "extended" or "edge"
    std::optional<double> halfFluxRadiusPx;
    std::optional<double> halfFluxRadiusArcsec;  // when the scale is calibrated
    std::optional<double> centreX;               // frame pixels
    std::optional<double> centreY;
    bool saturated = false;
};

// The focus score of the same frame.
struct FocusRecord {
    QString method;
    double score = 0.0;
    struct {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    } region;                  // frame pixels
    std::uint64_t pixels = 0;  // pixels scored
    std::optional<StarRecord> star;
};

struct PictureRecord {
    QString program;
    QString version;
    QString file;                    // the picture's own name, without its folder
    std::optional<QDateTime> taken;  // a still's time
    CameraRecord camera;
    ScaleRecord scale;
    ViewRecord view;
    LampRecord lamp;
    std::optional<VideoRecord> video;
    std::optional<HistogramRecord> histogram;  // a still's frame, as it came from the camera
    std::optional<FocusRecord> focus;          // the same
};

// Local time with its offset from UTC in ISO 8601, to the millisecond:
// "2026-12-16T09:41:07.250+01:00".
QString isoLocalTime(const QDateTime& time);

// UTC in ISO 8601 to the microsecond: "2026-12-16T08:41:07.250113Z".
QString isoUtcMicroseconds(std::chrono::system_clock::time_point time);

// The record as indented JSON in UTF-8. Keys carry their units (`_um`, `_s`, `_mm`); numbers
// keep their decimal point whatever the locale and are written as carried() has them (0.28,
// not 0.27999999999999997); a value that is not there is left out, or null where a script
// would look for it (a video's times before its first frame).
QByteArray recordJson(const PictureRecord& record);

// The record's file: the picture's own path with ".json" added.
QString recordPath(const QString& picturePath);

}  // namespace formats
