/*
 * Checks how getdatabase() turns confs/objectives.csv and confs/telescopes.csv into selector
 * entries and into the lists of names, magnifications and focal lengths beside them. The files
 * must be in the fixture's folder before fx.make(), since building the window reads them once.
 * messagesOfGetdatabase() then has them read a second time with a listener attached, because the
 * texts of the first read are sent before a test can connect. Index 0 is "measure Pixels" with the
 * value 1, so a selector index also fits the lists.
 */
#include <QSignalSpy>
#include <QTest>

#include "formats/csvtable.h"
#include "ui_camcom_gui.h"
#include "windowfixture.h"

namespace {

QStringList items(QComboBox* box) {
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    return shown;
}

}  // namespace

class TestCamwinTables : public QObject {
    Q_OBJECT

private:
    // Builds a window and records every status text it sends while reading the tables.
    static QStringList messagesOfGetdatabase(camwin& w) {
        QStringList seen;
        auto c = connect(w.messageemitter, &Statusemitter::messagesignal, &w,
                         [&](const QString& text) { seen << text; });
        // This read replaces what the window loaded when it was built: the tests expect every
        // entry once, not twice.
        w.getdatabase();
        // The lambda writes to the local list seen, so it must be disconnected before this
        // function returns.
        disconnect(c);
        return seen;
    }

private slots:
    void fillsBothSelectorsFromTheTableFiles() {
        // The rows cover CRLF line ends, a comma inside quotes, blanks around a number and a third
        // field, which is ignored. The label keeps the number as written while the list holds its
        // value: " 10 " shows as " 10 X - Achromat" and counts as 10, "40.0" shows as "40.0X" and
        // counts as 40.
        WindowFixture fx(true,
                         "Magnification,Objective\r\n4,\"Plan, 4x\"\r\n 10 ,Achromat\r\n"
                         "40.0,Plan Apo,oil\r\n",
                         "focal,name\n900,Refractor\n1200,Newtonian\n");
        camwin& w = fx.make();
        QCOMPARE(items(w.ui->comboBox_micobject),
                 (QStringList{"measure Pixels", "4X - Plan, 4x", " 10 X - Achromat",
                              "40.0X - Plan Apo"}));
        QCOMPARE(w.micobjnames, items(w.ui->comboBox_micobject));
        QCOMPARE(w.micobjmags, (std::vector<double>{1, 4, 10, 40}));
        QCOMPARE(items(w.ui->comboBox_telescopes),
                 (QStringList{"measure Pixels", "900mm - Refractor", "1200mm - Newtonian"}));
        QCOMPARE(w.telfocal, (std::vector<double>{1, 900, 1200}));
        QCOMPARE(w.ui->comboBox_micobject->currentIndex(), 0);
        QCOMPARE(w.objID.load(), 0);
        QCOMPARE(w.telID.load(), 0);
    }

    void reportsEachMissingFileOnce() {
        WindowFixture fx(false);
        camwin& w = fx.make();
        // One text for each table; both read the same because the text names no file.
        QCOMPARE(messagesOfGetdatabase(w), (QStringList{"database missing", "database missing"}));
        QCOMPARE(items(w.ui->comboBox_micobject), QStringList{"measure Pixels"});
        QCOMPARE(items(w.ui->comboBox_telescopes), QStringList{"measure Pixels"});
        QCOMPARE(w.micobjmags, std::vector<double>{1});
        QCOMPARE(w.telfocal, std::vector<double>{1});
    }

    void readsTheOtherTableWhenOneIsMissing() {
        WindowFixture fx(false);
        fx.write("confs/telescopes.csv", "focal,name\n400,Refractor\n");
        camwin& w = fx.make();
        QCOMPARE(messagesOfGetdatabase(w), QStringList{"database missing"});
        QCOMPARE(w.telfocal, (std::vector<double>{1, 400}));
    }

