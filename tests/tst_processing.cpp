/*
 * Checks frame processing against a reference implementation, against hand-worked pixel levels and
 * against OpenCV itself. The table-driven tests build settings and frames in a data function, run
 * them through a FrameProcessor and compare the pixels exactly. The reference comparisons repeat
 * this for each set of code paths that everyPath() finds runnable here, so a vector path that
 * differs by one bit fails. Other tests cover who owns a result's buffer, which paths the
 * processor's level permits, and the row kernels called directly on tightly sized buffers.
 */
#include <QList>
#include <QSize>
#include <QTest>
#include <memory>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/cpulevel.h"
#include "imaging/processing.h"
#include "imaging/rowkernels.h"
#include "reference/reference_processing.h"
#include "reference/testimages.h"

using testimages::identical;

using imaging::ProcessingSettings;

// Qt Test carries column values in QVariant, so both types must be registered before addColumn and
// QFETCH can use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ProcessingSettings)
Q_DECLARE_METATYPE(cv::Mat)

namespace {

// A row of gray pixels (B = G = R); gray survives the HLS round trip unchanged.
cv::Mat grayRow(const QList<int>& levels) {
    cv::Mat frame(1, static_cast<int>(levels.size()), CV_8UC3);
    for (int i = 0; i < levels.size(); ++i) {
        frame.at<cv::Vec3b>(0, i) = cv::Vec3b::all(static_cast<uchar>(levels[i]));
    }
    return frame;
}

// Reads row 0 of a three-channel frame back as single levels. A pixel whose channels differ
// becomes -1, which no byte can equal, so a colour cast fails the comparison instead of passing on
// one matching channel: (5, 5, 6) gives -1, not 5.
QList<int> grayLevels(const cv::Mat& frame) {
    QList<int> levels;
    for (int i = 0; i < frame.cols; ++i) {
        const cv::Vec3b p = frame.at<cv::Vec3b>(0, i);
        levels.append(p[0] == p[1] && p[1] == p[2] ? p[0] : -1);
    }
    return levels;
}

// A frame over a buffer of exactly its own size, as a driver's buffer or a wrapped image
// is: a read past its last byte is a read past the allocation, which AddressSanitizer
// reports.
struct ExactFrame {
    // The Mat only wraps the buffer and does not free it, so bytes must outlive frame. Members are
    // initialised in declaration order, and frame's initialiser calls bytes.get(), so bytes has to
    // stay declared first.
    ExactFrame(int rows, int cols)
        : bytes(std::make_unique<uchar[]>(static_cast<std::size_t>(rows) * cols * 3)),
          frame(rows, cols, CV_8UC3, bytes.get()) {
        // The seed comes from the size alone, so a failing size gives the same pixels on every
        // run: 7 rows by 40 columns seeds with 7040.
        cv::RNG rng(static_cast<uint64>(rows * 1000 + cols));
        // The upper bound of a uniform fill is exclusive, so 256 is needed for the value 255 to
        // occur.
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    }
    std::unique_ptr<uchar[]> bytes;
    cv::Mat frame;
};

// Sets of paths that between them take every path this build and processor run: the
// plainest, the fastest, and the fastest with each remaining path swapped in.
QList<QPair<QByteArray, imaging::ProcessingPaths>> everyPath() {
    using imaging::EqualiserPath;
    using imaging::GrayPath;
    using imaging::HlsPath;
    using imaging::MirrorPath;
    using imaging::RangePath;
    const imaging::ProcessingPaths fastest = imaging::fastestPaths();
    // The value-initialised ProcessingPaths stands for the plain set. Both sets go in first
    // because the loops below add a path only when no set so far has it.
    QList<QPair<QByteArray, imaging::ProcessingPaths>> sets{{"plain paths", {}},
                                                            {"fastest paths", fastest}};
    // The member is passed as a pointer to member, so one lambda serves all five steps. It
    // captures sets by reference and therefore also sees the sets appended by the loops below.
    auto taken = [&](auto member, auto path) {
        for (const auto& set : sets) {
            if (set.second.*member == path) return true;
        }
        return false;
    };
    for (const MirrorPath path : {MirrorPath::OpenCv, MirrorPath::Ssse3}) {
        // The check for running comes first in importance: a set holding a path this build or
        // processor lacks could not be executed. The second check avoids running a combination for
        // a path that is already covered.
        if (imaging::pathRuns(path) && !taken(&imaging::ProcessingPaths::mirror, path)) {
            sets.append({"mirror path " + QByteArray::number(int(path)), fastest});
            sets.last().second.mirror = path;
        }
    }
    // This step has three choices, so one can be left over even when the plain and fastest sets
    // differ. If those two take Table and Avx512Vbmi, Avx2 gets a set of its own, with the other
    // steps kept at their fastest.
    for (const RangePath path : {RangePath::Table, RangePath::Avx2, RangePath::Avx512Vbmi}) {
        if (imaging::pathRuns(path) && !taken(&imaging::ProcessingPaths::range, path)) {
            sets.append({"range path " + QByteArray::number(int(path)), fastest});
            sets.last().second.range = path;
        }
    }
    for (const HlsPath path : {HlsPath::OpenCv, HlsPath::Avx2}) {
        if (imaging::hlsPathRuns(path) && !taken(&imaging::ProcessingPaths::hls, path)) {
            sets.append({"HLS path " + QByteArray::number(int(path)), fastest});
            sets.last().second.hls = path;
        }
    }
    for (const EqualiserPath path : {EqualiserPath::Scalar, EqualiserPath::Avx2}) {
        if (imaging::pathRuns(path) && !taken(&imaging::ProcessingPaths::equaliser, path)) {
            sets.append({"equaliser path " + QByteArray::number(int(path)), fastest});
            sets.last().second.equaliser = path;
        }
    }
    for (const GrayPath path : {GrayPath::OpenCv, GrayPath::Avx2}) {
        if (imaging::pathRuns(path) && !taken(&imaging::ProcessingPaths::gray, path)) {
            sets.append({"gray path " + QByteArray::number(int(path)), fastest});
            sets.last().second.gray = path;
        }
    }
    return sets;
}

// Settings with only the master switch on. Tests that expect exact levels start here and change
// one step at a time, so the numbers show that step's effect alone.
ProcessingSettings processingOn() {
    ProcessingSettings s;
    s.apply = true;
    return s;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test: it fills the table for the slot of the same name, which then
// runs once per row. Renaming one of such a pair means renaming the other.
class ProcessingTest : public QObject {
    Q_OBJECT

private slots:
    void productionMatchesReferenceBitForBit_data();
    void productionMatchesReferenceBitForBit();
    void framesEndingWithTheirBufferAreReadOnlyInside();
    void scaledValuesAreLimitedAndTruncated_data();
    void scaledValuesAreLimitedAndTruncated();
    void rangeCorrectionAndInversionGiveTheExpectedLevels_data();
    void rangeCorrectionAndInversionGiveTheExpectedLevels();
    void zeroSaturationTurnsThePictureGray();
    void bothMirrorsTurnThePictureBy180Degrees();
    void everyResultIsAFrameOfItsOwn();
    void slidersMapToRoundedFactors_data();
    void slidersMapToRoundedFactors();
    void grayscaleStepGivesOneChannelAlsoWithProcessingOff();
    void fastestPathsStayWithinTheLevelTheProcessorIsHeldTo();
    void grayRowsEqualCvtColorForEveryColour();
    void rowKernelsTouchOnlyTheirRow();
};

void ProcessingTest::productionMatchesReferenceBitForBit_data() {
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<ProcessingSettings>("settings");

    QList<QPair<QByteArray, cv::Mat>> frames;
    // A fixed seed keeps the frames the same from run to run, so a failing row can be repeated.
    cv::RNG rng(7);
    // Large enough for several stripes and chunks per thread; smaller in the slow sanitizer
    // builds, where the same paths run on less.
    const QSize large = testimages::sanitized ? QSize(161, 97) : QSize(641, 479);
    // The sizes are odd or tiny on purpose: 37 pixels are 111 bytes, which is no multiple of a 16,
    // 32 or 64 byte vector, and 1x1 and 2x3 are shorter than any of them. The Mats are created
    // anew in each round because the list stores headers that share pixels, and refilling one Mat
    // would change the earlier entries.
    for (const QSize size : {QSize(37, 23), large, QSize(1, 1), QSize(2, 3)}) {
        cv::Mat full(size.height(), size.width(), CV_8UC3);
        rng.fill(full, cv::RNG::UNIFORM, 0, 256);
        frames.append(
            {QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()), full});
        // A narrow value range, so that the stretch has work to do.
        cv::Mat narrow(size.height(), size.width(), CV_8UC3);
        // Yields 30 to 89, as the upper bound is exclusive.
        rng.fill(narrow, cv::RNG::UNIFORM, 30, 90);
        frames.append({"narrow " + frames.last().first, narrow});
    }
    // The crop is cloned because a region of interest still points into the whole photograph. The
    // clone has its own buffer with no gap between rows.
    const cv::Mat photograph = testimages::loadPhotograph();
    frames.append({"photograph", testimages::sanitized
                                     ? cv::Mat(photograph(cv::Rect(100, 100, 160, 120))).clone()
                                     : photograph});

    QList<QPair<QByteArray, ProcessingSettings>> table;
    // Each row starts from default settings, so a change made for one row cannot carry over to the
    // next. The parameter is auto because each lambda passed in has a type of its own.
    auto add = [&](const char* name, auto change) {
        ProcessingSettings s;
        change(s);
        table.append({name, s});
    };
    add("all off", [](ProcessingSettings&) {});
    add("flip x", [](ProcessingSettings& s) { s.flipX = true; });
    add("flip y", [](ProcessingSettings& s) { s.flipY = true; });
    add("both flips", [](ProcessingSettings& s) { s.flipX = s.flipY = true; });
    add("neutral processing", [](ProcessingSettings& s) { s.apply = true; });
    add("equaliser", [](ProcessingSettings& s) { s.apply = s.ace = true; });
    // The equaliser's gray is mirrored apart from the colour rows: each mirror on its own.
    add("equaliser, flip x", [](ProcessingSettings& s) { s.apply = s.ace = s.flipX = true; });
    add("equaliser, flip y", [](ProcessingSettings& s) { s.apply = s.ace = s.flipY = true; });
    // The row names give the clip as a tenth of contrast (1 for 0.1, 100 for 10) and the grid as
    // contrast2 itself. This row and the next take the two settings to opposite ends.
    add("equaliser clip 0.1 grid 50", [](ProcessingSettings& s) {
        s.apply = s.ace = true;
        s.contrast = 1;
        s.contrast2 = 50;
    });
    add("equaliser clip 10 grid 1", [](ProcessingSettings& s) {
        s.apply = s.ace = true;
        s.contrast = 100;
        s.contrast2 = 1;
    });
    add("lightness 4.52", [](ProcessingSettings& s) {
        s.apply = true;
        s.lightness = 4.52;
    });
    add("lightness 0.52", [](ProcessingSettings& s) {
        s.apply = true;
        s.lightness = 0.52;
    });
    add("saturation 0", [](ProcessingSettings& s) {
        s.apply = true;
        s.saturation = 0.0;
    });
    add("saturation 2", [](ProcessingSettings& s) {
        s.apply = true;
        s.saturation = 2.0;
    });
    add("stretch", [](ProcessingSettings& s) { s.apply = s.autostretch = true; });
    add("offset", [](ProcessingSettings& s) { s.apply = s.offsetsub = true; });
    add("stretch and offset",
        [](ProcessingSettings& s) { s.apply = s.autostretch = s.offsetsub = true; });
    add("invert", [](ProcessingSettings& s) { s.apply = s.invert = true; });
    add("offset and invert",
        [](ProcessingSettings& s) { s.apply = s.offsetsub = s.invert = true; });
    // Here apply stays false while several steps are set, so production must treat the switch
    // exactly as the reference does.
    add("steps without the master switch", [](ProcessingSettings& s) {
        s.ace = s.autostretch = s.invert = true;
        s.lightness = 3.0;
    });
    // The gray-scale step taken in the same pass: from the mirrors alone, from the round
    // trip's rows, and after the range correction (or none, when its table changes nothing).
    add("gray", [](ProcessingSettings& s) { s.grayscale = true; });
    add("flip x, gray", [](ProcessingSettings& s) { s.flipX = s.grayscale = true; });
    add("both flips, gray", [](ProcessingSettings& s) { s.flipX = s.flipY = s.grayscale = true; });
    add("neutral processing, gray", [](ProcessingSettings& s) { s.apply = s.grayscale = true; });
    add("equaliser, flip y, gray",
        [](ProcessingSettings& s) { s.apply = s.ace = s.flipY = s.grayscale = true; });
    add("offset, gray", [](ProcessingSettings& s) { s.apply = s.offsetsub = s.grayscale = true; });
    add("stretch and invert, flip x, gray", [](ProcessingSettings& s) {
        s.apply = s.autostretch = s.invert = s.flipX = s.grayscale = true;
    });
    add("all on", [](ProcessingSettings& s) {
        s.flipX = s.flipY = s.apply = s.ace = s.autostretch = s.offsetsub = s.invert = true;
        s.lightness = 1.36;
        s.saturation = 1.5;
        s.contrast = 35;
        s.contrast2 = 5;
    });

    // The full cross product of frames and settings. Since addRow formats in printf style, the
    // names are passed as plain character pointers.
    for (const auto& [frameName, frame] : frames) {
        for (const auto& [settingsName, settings] : table) {
            QTest::addRow("%s, %s", frameName.constData(), settingsName.constData())
                << frame << settings;
        }
    }
    // Copies the "all on" settings, which must therefore remain the last entry added to the table.
    // The three camera rows then change this one copy step by step, so grayscale is switched off
    // again before the last row.
    ProcessingSettings all = table.last().second;
    QTest::addRow("camera frame, all on") << testimages::realisticFrame() << all;
    all.grayscale = true;
    QTest::addRow("camera frame, all on, gray") << testimages::realisticFrame() << all;
    all.grayscale = false;
    all.flipY = false;
    QTest::addRow("camera frame, all on but flip y") << testimages::realisticFrame() << all;
}

void ProcessingTest::productionMatchesReferenceBitForBit() {
    QFETCH(cv::Mat, frame);
    QFETCH(ProcessingSettings, settings);
    // Copying a Mat shares its pixels, and QFETCH copies only the header from the test table. A
    // write into the input would thus also spoil later rows that use the same frame, so a deep
    // copy is kept to compare with at the end.
    const cv::Mat before = frame.clone();
    const cv::Mat expected = reference::process(frame, settings);
    for (const auto& [name, paths] : everyPath()) {
        // A new processor for each set, so that its kept buffers come from that set's paths only.
        imaging::FrameProcessor processor(paths);
        QVERIFY2(identical(processor.process(frame, settings), expected), name.constData());
        // The buffers kept between frames must not leak into the next one.
        QVERIFY2(identical(processor.process(frame, settings), expected), name.constData());
    }
    QVERIFY(identical(frame, before));
}

void ProcessingTest::framesEndingWithTheirBufferAreReadOnlyInside() {
    QList<ProcessingSettings> table;
    // One settings object is changed step by step and appended by value, so each entry builds on
    // the one before. For example, the fourth has flipY, the equaliser, offset and invert, as
    // autostretch and flipX were taken back. The last has both flips, invert and grayscale with
    // the master switch off. Reordering the lines changes the combinations.
    ProcessingSettings s;
    s.flipX = true;
    table.append(s);
    s.flipY = true;
    table.append(s);
    s.apply = s.ace = s.autostretch = s.invert = true;
    table.append(s);
    s.autostretch = false;
    s.offsetsub = true;
    s.flipX = false;
    table.append(s);
    s.grayscale = true;
    table.append(s);
    s.offsetsub = s.ace = false;
    s.flipX = true;
    table.append(s);
    s.apply = false;
    table.append(s);
    const auto sets = everyPath();
    // Widths 1 to 40 give rows of 3 to 120 bytes, so loops stepping 16, 32 or 64 bytes meet rows
    // shorter than one vector as well as every kind of remainder. Height 1 makes the first row
    // also the last, where nothing follows in the buffer.
    for (int width = 1; width <= 40; ++width) {
        for (const int height : {1, 3, 7}) {
            const ExactFrame exact(height, width);
            for (const ProcessingSettings& settings : table) {
                const cv::Mat expected = reference::process(exact.frame, settings);
                for (const auto& [name, paths] : sets) {
                    imaging::FrameProcessor processor(paths);
                    QVERIFY2(identical(processor.process(exact.frame, settings), expected),
                             qPrintable(QStringLiteral("%1 x %2, %3")
                                            .arg(width)
                                            .arg(height)
                                            .arg(name.constData())));
                }
            }
        }
    }
}

void ProcessingTest::scaledValuesAreLimitedAndTruncated_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    // 4.52 x 56 = 253.12 is cut to 253, while 4.52 x 57 = 257.64 passes the limit and becomes 255.
    // The pair brackets the point where limiting starts.
    QTest::newRow("L 56 at 4.52") << 4.52 << 56 << 253;
    QTest::newRow("L 57 at 4.52") << 4.52 << 57 << 255;
    QTest::newRow("L 255 at 4.52") << 4.52 << 255 << 255;
    QTest::newRow("S 127 at 2.00") << 2.0 << 127 << 254;
    QTest::newRow("S 128 at 2.00") << 2.0 << 128 << 255;
    QTest::newRow("S 255 at 0.00") << 0.0 << 255 << 0;
    // 0.52 x 3 = 1.56 gives 1; rounding to nearest would give 2, so this row tells the two apart.
    QTest::newRow("0.52 truncates 1.56") << 0.52 << 3 << 1;
    QTest::newRow("1.00 keeps 200") << 1.0 << 200 << 200;
}

