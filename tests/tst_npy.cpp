/*
 * Exercises the NPY writer and reader in three ways: on bytes put together in memory, on fixture
 * files, and in exchange with a real numpy run through Python. The small helpers build files,
 * texts and expected elements; npyfile frames a header and data without checking either, so that
 * rows can hold deliberately bad input. Table-driven tests take their rows from the slot of the
 * same name ending in _data. A successful read is recognised by an empty error text, a refused one
 * by an error text together with no elements.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <limits>

#include "formats/npy.h"

using formats::npy::Element;

// Qt Test stores row values in QVariant, so a type used in addColumn and QFETCH has to be known to
// the meta-type system.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<Element>)

namespace {

// Gives an empty string when the file cannot be opened; readsWhatNumpyWrote checks for that before
// it parses.
std::string readfile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // The size is passed along because NPY data is full of zero bytes, at which a plain C string
    // would end.
    return std::string(bytes.constData(), bytes.size());
}

// Gives one element per code point. QString holds UTF-16, and toUcs4 joins surrogate pairs, so the
// microscope sign counts as one and not two.
std::u32string u32(const char* utf8) {
    const QList<uint> points = QString::fromUtf8(utf8).toUcs4();
    return std::u32string(points.cbegin(), points.cend());
}

// Builds elements that hold the text alternative of the variant, to compare with a whole result at
// once.
std::vector<Element> texts(std::initializer_list<const char*> list) {
    std::vector<Element> out;
    for (const char* t : list) out.emplace_back(u32(t));
    return out;
}

// A version 1.0 file around a header text (padded as numpy pads) and raw data bytes.
std::string npyfile(std::string header, const std::string& data, int version = 1) {
    // The newline is added before the size is taken, so the stated length counts it. The
    // dictionary for '<U1' and shape (7,) has 57 characters, which makes 58.
    header += '\n';
    std::string out("\x93NUMPY", 6);
    out += static_cast<char>(version);
    out += '\0';
    const std::size_t n = header.size();
    // The length is stored low byte first: 58 becomes 3A 00.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    // From version 2 on the length field has four bytes instead of two. The upper two are written
    // as zero, so a header must stay below 65536 bytes.
    if (version > 1) out += std::string(2, '\0');
    return out + header + data;
}

// Writes each code point as four bytes, lowest first: U+1F52C becomes 2C F5 01 00.
std::string utf32le(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        for (int i = 0; i < 4; ++i) out += static_cast<char>((c >> (8 * i)) & 0xFF);
    return out;
}

// A python with numpy: the system's first, as the set-up script installs it there.
QString numpypython() {
    for (const QString& candidate :
         {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        // The exit code tells whether the import worked. A candidate that cannot be started makes
        // waitForFinished return false, and the loop goes on to the next one.
        p.start(candidate, {"-c", "import numpy"});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    // An empty path means that no candidate could import numpy; the caller turns it into a
    // failure.
    return {};
}

// Arguments after the script reach it as sys.argv[1] onwards. On failure the returned text holds
// Python's error output, so the caller's QCOMPARE shows it in the mismatch. On success the newline
// that print adds is trimmed off.
QString runpython(const QString& python, const QString& script, const QStringList& args) {
    QProcess p;
    p.start(python, QStringList{"-c", script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// Each private slot runs as a test of its own, and a slot ending in _data only fills the table for
// its partner.
class TestNpy : public QObject {
    Q_OBJECT

private slots:
    void writesVersionOneWithAnAlignedHeaderAndZeroPaddedCodePoints() {
        // The widest text, "2,8µm", has five code points and so sets the width to 5, although it
        // takes six bytes in UTF-8.
        const std::string bytes = formats::npy::writeTexts(
            {u32("0"), u32("-1"), u32("2,8µm"), u32(""), u32("20"), u32("-1"), u32("🔬")});
        QCOMPARE(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
        const std::size_t headerlength =
            static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        // Ten bytes of magic, version and length come before the header. Here the dictionary and
        // newline take 58 more, 68 in all, so the next multiple of 64 is 128 and spaces have to
        // fill the gap.
        QCOMPARE((10 + headerlength) % 64, std::size_t{0});
        const std::string header = bytes.substr(10, headerlength);
        const std::string dict = "{'descr': '<U5', 'fortran_order': False, 'shape': (7,), }";
        QCOMPARE(header.substr(0, dict.size()), dict);
        QCOMPARE(header.back(), '\n');
        QVERIFY(
            header.substr(dict.size(), header.size() - dict.size() - 1).find_first_not_of(' ') ==
            std::string::npos);
        // Seven elements of five 4-byte code points each, little-endian, zero filled.
        const std::string data = bytes.substr(10 + headerlength);
        QCOMPARE(data.size(), std::size_t{7 * 5 * 4});
        // Element i starts at byte 20 * i, so "-1" stands at 20 and the microscope sign, element
        // 6, at 120. The explicit length keeps the zeros inside the literal.
        QCOMPARE(data.substr(20, 20), utf32le(std::u32string(U"-1\0\0\0", 5)));
        QCOMPARE(data.substr(40, 20), utf32le(u32("2,8µm")));
        QCOMPARE(data.substr(120, 20), utf32le(std::u32string(U"\U0001F52C\0\0\0\0", 5)));
    }

    // The texts differ in length, so all but the longest are stored with zero fill that the reader
    // has to take off again, down to nothing for the empty one.
    void readsBackWhatItWrites() {
        const std::vector<std::u32string> values{u32("3"), u32(""), u32("ü ß"), U"\U0001F52C",
                                                 u32("a longer text of twenty-nine")};
        const auto result = formats::npy::read(formats::npy::writeTexts(values));
        QCOMPARE(result.error, std::string());
        // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
        // the loop from indexing past a shorter result.
        QCOMPARE(result.elements.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            QVERIFY(std::get<std::u32string>(result.elements[i]) == values[i]);
        // Only empty texts: the width is still one.
        QVERIFY(formats::npy::writeTexts({U"", U""}).find("'<U1'") != std::string::npos);
    }

    void readsWhatNumpyWrote_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::vector<Element>>("expected");
        QTest::addRow("str, width 3")
            << "texts_u3.npy" << texts({"0", "-1", "3", "2.8", "50", "1", "0"});
        QTest::addRow("str, width 12, not ASCII")
            << "texts_u12.npy" << texts({"2", "0", "1", "2,8 µm", "fifty", "-1", "4"});
        QTest::addRow("str, big-endian")
            << "texts_big_endian.npy" << texts({"1", "0", "2", "3.45", "8", "0", "1"});
        QTest::addRow("str, version 2")
            << "texts_version2.npy" << texts({"0", "0", "1", "3.1", "10", "0", "2"});
        // The explicit type picks the variant's integer alternative. Variants are equal only when
        // they hold the same alternative, so a reader that gave 0.0 for 0 would fail here.
        QTest::addRow("int64") << "int64.npy"
                               << std::vector<Element>{std::int64_t{0},  std::int64_t{-1},
                                                       std::int64_t{3},  std::int64_t{2},
                                                       std::int64_t{50}, std::int64_t{1},
                                                       std::int64_t{0}};
        QTest::addRow("float64") << "float64.npy"
                                 << std::vector<Element>{0.9, -1.0, 3.7, 2.8, 50.0, -0.5, 1.99};
        QTest::addRow("five elements") << "texts_five.npy" << texts({"0", "0", "0", "2.8", "20"});
    }
    void readsWhatNumpyWrote() {
        QFETCH(QString, file);
        QFETCH(std::vector<Element>, expected);
        // The macro must expand to a string literal, since it is joined with "/" at compile time.
        const std::string bytes = readfile(QStringLiteral(ORVANTIS_NPY_FIXTURES "/") + file);
        QVERIFY(!bytes.empty());
        const auto result = formats::npy::read(bytes);
        QCOMPARE(result.error, std::string());
        QVERIFY(result.elements == expected);
    }

    void refusesWhatIsNoUsableArray_data() {
        QTest::addColumn<std::string>("bytes");
        // Seven code points make 28 bytes, just what '<U1' with shape (7,) asks for. Rows that
        // combine it with one altered header or length are thus wrong in that one place.
        const std::string seven = utf32le(std::u32string(7, U'1'));
        const auto u1 = [](const char* shape) {
            return std::string("{'descr': '<U1', 'fortran_order': False, 'shape': ") + shape +
                   ", }";
        };
        QTest::addRow("empty") << std::string();
        QTest::addRow("not NPY") << std::string("PK\x03\x04 a zip file, not an array");
        QTest::addRow("magic only") << std::string("\x93NUMPY\x01\x00", 8);
        QTest::addRow("version 4") << npyfile(u1("(7,)"), seven, 4);
        // The stated header length, moved by a number of bytes.
        const auto lying = [&](int by) {
            std::string file = npyfile(u1("(7,)"), seven);
            // The true length is 58, so the moved values 208, 54 and 62 still fit the low byte,
            // and the high byte can stay zero.
            const int stated = static_cast<unsigned char>(file[8]) + by;
            file[8] = static_cast<char>(stated);
            return file;
        };
        QTest::addRow("header longer than the file") << lying(150);
        // With 54 the header ends right after "(7,)" and the dictionary is never closed.
        QTest::addRow("header shorter than it is") << lying(-4);
        // With 62 the header swallows the first four data bytes, the whole first element.
        QTest::addRow("header runs into the data") << lying(4);
        QTest::addRow("two dimensions") << readfile(ORVANTIS_NPY_FIXTURES "/texts_2d.npy");
        QTest::addRow("no dimension") << npyfile(u1("()"), utf32le(U"1"));
        QTest::addRow("booleans") << readfile(ORVANTIS_NPY_FIXTURES "/bools.npy");
        // One byte short of the 28 needed; the next row has four too many, one whole element.
        QTest::addRow("truncated data") << npyfile(u1("(7,)"), seven.substr(0, 27));
        QTest::addRow("data beyond the shape") << npyfile(u1("(7,)"), seven + "xxxx");
        // This count is 2 to the power of 62. Times four bytes it is 2 to the power of 64, which
        // wraps to 0 in 64-bit arithmetic, so the size cannot be had from a plain product. The
        // width row below does the same with the text width.
        QTest::addRow("shape beyond any file") << npyfile(u1("(4611686018427387904,)"), seven);
        QTest::addRow("shape beyond 64 bits") << npyfile(u1("(99999999999999999999,)"), seven);
        QTest::addRow("width beyond any file") << npyfile(
            "{'descr': '<U4611686018427387904', 'fortran_order': False, "
            "'shape': (7,), }",
            seven);
        QTest::addRow("width missing")
            << npyfile("{'descr': '<U', 'fortran_order': False, 'shape': (7,), }", seven);
        // The 21 zero bytes fit seven elements of three bytes, so the element type is the only
        // reason to refuse.
        QTest::addRow("three-byte integers") << npyfile(
            "{'descr': '<i3', 'fortran_order': False, 'shape': (7,), }", std::string(21, '\0'));
        QTest::addRow("objects") << npyfile(
            "{'descr': '|O', 'fortran_order': False, 'shape': (7,), }", seven);
        QTest::addRow("surrogate code point") << npyfile(u1("(1,)"), utf32le(U"\xD800"));
        // Low byte first this is 0x110000, one past the last code point, U+10FFFF.
        QTest::addRow("code point beyond Unicode")
            << npyfile(u1("(1,)"), std::string("\x00\x00\x11\x00", 4));
        QTest::addRow("no shape") << npyfile("{'descr': '<U1', 'fortran_order': False, }", seven);
        QTest::addRow("key twice") << npyfile(
            "{'descr': '<U1', 'descr': '<U1', 'fortran_order': False, 'shape': (7,), }", seven);
        QTest::addRow("unknown key")
            << npyfile("{'descr': '<U1', 'fortran_order': False, 'shape': (7,), 'x': True}", seven);
        // The opened text runs on to the next quote, so what follows it no longer fits the
        // dictionary's form.
        QTest::addRow("unterminated text")
            << npyfile("{'descr': '<U1, 'fortran_order': False, 'shape': (7,), }", seven);
        QTest::addRow("text after the dictionary") << npyfile(u1("(7,)") + " x", seven);
        QTest::addRow("byte beyond ASCII in a version 1 header") << npyfile(
            "{'descr': '<U1', 'fortran_order': False, 'shape': (7,), '\xC3\xA9': 1}", seven);
    }
    // An error must come without elements, so a caller never gets part of an array.
    void refusesWhatIsNoUsableArray() {
        QFETCH(std::string, bytes);
        const auto result = formats::npy::read(bytes);
        QVERIFY(!result.error.empty());
        QVERIFY(result.elements.empty());
    }

    void elementsAsWholeNumbersAndTexts() {
        using formats::npy::text;
        using formats::npy::wholeNumber;
        // A text counts as whole only if it is an optional single sign followed by ASCII digits,
        // with no blanks and within 64 bits. A double is cut towards zero, so -3.7 gives -3. The
        // lowest 64-bit value is exact as a double and passes, while 2 to the power of 63 is one
        // too large and gives nothing.
        const std::pair<Element, std::optional<std::int64_t>> whole[] = {
            {u32("3"), 3},
            {u32("-1"), -1},
            {u32("+4"), 4},
            {u32("007"), 7},
            {u32(" 3"), std::nullopt},
            {u32("3 "), std::nullopt},
            {u32("3.0"), std::nullopt},
            {u32("2,8"), std::nullopt},
            {u32(""), std::nullopt},
            {u32("-"), std::nullopt},
            {u32("+-3"), std::nullopt},
            {u32("٣"), std::nullopt},  // an Arabic-Indic digit
            {u32("99999999999999999999"), std::nullopt},
            {std::int64_t{-12}, -12},
            {3.7, 3},
            {-3.7, -3},
            {-0.5, 0},
            {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
            {9223372036854775808.0, std::nullopt},
            {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
            {std::numeric_limits<double>::infinity(), std::nullopt},
        };
        for (const auto& [element, expected] : whole) {
            QCOMPARE(wholeNumber(element), expected);
        }
        QVERIFY(text(u32("2,8 µm")) == u32("2,8 µm"));
        QVERIFY(text(std::int64_t{50}) == U"50");
        QVERIFY(text(std::int64_t{-1}) == U"-1");
        QVERIFY(text(2.8) == U"2.8");
        QVERIFY(text(50.0) == U"50");
        // The sum is not the double nearest to 0.3, so the text needs 17 digits to read back as
        // the same value.
        QVERIFY(text(0.1 + 0.2) == U"0.30000000000000004");
    }

    void numpyReadsWhatWeWriteAndWeReadWhatNumpyWrites() {
        const QString python = numpypython();
        // Without numpy this test fails rather than being skipped.
        if (python.isEmpty()) QFAIL("no python3 with numpy: run scripts/setup.sh");
        QTemporaryDir dir;
        const QString ours = dir.filePath("ours.npy");
        {
            const std::string bytes = formats::npy::writeTexts(
                {u32("0"), u32("-1"), u32("4"), u32("2,8 µm"), u32("50"), u32("-1"), u32("🔬")});
            // The surrounding block destroys the file object before Python starts, which flushes
            // and closes the file; otherwise numpy could find it incomplete.
            QFile f(ours);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        const QString check =
            "import sys, json, numpy as np\n"
            "a = np.load(sys.argv[1])\n"
            "print(json.dumps([a.dtype.str, a.shape, bool(np.isfortran(a)), a.tolist()]))\n";
        // The widest text, "2,8 µm", has six code points, hence <U6. The json module turns the
        // shape tuple into a list and escapes what is not ASCII, the microscope sign as a
        // surrogate pair; the raw strings keep those backslashes.
        QCOMPARE(runpython(python, check, {ours}),
                 QString(R"(["<U6", [7], false, ["0", "-1", "4", "2,8 \u00b5m", "50", "-1", )"
                         R"("\ud83d\udd2c"]])"));

        // The three files cover big-endian text, 4-byte floats and big-endian 2-byte integers. The
        // value 7e300 is beyond a 4-byte float and is stored as infinity.
        const QString write =
            "import sys, numpy as np\n"
            "np.save(sys.argv[1], np.array(['12', '', 'Ω', '-3'], dtype='>U7'))\n"
            "np.save(sys.argv[2], np.array([1.5, -2.25, 7e300], dtype='<f4'))\n"
            "np.save(sys.argv[3], np.array([-5, 200], dtype='>i2'))\n";
        const QString t = dir.filePath("t.npy"), f = dir.filePath("f.npy"),
                      i = dir.filePath("i.npy");
        // The script prints nothing, so any text here is a failure report.
        QCOMPARE(runpython(python, write, {t, f, i}), QString());
        const auto texts = formats::npy::read(readfile(t));
        QCOMPARE(texts.error, std::string());
        QVERIFY(texts.elements == (std::vector<Element>{u32("12"), u32(""), u32("Ω"), u32("-3")}));
        const auto floats = formats::npy::read(readfile(f));
        QCOMPARE(floats.error, std::string());
        QVERIFY(floats.elements ==
                (std::vector<Element>{1.5, -2.25, std::numeric_limits<double>::infinity()}));
        const auto ints = formats::npy::read(readfile(i));
        // The 2-byte integers come back widened to 64 bits with their sign kept.
        QVERIFY(ints.elements == (std::vector<Element>{std::int64_t{-5}, std::int64_t{200}}));
    }
};

// The moc include that follows supplies the meta-object code for a Q_OBJECT class defined in a
// .cpp file; without it the program does not link.
QTEST_MAIN(TestNpy)
#include "tst_npy.moc"