    void skipsUnusableRowsAndSaysHowMany() {
        // Three objective rows count as bad: "100" has no name, "ten" is no number, and "nan" is
        // refused too. Blank lines are passed over without being counted. The telescope row lacks
        // its number, and a count of one gives "row" in the singular.
        WindowFixture fx(true, "mag,name\n\n100\nten,Plan 10x\nnan,Odd\n20,Plan 20x\n\n",
                         "focal,name\n400,Refractor\n,nothing\n");
        camwin& w = fx.make();
        QCOMPARE(messagesOfGetdatabase(w),
                 (QStringList{"objectives.csv: 3 bad rows", "telescopes.csv: 1 bad row"}));
        QCOMPARE(w.micobjmags, (std::vector<double>{1, 20}));
        QCOMPARE(w.micobjnames, (QStringList{"measure Pixels", "20X - Plan 20x"}));
        QCOMPARE(w.telfocal, (std::vector<double>{1, 400}));
    }

    void saysSoWhenATableCannotBeRead() {
        WindowFixture fx(false);
        QDir(fx.dir.path()).mkpath("confs/objectives.csv");  // a folder, not a file
        fx.write("confs/telescopes.csv", "focal,name\n400,Refractor\n");
        camwin& w = fx.make();
        QCOMPARE(messagesOfGetdatabase(w), QStringList{"cannot read objectives.csv"});
        QCOMPARE(w.micobjmags, std::vector<double>{1});
    }

    void refusesATableFileAboveAMegabyte() {
        // The first two lines take 12 bytes, which puts the file 12 bytes over the limit. It is
        // refused whole: the good 10x row is not used either, while the telescope table is still
        // read.
        WindowFixture fx(true, "m,n\n10,Plan\n" + QByteArray(formats::maxTableBytes, '\n'));
        camwin& w = fx.make();
        QCOMPARE(messagesOfGetdatabase(w), QStringList{"objectives.csv too large"});
        QCOMPARE(w.micobjmags, std::vector<double>{1});
        QCOMPARE(w.telfocal, (std::vector<double>{1, 400}));
    }

    // Every text the tables can send fits the status line, the largest count included: a
    // megabyte of one-field rows.
    void statusTextsFitTheStatusLine() {
        // Header and rows take two bytes each, so the file grows to exactly the limit and is still
        // read: 1048576 / 2 = 524288 lines, less the header, gives 524287 bad rows. One more row
        // makes the telescope table too large.
        QByteArray rows = "m\n";
        while (rows.size() + 2 <= formats::maxTableBytes) rows += "x\n";
        WindowFixture fx(true, rows, rows + "x\n");
        camwin& w = fx.make();
        QStringList texts = messagesOfGetdatabase(w);
        QCOMPARE(texts,
                 (QStringList{"objectives.csv: 524287 bad rows", "telescopes.csv too large"}));
        // Texts that this one read cannot produce as well are added by hand.
        texts << "cannot read objectives.csv"
              << "cannot read telescopes.csv"
              << "telescopes.csv too large"
              << "database missing";
        QLabel* line = w.ui->label_status;
        for (const QString& text : texts) {
            w.statusmessage(text);
            // A label takes on its style's font when it is polished; measured earlier, the text
            // could get the wrong width.
            line->ensurePolished();
            QVERIFY2(line->fontMetrics().horizontalAdvance(text) <= line->contentsRect().width(),
                     qPrintable(text));
        }
    }

    void keepsTheChosenIndices() {
        WindowFixture fx(true, "m,n\n4,A\n10,B\n", "f,n\n400,R\n");
        camwin& w = fx.make();
        w.ui->comboBox_micobject->setCurrentIndex(2);
        QCOMPARE(w.objID.load(), 2);
        w.ui->comboBox_telescopes->setCurrentIndex(1);
        QCOMPARE(w.telID.load(), 1);
        // Clearing the selection is passed on as -1, not as the pixel entry 0.
        w.ui->comboBox_telescopes->setCurrentIndex(-1);
        QCOMPARE(w.telID.load(), -1);
    }
};

QTEST_MAIN(TestCamwinTables)
#include "tst_camwin_tables.moc"