void ProcessingTest::scaledValuesAreLimitedAndTruncated() {
    QFETCH(double, factor);
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(int(imaging::scaleValue(factor, value)), expected);
    // The reference scales a whole channel in place, so a single-pixel channel stands in for the
    // value. Checking both functions against the same constant keeps them from agreeing on a wrong
    // rule.
    cv::Mat channel(1, 1, CV_8UC1, cv::Scalar(value));
    reference::scaleChannel(channel, factor);
    QCOMPARE(int(channel.at<uchar>(0, 0)), expected);
}

void ProcessingTest::rangeCorrectionAndInversionGiveTheExpectedLevels_data() {
    QTest::addColumn<ProcessingSettings>("settings");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QList<int>>("expected");

    ProcessingSettings stretch = processingOn();
    stretch.autostretch = true;
    ProcessingSettings offset = processingOn();
    offset.offsetsub = true;
    // Copied from stretch before offsetsub is set, so it holds both switches.
    ProcessingSettings both = stretch;
    both.offsetsub = true;
    ProcessingSettings stretchInvert = stretch;
    stretchInvert.invert = true;
    ProcessingSettings lighter = processingOn();
    lighter.lightness = 4.52;

    // The darkest level goes to 0 and the brightest to 254, not 255. The middle level 15 lands on
    // 127.
    QTest::newRow("stretch 10..20") << stretch << QList{10, 15, 20} << QList{0, 127, 254};
    // Even a frame that already fills the range is altered: 255 becomes 254 and 128 becomes 127.
    QTest::newRow("stretch 0..255") << stretch << QList{0, 128, 255} << QList{0, 127, 254};
    // The same result as stretch alone, so the offset adds nothing when both are set.
    QTest::newRow("stretch and offset only stretch")
        << both << QList{10, 15, 20} << QList{0, 127, 254};
    // The darkest level is subtracted from each pixel: 100 - 12 = 88 and 255 - 12 = 243.
    QTest::newRow("offset, darkest 12") << offset << QList{12, 100, 255} << QList{0, 88, 243};
    // Inversion works on the stretched levels: 0, 127 and 254 become 255, 128 and 1. Inverting
    // first would give different numbers.
    QTest::newRow("invert after stretch")
        << stretchInvert << QList{10, 15, 20} << QList{255, 128, 1};
    // With equal minimum and maximum there is no range to divide by, so the levels pass through
    // untouched. Inversion still applies in the next row: 255 - 77 = 178.
    QTest::newRow("no spread stays as it is") << stretch << QList{77, 77} << QList{77, 77};
    QTest::newRow("no spread, inverted") << stretchInvert << QList{77} << QList{178};
    QTest::newRow("neutral round trip keeps gray")
        << processingOn() << QList{0, 1, 56, 128, 254, 255} << QList{0, 1, 56, 128, 254, 255};
    QTest::newRow("lightness 4.52 on gray 56 and 57")
        << lighter << QList{56, 57} << QList{253, 255};
}

