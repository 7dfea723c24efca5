// The compiled-in button images: present under ":/icons/" without any explicit resource
// initialisation, sized to their buttons, transparent around the picture, and each family of
// normal, hover and pressed images one drawing in different tints.

#include <QImage>
#include <QSize>
#include <QTest>

namespace {

// The name is the file name below ":/icons/" with its extension; it doubles as the row's tag, so a
// failure tells which image is wrong. The size is compared exactly, in pixels.
struct IconFile {
    const char* name;
    QSize size;
};

const QSize kBar(20, 20), kSquare(31, 31), kWide(61, 31), kFlat(41, 31), kTall(31, 41);

// Only images listed here get the size and transparency checks. The tint and shape tests have
// lists of their own, so a new image has to be entered in those as well.
const IconFile kIcons[] = {
    {"exit.png", kBar},        {"minimize.png", kBar},      {"screenmode.png", kBar},
    {"help.png", kBar},        {"settings.png", kSquare},   {"settingsb.png", kSquare},
    {"image.png", kSquare},    {"imageb.png", kSquare},     {"measure.png", kSquare},
    {"measureb.png", kSquare}, {"pause.png", kSquare},      {"pauseb.png", kSquare},
    {"play.png", kSquare},     {"playb.png", kSquare},      {"summe.png", kSquare},
    {"summeb.png", kSquare},   {"info.png", kSquare},       {"infob.png", kSquare},
    {"record.png", kWide},     {"recordb.png", kWide},      {"takeimage.png", kWide},
    {"takeimageb.png", kWide}, {"up.png", kFlat},           {"upb.png", kFlat},
    {"upbb.png", kFlat},       {"dw.png", kFlat},           {"dwb.png", kFlat},
    {"dwbb.png", kFlat},       {"le.png", kTall},           {"leb.png", kTall},
    {"lebb.png", kTall},       {"ri.png", kTall},           {"rib.png", kTall},
    {"ribb.png", kTall},       {"save.png", QSize(74, 62)},
};

// qRgb sets alpha to 255, so these constants equal only fully opaque pixels.
const QRgb kGrey = qRgb(220, 220, 220), kWhite = qRgb(255, 255, 255), kBlue = qRgb(100, 150, 200),
           kRed = qRgb(220, 0, 0), kBrightRed = qRgb(255, 0, 0);

// One common format matters for comparing whole images: QImage's equality is false for differing
// formats, whatever the pixels show. A missing file yields a null image, not an error, so callers
// check for it.
QImage load(const QString& name) {
    return QImage(QStringLiteral(":/icons/") + name).convertToFormat(QImage::Format_ARGB32);
}

// Drops the colours and keeps each pixel's alpha, so two masks are equal exactly when size and
// coverage agree, soft edges included.
QImage alphaMask(const QImage& image) { return image.convertToFormat(QImage::Format_Alpha8); }

}  // namespace

