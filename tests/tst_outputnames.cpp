/*
 * Checks the functions that turn a typed image number, a period and an extension into file names,
 * and those that find the next number whose names are free. The functions are called with plain
 * values, and a lookup in a list of names stands in for the folder, so no files are touched.
 * Numbers travel as text, and an empty optional means that there is no number or period, or that
 * the typed text is not a whole number.
 */
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/outputnames.h"

// Lets an optional text be a column of a test table; the macro is needed for addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestOutputNames : public QObject {
    Q_OBJECT

private slots:
    // The rows fix both the digits and the notation. Values from 1e-4 up to just below 1e16 are
    // written positionally, with .0 added to whole ones; outside that range an exponent of at
    // least two digits is used.
    void writesPeriodsAsTheShortestTextThatReadsBack_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("whole gets .0") << 1.0 << "1.0";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("quarter") << 2.25 << "2.25";
        QTest::newRow("negative whole") << -1.0 << "-1.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // Unlike the overlay's numbers, a period keeps the sign of a negative zero.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("no exact binary value") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
        QTest::newRow("many digits both sides") << 123456789.125 << "123456789.125";
        QTest::newRow("smallest positional") << 1e-4 << "0.0001";
        // The decimal exponent is -5 here, one below the last positional one, so the notation
        // changes.
        QTest::newRow("just below positional") << 9.999e-5 << "9.999e-05";
        QTest::newRow("small power of ten") << 1e-5 << "1e-05";
        QTest::newRow("small negative") << -2.5e-7 << "-2.5e-07";
        // Doubles of this size are 2 apart, which makes this the last one before 1e16.
        QTest::newRow("largest positional") << 9999999999999998.0 << "9999999999999998.0";
        QTest::newRow("1e15 positional") << 1e15 << "1000000000000000.0";
        QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
        QTest::newRow("three exponent digits") << 1e100 << "1e+100";
        QTest::newRow("largest double")
            << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
        // A single digit is enough to tell the smallest subnormal from its neighbours.
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("infinity") << inf << "inf";
        QTest::newRow("minus infinity") << -inf << "-inf";
        QTest::newRow("not a number") << std::nan("") << "nan";
    }
    void writesPeriodsAsTheShortestTextThatReadsBack() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formats::periodText(value)), text);
    }

    // The next number comes back in plain form: blanks around it, a plus sign and leading zeros
    // are gone. Anything but an optional sign and digits gives an empty optional.
    void advancesTheRunningNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<std::string>>("next");
        using N = std::optional<std::string>;
        QTest::newRow("one") << "1" << N("2");
        QTest::newRow("leading zeros dropped") << "007" << N("8");
        QTest::newRow("carry") << "99" << N("100");
        QTest::newRow("zero") << "0" << N("1");
        QTest::newRow("zeros only") << "000" << N("1");
        QTest::newRow("blanks around") << " \t12 " << N("13");
        QTest::newRow("plus sign") << "+4" << N("5");
        // Adding one to a negative number makes its digits smaller, so -100 has to borrow through
        // both zeros and loses a digit.
        QTest::newRow("minus sign") << "-5" << N("-4");
        QTest::newRow("minus one to zero") << "-1" << N("0");
        QTest::newRow("minus borrow") << "-100" << N("-99");
        // These 23 nines fit no 64-bit integer, so the number cannot be advanced by way of one.
        QTest::newRow("beyond 64 bits")
            << "99999999999999999999999" << N("100000000000000000000000");
        QTest::newRow("empty") << "" << N();
        QTest::newRow("blanks only") << "  " << N();
        QTest::newRow("sign only") << "-" << N();
        QTest::newRow("fraction") << "2.5" << N();
        QTest::newRow("exponent") << "1e3" << N();
        QTest::newRow("letters") << "abc" << N();
        QTest::newRow("digits then letters") << "12a" << N();
        QTest::newRow("blank inside") << "1 2" << N();
        QTest::newRow("two signs") << "+-1" << N();
        QTest::newRow("blank after sign") << "- 1" << N();
        QTest::newRow("underscore") << "1_000" << N();
    }
    void advancesTheRunningNumber() {
        QFETCH(QString, typed);
        QFETCH(std::optional<std::string>, next);
        QCOMPARE(formats::nextImageNumber(typed.toStdString()), next);
    }

    // The number goes into the name exactly as typed, with its blank and zeros: " 007" gives "data
    // 007.png". A period adds _TL, its shortest text and sec before the extension, which is avi
    // unless another is given.
    void buildsNamesWithTheNumberAsTyped() {
        QCOMPARE(formats::stillFileName("data", "1", "bmp"), std::string("data1.bmp"));
        QCOMPARE(formats::stillFileName("data", " 007", "png"), std::string("data 007.png"));
        QCOMPARE(formats::stillFileName("data", std::nullopt, "bmp"), std::string("data.bmp"));
        QCOMPARE(formats::videoFileName("data", "2", 0.5), std::string("data2_TL0.5sec.avi"));
        QCOMPARE(formats::videoFileName("data", std::nullopt, 1.0),
                 std::string("data_TL1.0sec.avi"));
        QCOMPARE(formats::videoFileName("run", "3", std::nullopt), std::string("run3.avi"));
        QCOMPARE(formats::videoFileName("data", "4", 0.5, "ser"),
                 std::string("data4_TL0.5sec.ser"));
        QCOMPARE(formats::videoFileName("data", std::nullopt, 1e-5),
                 std::string("data_TL1e-05sec.avi"));
    }

    // With auto-numbering on nothing is replaced: a number is used only when every name it
    // gives is free, whatever the pictures' extensions are.
    void passesOverNumbersWhoseNamesAreTaken_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("used");
        // Each of the numbers 1 to 4 is taken in a different way, so the search from 1 has to step
        // over 2, 3 and 4 and ends at 5. Number 3 is taken only by a .json record without its
        // picture.
        const QStringList yesterday{"data1.bmp", "data1.bmp.json", "data2.avi",
                                    "data3.ome.tif.json", "data4_TL0.5sec.ser"};
        QTest::newRow("free as typed") << "7" << yesterday << "7";
        QTest::newRow("kept as typed when free") << "007" << yesterday << "007";
        QTest::newRow("still, video, a record alone, another video format")
            << "1" << yesterday << "5";
        QTest::newRow("from where it stands") << "2" << yesterday << "5";
        // The typed 01 is tried first. As data01.bmp exists, the search goes on with the advanced
        // number, which has lost its zero, and takes 2.
        QTest::newRow("as typed when taken, then plainly")
            << "01" << QStringList{"data01.bmp"} << "2";
        // Names are compared whole, so data10.bmp does not block number 1.
        QTest::newRow("another stem is no matter")
            << "1" << QStringList{"run1.bmp", "data10.bmp"} << "1";
        QTest::newRow("no whole number") << "x" << yesterday << "";
    }
    void passesOverNumbersWhoseNamesAreTaken() {
        QFETCH(QString, typed);
        QFETCH(QStringList, taken);
        QFETCH(QString, used);
        std::vector<std::string> endings{".bmp", ".avi",          "_TL0.5sec.avi",
                                         ".ser", "_TL0.5sec.ser", ".ome.tif"};
        // The count is taken before the loop because the list grows inside it; with a live size
        // the loop would go on adding .json endings without end.
        for (std::size_t i = 0, n = endings.size(); i < n; ++i)
            endings.push_back(endings[i] + ".json");
        // The callback answers whether a full name, made of stem, number and ending, is taken. The
        // search itself knows nothing of folders.
        const auto number = formats::freeImageNumber(
            "data", typed.toStdString(), endings,
            [&](const std::string& name) { return taken.contains(QString::fromStdString(name)); });
        // No number is shown as an empty text, which is how the row "no whole number" states its
        // result.
        QCOMPARE(number ? QString::fromStdString(*number) : QString(), used);
    }

    // The expected list is built in the order the function must keep: the still, then each video
    // extension without and with the period, then the same again with .json.
    void namesEveryPictureThatSharesTheNumber() {
        const auto endings = formats::pictureEndings("ome.tif", 0.5);
        std::vector<std::string> expected{".ome.tif"};
        for (const std::string& e : formats::videoExtensions) {
            expected.push_back("." + e);
            expected.push_back("_TL0.5sec." + e);
        }
        for (std::size_t i = 0, n = expected.size(); i < n; ++i)
            expected.push_back(expected[i] + ".json");
        QCOMPARE(endings, expected);
        // The ending without a period is listed even though a period is given, so a video recorded
        // without one also blocks its number.
        QVERIFY(std::find(endings.begin(), endings.end(), ".avi") != endings.end());
        // Without a period no _TL ending may appear, while the records are still there.
        const auto plain = formats::pictureEndings("bmp", std::nullopt);
        QVERIFY(std::find(plain.begin(), plain.end(), "_TL0.5sec.avi") == plain.end());
        QVERIFY(std::find(plain.begin(), plain.end(), ".bmp.json") != plain.end());
    }
};

// No application object is created, since the tests only call functions on values.
QTEST_APPLESS_MAIN(TestOutputNames)
#include "tst_outputnames.moc"