void ProcessingTest::rangeCorrectionAndInversionGiveTheExpectedLevels() {
    QFETCH(ProcessingSettings, settings);
    QFETCH(QList<int>, levels);
    QFETCH(QList<int>, expected);
    const cv::Mat frame = grayRow(levels);
    imaging::FrameProcessor processor;
    // Production and reference are each held to the written-out levels, so a mistake shared by
    // both still shows up here.
    QCOMPARE(grayLevels(processor.process(frame, settings)), expected);
    QCOMPARE(grayLevels(reference::process(frame, settings)), expected);
}

void ProcessingTest::zeroSaturationTurnsThePictureGray() {
    ProcessingSettings s = processingOn();
    s.saturation = 0.0;
    imaging::FrameProcessor processor;
    const cv::Mat out = processor.process(testimages::loadPhotograph(), s);
    std::vector<cv::Mat> bgr;
    // countNonZero takes one channel only, hence the split. Blue equal to green and green equal to
    // red together prove all three equal.
    cv::split(out, bgr);
    QCOMPARE(cv::countNonZero(bgr[0] != bgr[1]), 0);
    QCOMPARE(cv::countNonZero(bgr[1] != bgr[2]), 0);
}

void ProcessingTest::bothMirrorsTurnThePictureBy180Degrees() {
    const cv::Mat photo = testimages::loadPhotograph();
    ProcessingSettings s;
    s.flipX = s.flipY = true;
    cv::Mat turned;
    // Uses OpenCV's rotation as the yardstick, independent of the reference: mirroring both axes
    // is the same as a half turn.
    cv::rotate(photo, turned, cv::ROTATE_180);
    imaging::FrameProcessor processor;
    QVERIFY(identical(processor.process(photo, s), turned));
}