// QTest runs each slot once for every row its _data partner adds; the slot without a partner runs
// once. The tests share no state, only the constants and helpers above.
class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void everyIconIsCompiledInAtItsButtonSizeOnATransparentGround_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const IconFile& icon : kIcons)
            QTest::newRow(icon.name) << QString::fromLatin1(icon.name) << icon.size;
    }

    void everyIconIsCompiledInAtItsButtonSizeOnATransparentGround() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // Loaded without load(), because the conversion to ARGB32 would give every image an alpha
        // channel and make the check for one meaningless.
        const QImage original(QStringLiteral(":/icons/") + name);
        QVERIFY2(!original.isNull(), "missing from the compiled-in resources");
        QVERIFY(original.hasAlphaChannel());
        QCOMPARE(original.size(), size);

        const QImage image = load(name);
        const int w = image.width(), h = image.height();
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        // Pixels with an alpha from 1 to 254 count as neither. A 20 x 20 image has 400 pixels and
        // 400 / 3 is 133, so it needs at least 134 clear ones, and 10 opaque ones.
        int opaque = 0, clear = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                opaque += alpha == 255;
                clear += alpha == 0;
            }
        QVERIFY2(opaque >= 10, "the picture is missing or fully blurred");
        QVERIFY2(clear > w * h / 3, "the background is not transparent");
    }

    // Fully opaque pixels carry the exact tints: the drawing's colour, and the red accents
    // where the picture has them.
    void everyImageIsDrawnInItsTints_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRgb>("main");
        QTest::addColumn<QRgb>("detail");  // equal to main when the picture has no accent
        for (const char* white : {"exit", "minimize", "screenmode", "help", "save"})
            QTest::newRow(white) << QString::fromLatin1(white) + ".png" << kWhite << kWhite;
        // The plain file is the grey one and the "b" file the white one; both are drawn in a
        // single tint, hence the same colour in both columns.
        for (const char* family :
             {"settings", "image", "pause", "play", "summe", "info", "up", "dw", "le", "ri"}) {
            const QString base = QString::fromLatin1(family);
            QTest::newRow(family) << base + ".png" << kGrey << kGrey;
            QTest::newRow(qPrintable(base + "b")) << base + "b.png" << kWhite << kWhite;
        }
        for (const char* family : {"measure", "record", "takeimage"}) {
            const QString base = QString::fromLatin1(family);
            QTest::newRow(family) << base + ".png" << kGrey << kRed;
            QTest::newRow(qPrintable(base + "b")) << base + "b.png" << kWhite << kBrightRed;
        }
        for (const char* family : {"up", "dw", "le", "ri"}) {
            const QString base = QString::fromLatin1(family);
            QTest::newRow(qPrintable(base + "bb")) << base + "bb.png" << kBlue << kBlue;
        }
    }

    void everyImageIsDrawnInItsTints() {
        QFETCH(QString, name);
        QFETCH(QRgb, main);
        QFETCH(QRgb, detail);
        const QImage image = load(name);
        QVERIFY(!image.isNull());
        int mains = 0, details = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Partly transparent pixels may have any colour; the exact tints are demanded only
                // where the drawing covers the pixel completely.
                if (qAlpha(pixel) != 255) continue;
                const QRgb colour = (pixel & RGB_MASK) | 0xff000000;
                // The main tint is tested first, so when both tints are equal every match lands in
                // mains and details stays 0. The first pixel of any other colour ends the row,
                // reported as eight hex digits with its position.
                if (colour == main)
                    ++mains;
                else if (colour == detail)
                    ++details;
                else
                    QFAIL(qPrintable(QStringLiteral("foreign colour %1 at %2,%3")
                                         .arg(colour, 8, 16)
                                         .arg(x)
                                         .arg(y)));
            }
        QVERIFY(mains > 0);
        // An accent must really occur: measure.png, grey with red, needs at least one opaque red
        // pixel. For exit.png, white in both columns, the first half already holds.
        QVERIFY(main == detail || details > 0);
    }

    // The hover and pressed images must cover exactly the pixels of the normal image,
    // otherwise the picture jumps when the pointer moves over the button.
    void variantsOfAFamilyShareOneShape_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("variant");
        for (const char* family : {"settings", "image", "measure", "pause", "play", "summe", "info",
                                   "record", "takeimage", "up", "dw", "le", "ri"}) {
            const QString base = QString::fromLatin1(family);
            QTest::newRow(qPrintable(base + "b")) << base + ".png" << base + "b.png";
        }
        // Only the arrow families have a third image. It is compared with the plain one, like the
        // "b" image, so all three end up with the same shape.
        for (const char* family : {"up", "dw", "le", "ri"}) {
            const QString base = QString::fromLatin1(family);
            QTest::newRow(qPrintable(base + "bb")) << base + ".png" << base + "bb.png";
        }
    }

    void variantsOfAFamilyShareOneShape() {
        QFETCH(QString, plain);
        QFETCH(QString, variant);
        const QImage a = load(plain), b = load(variant);
        // Checked first because two missing files would give equal null masks and pass the shape
        // comparison.
        QVERIFY(!a.isNull() && !b.isNull());
        QCOMPARE(alphaMask(b), alphaMask(a));
        // The masks are equal by now, so a difference can only lie in the colour values. This
        // catches a variant that is merely a copy of the plain image.
        QVERIFY2(a != b, "the variant is not tinted differently");
    }

    // Distinct pictures: a family must not have been drawn with another family's shape.
    void theFamiliesShowDifferentPictures() {
        // All of these are 31 x 31, so unequal masks mean different drawings and not just
        // different dimensions. The plain images suffice, as the test above ties each variant's
        // shape to its plain one.
        const char* squares[] = {"settings", "image", "measure", "pause", "play", "summe", "info"};
        for (const char* first : squares)
            for (const char* second : squares)
                if (qstrcmp(first, second) < 0)
                    QVERIFY2(alphaMask(load(QString::fromLatin1(first) + ".png")) !=
                                 alphaMask(load(QString::fromLatin1(second) + ".png")),
                             qPrintable(QStringLiteral("%1 and %2 look alike").arg(first, second)));
        // Opposite arrows have the same size, so only the direction of the drawing can tell their
        // masks apart.
        QVERIFY(alphaMask(load("up.png")) != alphaMask(load("dw.png")));
        QVERIFY(alphaMask(load("le.png")) != alphaMask(load("ri.png")));
    }
};

// A QCoreApplication is enough, since QImage needs no display; a test using QPixmap would need the
// GUI application.
QTEST_GUILESS_MAIN(TestIcons)
#include "tst_icons.moc"
