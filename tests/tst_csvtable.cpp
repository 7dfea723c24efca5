/*
 * Checks the CSV code at three levels: text split into rows of fields, one field read as a number,
 * and both put together into named table entries with a count of the rows that could not be used.
 * Most cases are data rows, filled in by a function ending in _data and fetched by the slot of the
 * same name. The slots share no state, so each can run alone or in any order.
 */
#include <QTest>

#include <cmath>
#include <limits>

#include "formats/csvtable.h"
#include "formats/numbers.h"

using Rows = std::vector<std::vector<std::string>>;
// addColumn and QFETCH pass values through Qt's meta type system, which needs both of these types
// declared.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(std::optional<double>)

class TestCsvTable : public QObject {
    Q_OBJECT

private slots:
    void splitsTextIntoRowsAndFields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("lf line ends") << QByteArray("a,b\n1,2\n") << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("cr lf line ends")
            << QByteArray("a,b\r\n1,2\r\n") << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("no final line end")
            << QByteArray("a,b\n1,2") << Rows{{"a", "b"}, {"1", "2"}};
        // The header has one field and the next row two: rows keep their own lengths and are not
        // padded to match.
        QTest::newRow("quoted comma stays in its field")
            << QByteArray("h\n4,\"Plan, 4x\"\n") << Rows{{"h"}, {"4", "Plan, 4x"}};
        QTest::newRow("doubled quote stands for one")
            << QByteArray("\"say \"\"hi\"\"\",x\n") << Rows{{"say \"hi\"", "x"}};
        // Bytes inside quotes are kept as they are, so CR LF is not shortened to LF here.
        QTest::newRow("quoted line break stays in its field")
            << QByteArray("\"two\r\nlines\",x\n") << Rows{{"two\r\nlines", "x"}};
        QTest::newRow("blanks belong to the field")
            << QByteArray(" 40 , Objective A \n") << Rows{{" 40 ", " Objective A "}};
        // An empty line gives zero fields, not one empty field, whereas a single comma gives two
        // empty ones.
        QTest::newRow("empty line is a row without fields")
            << QByteArray("a\n\nb\n") << Rows{{"a"}, {}, {"b"}};
        QTest::newRow("empty fields are kept") << QByteArray(",\n") << Rows{{"", ""}};
        QTest::newRow("empty text has no rows") << QByteArray() << Rows{};
    }
    void splitsTextIntoRowsAndFields() {
        QFETCH(QByteArray, text);
        QFETCH(Rows, rows);
        QCOMPARE(formats::parseCsv(text.toStdString()), rows);
    }

    void readsNumbersAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        using V = std::optional<double>;
        QTest::newRow("whole") << "40" << V(40.0);
        QTest::newRow("decimal") << "2.8" << V(2.8);
        QTest::newRow("blanks around") << "  4.0 \t" << V(4.0);
        QTest::newRow("plus sign") << "+12.5" << V(12.5);
        QTest::newRow("minus sign") << "-3" << V(-3.0);
        QTest::newRow("exponent") << "1.5e3" << V(1500.0);
        QTest::newRow("leading point") << ".5" << V(0.5);
        // 1e999 is beyond the range of a double, yet it still counts as a number here;
        // readReferenceTable is what refuses it later.
        QTest::newRow("too large is infinity")
            << "1e999" << V(std::numeric_limits<double>::infinity());
        // From here on an empty optional is expected, which keeps "no number" apart from a real 0.
        // Apart from blanks at the ends, the whole text must be a number: "10x" gives nothing
        // rather than 10.
        QTest::newRow("empty") << "" << V();
        QTest::newRow("blank only") << "   " << V();
        QTest::newRow("decimal comma") << "2,8" << V();
        QTest::newRow("text") << "abc" << V();
        QTest::newRow("number then text") << "10x" << V();
        // Dropping the plus and reading the rest would wrongly give -1.
        QTest::newRow("two signs") << "+-1" << V();
        QTest::newRow("inner blank") << "1 0" << V();
    }
    void readsNumbersAsTyped() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        // Comparing optionals uses plain equality, not QCOMPARE's tolerance for doubles, so the
        // result must match the literal exactly.
        QCOMPARE(formats::readReal(text.toStdString()), value);
    }

    // NaN is unequal to itself, so it cannot be a row of the table above, where values are
    // compared for equality.
    void readsInfinityAndNotANumber() {
        QVERIFY(std::isinf(*formats::readReal("inf")));
        QVERIFY(std::isnan(*formats::readReal(" nan ")));
    }

    // The name joins the first field as typed, the separator and the second field, while the value
    // is the first field parsed. So " 4.0 " keeps its blanks in " 4.0 X - Plan, 4x" but reads as
    // 4.0.
    void buildsTableEntriesFromTheFirstTwoFields() {
        const auto table = formats::readReferenceTable(
            "magnification,name,extra\r\n40,Objective A\r\n 4.0 ,\"Plan, 4x\",ignored\r\n"
            "40,Objective A\r\n",
            "X - ");
        QCOMPARE(table.skippedRows, 0);
        QCOMPARE(table.entries.size(), size_t(3));
        QCOMPARE(table.entries[0].name, std::string("40X - Objective A"));
        QCOMPARE(table.entries[0].value, 40.0);
        QCOMPARE(table.entries[1].name, std::string(" 4.0 X - Plan, 4x"));
        QCOMPARE(table.entries[1].value, 4.0);
        QCOMPARE(table.entries[2].name, table.entries[0].name);  // duplicates stay separate
    }

    // The first row is dropped by position, even if it would make a valid entry. An empty first
    // line counts as that header too, so the third case keeps its 900 row.
    void skipsTheHeaderWhateverItHolds() {
        QVERIFY(formats::readReferenceTable("900,Refractor\n", "mm - ").entries.empty());
        QVERIFY(formats::readReferenceTable("\n", "mm - ").entries.empty());
        QCOMPARE(formats::readReferenceTable("\n900,Refractor\n", "mm - ").entries[0].name,
                 std::string("900mm - Refractor"));
    }

    void countsRowsItCannotUse_data() {
        QTest::addColumn<QByteArray>("body");  // the rows after the header
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("entries");
        // "1000" is a number without a name, so it is skipped; the good row after it shows that
        // reading goes on.
        QTest::newRow("one field") << QByteArray("1000\n400,R\n") << 1 << 1;
        QTest::newRow("not a number") << QByteArray("abc,Newtonian\n") << 1 << 0;
        QTest::newRow("empty number") << QByteArray(",empty number\n") << 1 << 0;
        // readReal accepts all four of these, the last by overflow, so the table has to refuse
        // values that are not finite.
        QTest::newRow("nan, inf and -inf")
            << QByteArray("nan,A\ninf,B\n-inf,C\n 1e999 ,D\n") << 4 << 0;
        QTest::newRow("zero and below are numbers, taken as read")
            << QByteArray("-5,Odd\n0,Zero\n") << 0 << 2;
        QTest::newRow("trailing empty line") << QByteArray("400,R\n\n") << 0 << 1;
        QTest::newRow("empty lines between, CR LF")
            << QByteArray("\r\n400,R\r\n\r\n\r\n900,N\r\n") << 0 << 2;
        QTest::newRow("blanks and bare commas hold nothing")
            << QByteArray("   \n,,,\n , \n400,R\n") << 0 << 1;
        // Text in any field makes a row count as skipped, even in the seventh, which no entry
        // uses.
        QTest::newRow("a quoted field holds something") << QByteArray("\"x\"\n,,,,,,y\n") << 2 << 0;
        // Four quotes are one quoted field holding a single quote character, so the row is not
        // blank.
        QTest::newRow("a doubled quote is a character")
            << QByteArray("\"\"\"\"\n,,\"\"\"\"\n") << 2 << 0;
    }
    void countsRowsItCannotUse() {
        QFETCH(QByteArray, body);
        QFETCH(int, skipped);
        QFETCH(int, entries);
        const auto table =
            formats::readReferenceTable(("focal,name\n" + body).toStdString(), "mm - ");
        QCOMPARE(table.skippedRows, skipped);
        QCOMPARE(int(table.entries.size()), entries);
    }

    // A line of nothing but commas, blanks and empty quotes is passed over like an empty
    // line, whether the blanks sit in the two fields an entry uses or after them.
    void passesOverLinesThatHoldNothing_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("blank in the third field") << QByteArray(",, ");
        QTest::newRow("empty quotes in the third field") << QByteArray(",,\"\"");
        QTest::newRow("blanks in the first two fields") << QByteArray(" , ");
        QTest::newRow("empty quotes in the first two fields") << QByteArray("\"\",\"\"");
        // Blanks count as nothing both inside the quotes and between a closing quote and the
        // comma.
        QTest::newRow("quoted blanks") << QByteArray("\" \",\"\t\" ,\" \"");
        QTest::newRow("many fields, tabs and quotes") << QByteArray(",\t, ,,\"\",\"\"  , \t");
        QTest::newRow("one quoted field") << QByteArray("\"\"");
    }
    void passesOverLinesThatHoldNothing() {
        QFETCH(QByteArray, line);
        // If a lone CR did not end a row, the whole text would be the header and no entry would be
        // left.
        for (const char* end : {"\n", "\r\n", "\r"}) {
            // The QByteArray around end makes this a concatenation; two plain character pointers
            // cannot be added.
            const QByteArray text = "focal,name" + QByteArray(end) + line + end + "400,R" + end;
            const auto table = formats::readReferenceTable(text.toStdString(), "mm - ");
            QCOMPARE(table.skippedRows, 0);
            QCOMPARE(table.entries.size(), size_t(1));
        }
    }

    // A megabyte of commas is one row of a million empty fields: nothing to count, and the
    // reader keeps only the fields it needs.
    void aRowOfAMillionFieldsHoldsNothing() {
        const std::string commas(formats::maxTableBytes, ',');
        const auto table = formats::readReferenceTable("focal,name\n" + commas, "mm - ");
        QCOMPARE(table.skippedRows, 0);
        QVERIFY(table.entries.empty());
        // The second field ends at the first comma, so the name is "A" and the far "x" is ignored.
        // The text is longer than maxTableBytes and still has to give its entry.
        const auto named = formats::readReferenceTable("h\n5,A" + commas + "x\n", "mm - ");
        QCOMPARE(named.entries.size(), size_t(1));
        QCOMPARE(named.entries[0].name, std::string("5mm - A"));
    }
};

QTEST_APPLESS_MAIN(TestCsvTable)
#include "tst_csvtable.moc"