void ProcessingTest::everyResultIsAFrameOfItsOwn() {
    const cv::Mat photo = testimages::loadPhotograph();
    const cv::Mat original = photo.clone();
    ProcessingSettings on = processingOn();
    on.invert = on.autostretch = true;
    ProcessingSettings flip;
    flip.flipX = true;
    imaging::FrameProcessor processor;
    // The default settings are included because a pass with nothing to do is where handing back
    // the input's own buffer would be tempting. The result must be a separate frame there too.
    for (const ProcessingSettings& s : {ProcessingSettings{}, flip, on}) {
        cv::Mat first = processor.process(photo, s);
        const cv::Mat kept = first.clone();
        // The first result is still held at this point, so the processor may not write into its
        // buffer and has to use another.
        cv::Mat second = processor.process(photo, s);
        QVERIFY(first.data != photo.data && second.data != first.data);
        second.setTo(cv::Scalar::all(255));  // drawing on the newest result
        QVERIFY(identical(photo, original));
        QVERIFY(identical(first, kept));
    }
    QVERIFY(identical(processor.process(photo, ProcessingSettings{}), original));

    // Results their holders let go are written over, not allocated anew: a fresh 4K frame
    // costs its page faults on every pass.
    std::set<const uchar*> buffers;
    std::set<const uchar*> grays;
    for (int i = 0; i < 5; ++i) {
        // The returned Mat is a temporary that lets go of its buffer at the end of the statement,
        // so the next pass may reuse it. Only the address is kept, and it is never read through.
        // Five passes must leave a single address in each set.
        buffers.insert(processor.process(photo, on).data);
        grays.insert(processor.grayscale(photo).data);
    }
    QCOMPARE(buffers.size(), std::size_t(1));
    QCOMPARE(grays.size(), std::size_t(1));
}

void ProcessingTest::slidersMapToRoundedFactors_data() {
    QTest::addColumn<bool>("lightnessSlider");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("expected");
    QTest::newRow("lightness 12") << true << 12 << 1.00;
    // The lightness rows follow 1 + (position - 12) x 0.04: position 0 gives 1 - 0.48 = 0.52 and
    // position 100 gives 1 + 3.52 = 4.52. The neutral position is thus 12, not the middle.
    QTest::newRow("lightness 0") << true << 0 << 0.52;
    QTest::newRow("lightness 25") << true << 25 << 1.52;
    QTest::newRow("lightness 13") << true << 13 << 1.04;
    QTest::newRow("lightness 100") << true << 100 << 4.52;
    // The saturation rows follow position / 50, so 50 is neutral and 51 gives 1.02.
    QTest::newRow("saturation 50") << false << 50 << 1.00;
    QTest::newRow("saturation 0") << false << 0 << 0.00;
    QTest::newRow("saturation 51") << false << 51 << 1.02;
    QTest::newRow("saturation 100") << false << 100 << 2.00;
}

void ProcessingTest::slidersMapToRoundedFactors() {
    QFETCH(bool, lightnessSlider);
    QFETCH(int, position);
    QFETCH(double, expected);
    const double got = lightnessSlider ? imaging::lightnessFromSlider(position)
                                       : imaging::saturationFromSlider(position);
    QCOMPARE(got, expected);
}

void ProcessingTest::grayscaleStepGivesOneChannelAlsoWithProcessingOff() {
    const cv::Mat photo = testimages::loadPhotograph();
    imaging::FrameProcessor processor;
    const cv::Mat processed = processor.process(photo, ProcessingSettings{});
    const cv::Mat gray = imaging::grayscale(processed);
    QCOMPARE(gray.type(), CV_8UC1);
    QCOMPARE(gray.size(), photo.size());
    // The gray result must have its own memory, as it is handed out beside the processed frame.
    QVERIFY(gray.data != processed.data);
    QVERIFY(identical(processor.grayscale(processed), gray));
    // BT.601 weights on one pixel, rounded.
    const cv::Vec3b p = photo.at<cv::Vec3b>(100, 200);
    const double luma = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    // Rounding to nearest moves a value by at most 0.5; the tiny extra absorbs floating-point
    // error. For B, G, R of 10, 20, 30 the sum is 21.85, so a gray of 22 is off by 0.15.
    QVERIFY(std::abs(gray.at<uchar>(100, 200) - luma) <= 0.5 + 1e-9);
}

void ProcessingTest::fastestPathsStayWithinTheLevelTheProcessorIsHeldTo() {
    using imaging::CpuLevel;
    const CpuLevel level = imaging::cpuLevel();
    // The suite runs this test again with OPENCV_CPU_DISABLE naming the upper instruction
    // sets, and the level it then may reach at most.
    const QByteArray held = qgetenv("ORVANTIS_HIGHEST_LEVEL");
    // In an ordinary run the variable is unset and only the path checks below apply.
    if (!held.isEmpty()) {
        // Starts below every level, so a name that matches none fails the check after the loop
        // instead of silently limiting nothing.
        int highest = -1;
        for (const CpuLevel l :
             {CpuLevel::Scalar, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
            if (held == imaging::cpuLevelName(l)) highest = int(l);
        }
        QVERIFY2(highest >= 0, held.constData());
        QVERIFY2(int(level) <= highest, imaging::cpuLevelName(level));
    }
    // Each step takes the widest path of the level, and none above it.
    const imaging::ProcessingPaths paths = imaging::fastestPaths();
    // Comparing two conditions tests both directions: the path must be taken at its level and must
    // not be taken below it. Avx2 is compared with == on the next line because a higher level
    // moves on to the wider range path, while the gray and equaliser paths stay at Avx2 and use
    // >=.
    QCOMPARE(paths.range == imaging::RangePath::Avx512Vbmi, level >= CpuLevel::Avx512);
    QCOMPARE(paths.range == imaging::RangePath::Avx2, level == CpuLevel::Avx2);
    QCOMPARE(paths.gray == imaging::GrayPath::Avx2, level >= CpuLevel::Avx2);
    QCOMPARE(paths.equaliser == imaging::EqualiserPath::Avx2, level >= CpuLevel::Avx2);
    QCOMPARE(paths.mirror == imaging::MirrorPath::Ssse3, level >= CpuLevel::Ssse3);
    // Checked one way only: OpenCV's HLS conversion is accepted at any level, but another choice
    // needs at least Avx2.
    QVERIFY(paths.hls == imaging::HlsPath::OpenCv || level >= CpuLevel::Avx2);
}

void ProcessingTest::grayRowsEqualCvtColorForEveryColour() {
    // Every byte triple once, in 16 slices of 4096 x 256 pixels, read both ways on each path.
    using Row = void (*)(const uchar*, uchar*, int, bool);
    QList<QPair<const char*, Row>> rows{{"scalar", imaging::rowkernels::grayRow}};
#ifdef ORVANTIS_ROW_KERNELS
    // Asked before the kernel is listed, since running AVX2 instructions on a processor without
    // them ends the program.
    if (imaging::pathRuns(imaging::GrayPath::Avx2)) {
        rows.append({"AVX2", imaging::rowkernels::grayRowAvx2});
    }
#endif
    cv::Mat bgr(256, 4096, CV_8UC3);
    cv::Mat expected;
    cv::Mat mirroredExpected;
    cv::Mat actual(bgr.size(), CV_8UC1);
    for (int k = 0; k < 16; ++k) {
        uchar* p = bgr.ptr();
        // The 24 bits of i are the colour, and each slice covers 2^20 values, exactly 4096 x 256.
        // For i = 0x123456 the slice is k = 1 and the bytes are 0x56, 0x34, 0x12. Stepping p
        // straight through all rows relies on a freshly allocated Mat having no padding between
        // them.
        for (int i = k << 20; i < (k + 1) << 20; ++i, p += 3) {
            p[0] = static_cast<uchar>(i);
            p[1] = static_cast<uchar>(i >> 8);
            p[2] = static_cast<uchar>(i >> 16);
        }
        cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);
        // Flip code 1 reverses the columns, which is what the kernels must do themselves when told
        // to mirror.
        cv::flip(expected, mirroredExpected, 1);
        for (const auto& [name, row] : rows) {
            for (const bool mirrored : {false, true}) {
                for (int y = 0; y < bgr.rows; ++y) {
                    row(bgr.ptr(y), actual.ptr(y), bgr.cols, mirrored);
                }
                QVERIFY2(identical(actual, mirrored ? mirroredExpected : expected),
                         qPrintable(QStringLiteral("%1, slice %2%3")
                                        .arg(name)
                                        .arg(k)
                                        .arg(mirrored ? ", mirrored" : "")));
            }
        }
    }
}

void ProcessingTest::rowKernelsTouchOnlyTheirRow() {
    // Rows in buffers of exactly their size, of every length up to a few vectors, against
    // the plain loops (proven against OpenCV above and by the reference).
    cv::RNG rng(11);
    std::vector<uchar> table(256);
    for (uchar& v : table) v = static_cast<uchar>(rng.uniform(0, 256));
    using LookUp = void (*)(const uchar*, uchar*, std::size_t, const uchar*);
    // Holds only the kernels this processor can run. Both lists stay empty in a build without the
    // row kernels, and the test is then skipped, not passed without checking anything.
    QList<QPair<imaging::RangePath, LookUp>> lookUps;
    using Gray = void (*)(const uchar*, uchar*, int, bool);
    QList<Gray> grays;
#ifdef ORVANTIS_ROW_KERNELS
    const QList<QPair<imaging::RangePath, LookUp>> all{
        {imaging::RangePath::Avx2, imaging::rowkernels::lookUpAvx2},
        {imaging::RangePath::Avx512Vbmi, imaging::rowkernels::lookUpAvx512Vbmi}};
    for (const auto& entry : all) {
        if (imaging::pathRuns(entry.first)) lookUps.append(entry);
    }
    if (imaging::pathRuns(imaging::GrayPath::Avx2)) grays.append(imaging::rowkernels::grayRowAvx2);
#endif
    if (lookUps.isEmpty() && grays.isEmpty()) QSKIP("no vector row kernel runs here");
    // Begins at 0, where the kernels get an empty row and possibly a null pointer, and must touch
    // nothing. 200 bytes are three 64 byte vectors and 8 bytes over, so full vectors and
    // remainders both occur.
    for (int n = 0; n <= 200; ++n) {
        std::vector<uchar> src(n);
        for (uchar& v : src) v = static_cast<uchar>(rng.uniform(0, 256));
        std::vector<uchar> expected(n);
        imaging::rowkernels::lookUp(src.data(), expected.data(), n, table.data());
        for (const auto& [path, lookUp] : lookUps) {
            std::vector<uchar> out(n);
            lookUp(src.data(), out.data(), n, table.data());
            QVERIFY2(out == expected,
                     qPrintable(QStringLiteral("%1 bytes, range path %2").arg(n).arg(int(path))));
            // Source and destination may be the same row. A kernel that finished with a vector
            // overlapping bytes it had already written would look them up twice: at 40 bytes with
            // 32 byte vectors, a last vector starting at 8 would map bytes 8 to 31 again.
            std::vector<uchar> inPlace = src;
            lookUp(inPlace.data(), inPlace.data(), n, table.data());
            QVERIFY(inPlace == expected);
        }
        std::vector<uchar> bgr(3 * static_cast<std::size_t>(n));
        for (uchar& v : bgr) v = static_cast<uchar>(rng.uniform(0, 256));
        for (const bool mirrored : {false, true}) {
            std::vector<uchar> plain(n);
            // The plain loop gives the expected row in both directions, so a mirrored vector
            // kernel is also checked on where it places its remainder.
            imaging::rowkernels::grayRow(bgr.data(), plain.data(), n, mirrored);
            for (const Gray gray : grays) {
                std::vector<uchar> out(n);
                gray(bgr.data(), out.data(), n, mirrored);
                QVERIFY2(out == plain, qPrintable(QStringLiteral("%1 pixels, gray%2")
                                                      .arg(n)
                                                      .arg(mirrored ? ", mirrored" : "")));
            }
        }
    }
}

// Needs no display, as this main creates only a core application. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ProcessingTest)
#include "tst_processing.moc"
