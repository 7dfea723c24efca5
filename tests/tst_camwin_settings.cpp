/*
 * Checks that a camwin window can write its seven restorable choices to confs/config.npy and take
 * them back, by button and at start-up. Each test works in the folder of its own WindowFixture.
 * Building the window already tries to load the config file, so a test of start-up has to put the
 * file there before it calls make(). Results are then read from two sides: seven() takes them from
 * the widgets, savedtexts() from the file. A restart is played by resetting fx.win and calling
 * make() again over the same folder.
 */
#include <QSignalSpy>
#include <QTest>

#include "formats/npy.h"
#include "smalldisk.h"
#include "windowfixture.h"

namespace {

// The selectors put "measure Pixels" at index 0, so these three rows become indices 1 to 3 and the
// two telescopes below become 1 and 2.
const QByteArray objectives = "mag,name\n4,Plan 4x\n10,Plan 10x\n40,Plan 40x\n";
const QByteArray telescopes = "focal,name\n400,Refractor\n900,Newtonian\n";

// Lists the given port names ahead of the system's own; nothing is opened here.
class NamedPorts : public devices::SimulatedDevices {
public:
    explicit NamedPorts(QStringList names) : names(std::move(names)) {}
    QStringList lampports() const override { return names; }
    QStringList names;
};

// The port list must be in place before the window is made, because start-up already restores the
// saved port indices against it.
camwin& make(WindowFixture& fx, QStringList ports = {"lampA", "lampB", "lampC"}) {
    fx.host.devices = std::make_shared<NamedPorts>(std::move(ports));
    return fx.make();
}

// Builds the bytes of a config file from UTF-8 literals. They are turned into whole code points
// first, so that a character such as µ counts as one and not as two bytes.
QByteArray npy(std::initializer_list<const char*> texts) {
    std::vector<std::u32string> values;
    for (const char* t : texts) {
        const QList<uint> points = QString::fromUtf8(t).toUcs4();
        values.emplace_back(points.cbegin(), points.cend());
    }
    return QByteArray::fromStdString(formats::npy::writeTexts(values));
}

// The seven restorable values as they stand in the window, in file order.
QStringList seven(camwin& w) {
    // Five selector indices and two free texts. The order must stay that of the file, since tests
    // compare this list with savedtexts() place by place; a selector with nothing chosen gives
    // "-1".
    const auto& u = *w.ui;
    return {QString::number(u.comboBox_camport->currentIndex()),
            QString::number(u.comboBox_lampport->currentIndex()),
            QString::number(u.comboBox_micobject->currentIndex()),
            u.lineEdit_pxlen->text(),
            u.lineEdit_frameavnum->text(),
            QString::number(u.comboBox_mountport->currentIndex()),
            QString::number(u.comboBox_telescopes->currentIndex())};
}

// Decodes the config file without help from the window. A file that cannot be opened gives an
// empty list, which fails the comparison in the calling test.
QStringList savedtexts(const WindowFixture& fx) {
    QFile f(fx.path("confs/config.npy"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // The size is passed along because NPY data holds zero bytes, at which a plain C string would
    // end. The view points into bytes, which therefore has to stay alive while it is read.
    const auto array = formats::npy::read(std::string_view(bytes.constData(), bytes.size()));
    QStringList out;
    for (const auto& e : array.elements) {
        const std::u32string t = formats::npy::text(e);
        out << QString::fromUcs4(t.data(), static_cast<qsizetype>(t.size()));
    }
    return out;
}

}  // namespace

class TestCamwinSettings : public QObject {
    Q_OBJECT

private slots:
    void savingThenLoadingGivesBackTheSevenValues() {
        WindowFixture fx(true, objectives, telescopes);
        camwin& w = make(fx);
        QCOMPARE(w.ui->label_status->text(), QString());  // no file at start-up
        auto& u = *w.ui;
        u.comboBox_lampport->setCurrentIndex(2);
        u.comboBox_micobject->setCurrentIndex(3);
        u.lineEdit_pxlen->setText("3.45");
        u.lineEdit_frameavnum->setText("50");
        u.comboBox_mountport->setCurrentIndex(1);
        u.comboBox_telescopes->setCurrentIndex(2);
        const QStringList saved = seven(w);
        QCOMPARE(saved, (QStringList{"0", "2", "3", "3.45", "50", "1", "2"}));

        // The spy starts after start-up and after the edits above, so the first text it holds
        // comes from the save.
        QSignalSpy texts(w.messageemitter, &Statusemitter::messagesignal);
        QTest::mouseClick(u.pushButton_savesettings, Qt::LeftButton);
        QCOMPARE(texts.takeFirst().at(0).toString(), QString("settings saved"));
        QCOMPARE(savedtexts(fx), saved);

        // Everything except the camera index, which is 0 throughout, is moved away from its saved
        // value, so the comparison after the load cannot pass on leftovers.
        u.comboBox_lampport->setCurrentIndex(0);
        u.comboBox_micobject->setCurrentIndex(0);
        u.lineEdit_pxlen->setText("1");
        u.lineEdit_frameavnum->setText("5");
        u.comboBox_mountport->setCurrentIndex(0);
        u.comboBox_telescopes->setCurrentIndex(0);
        // Editing the field alone already changes the count in use, so the 50 expected further
        // down must come from the load.
        QCOMPARE(w.averagenum.load(), 5);
        texts.clear();
        QTest::mouseClick(u.pushButton_loadsettings, Qt::LeftButton);
        QCOMPARE(seven(w), saved);
        QCOMPARE(w.objID.load(), 3);
        QCOMPARE(w.telID.load(), 2);
        QCOMPARE(w.averagenum.load(), 50);
        QCOMPARE(texts.last().at(0).toString(), QString("config file loaded"));

        // The next start comes up with the same choices, the average count in use.
        fx.win.reset();
        camwin& again = make(fx);
        QCOMPARE(seven(again), saved);
        QCOMPARE(again.objID.load(), 3);
        QCOMPARE(again.averagenum.load(), 50);
        QCOMPARE(again.ui->label_status->text(), QString("config file loaded"));
    }

    void withNoPortListedBothPortIndicesAreSavedAndRestoredAsNone() {
        WindowFixture fx(true, objectives, telescopes);
        camwin& w = make(fx, {});
        w.ui->comboBox_lampport->clear();  // this machine's own ports stay out of it
        w.ui->comboBox_mountport->clear();
        w.writesettings();
        const QStringList saved = savedtexts(fx);
        // value() gives an empty string when the list is too short, so a missing file fails here
        // instead of reading past the end. Places 1 and 5 are the lamp and the mount.
        QCOMPARE(saved.value(1), QString("-1"));
        QCOMPARE(saved.value(5), QString("-1"));

        fx.win.reset();
        camwin& listed = make(fx, {"lampA"});
        // With an empty list the index would be -1 anyway. Only with a port listed does -1 show
        // that the saved "none" was restored.
        QCOMPARE(listed.ui->comboBox_lampport->count() > 0, true);
        QCOMPARE(listed.ui->comboBox_lampport->currentIndex(), -1);
        QCOMPARE(listed.ui->comboBox_mountport->currentIndex(), -1);
    }

    // At start-up, so no handler runs until the load's own calls.
    void startUpRestoresWhatItCanAndLeavesIndicesBeyondTheListsEmpty() {
        WindowFixture fx(true, objectives, telescopes);
        // In file order: 3 and 7 lie beyond the camera and lamp lists and end as -1, 1 is kept,
        // the pixel length is taken as text without being parsed, and "+2" is read as 2, the last
        // of the three named ports. The 9 exceeds the telescope indices 0 to 2, so it ends as -1
        // as well.
        fx.write("confs/config.npy", npy({"3", "7", "1", "2,8 µm", "50", "+2", "9"}));
        camwin& w = make(fx);
        QCOMPARE(seven(w), (QStringList{"-1", "-1", "1", "2,8 µm", "50", "2", "-1"}));
        QCOMPARE(w.objID.load(), 1);
        QCOMPARE(w.telID.load(), -1);
        QCOMPARE(w.averagenum.load(), 50);
        QCOMPARE(w.ui->label_status->text(), QString("config file loaded"));
    }

    void aCountThatIsNoCountLeavesTwentyInUseAndIsShown() {
        WindowFixture fx(true, objectives, telescopes);
        // The fifth value is the average count. The field shows the 0 as saved, but the count in
        // use stays at 20.
        fx.write("confs/config.npy", npy({"0", "0", "0", "2.8", "0", "0", "0"}));
        camwin& w = make(fx);
        QCOMPARE(w.ui->lineEdit_frameavnum->text(), QString("0"));
        QCOMPARE(w.averagenum.load(), 20);
        QCOMPARE(w.ui->label_status->text(), QString("config file loaded"));
    }

    void readsNumpysNumberArraysCuttingFractionsTowardZero() {
        WindowFixture fx(true, objectives, telescopes);
        QFile numpyfile(ORVANTIS_NPY_FIXTURES "/float64.npy");
        QVERIFY(numpyfile.open(QIODevice::ReadOnly));
        // [0.9, -1.0, 3.7, 2.8, 50.0, -0.5, 1.99]
        fx.write("confs/config.npy", numpyfile.readAll());
        camwin& w = make(fx);
        // Indices lose their fraction: 0.9 becomes 0, 3.7 becomes 3, -0.5 becomes 0 and 1.99
        // becomes 1, while -1.0 stays the valid "none". The two text fields show the numbers in
        // short form, 2.8 and 50. This holds for number arrays; an index saved as the text "1.5"
        // is refused, as the damaged files below show.
        QCOMPARE(seven(w), (QStringList{"0", "-1", "3", "2.8", "50", "0", "1"}));
        QCOMPARE(w.averagenum.load(), 50);
    }

    void loadingWithoutAFileOnlyEmptiesTheStatusLine() {
        WindowFixture fx(true, objectives, telescopes);
        camwin& w = make(fx);
        w.ui->comboBox_micobject->setCurrentIndex(2);
        const QStringList before = seven(w);
        // A text has to stand in the status line first, or its being emptied could not be seen.
        w.statusmessage("something");
        QSignalSpy texts(w.messageemitter, &Statusemitter::messagesignal);
        QTest::mouseClick(w.ui->pushButton_loadsettings, Qt::LeftButton);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(w.ui->label_status->text(), QString());
        QCOMPARE(seven(w), before);
    }

    void aDamagedFileIsRefusedAndChangesNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A valid file, so that the first row below is refused for its missing end alone: the
        // header promises more data than follows.
        QByteArray whole = npy({"0", "1", "2", "3.45", "50", "1", "2"});
        QTest::addRow("truncated") << whole.left(whole.size() - 5);
        QTest::addRow("not NPY") << QByteArray("mag,name\n4,Plan 4x\n");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("fewer than seven") << npy({"0", "1", "2", "3.45", "50", "1"});
        QTest::addRow("index with a fraction") << npy({"0", "1.5", "2", "3.45", "50", "1", "2"});
        QTest::addRow("index that is a word") << npy({"0", "1", "2", "3.45", "50", "one", "2"});
        const auto fixture = [](const char* name) {
            QFile f(QStringLiteral(ORVANTIS_NPY_FIXTURES "/") + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing fixture");
        };
        QTest::addRow("two dimensions") << fixture("texts_2d.npy");
        QTest::addRow("booleans") << fixture("bools.npy");
    }
    void aDamagedFileIsRefusedAndChangesNothing() {
        QFETCH(QByteArray, bytes);
        WindowFixture fx(true, objectives, telescopes);
        fx.write("confs/config.npy", bytes);
        camwin& w = make(fx);  // start-up goes on
        QCOMPARE(w.ui->label_status->text(), QString("settings error"));
        w.ui->comboBox_micobject->setCurrentIndex(2);
        const QStringList before = seven(w);
        // Nothing of the file was applied, not even the good values ahead of a bad one. In the row
        // with "one" in sixth place, the lamp index 1, the length 3.45 and the count 50 are all
        // valid, yet the window still shows 0, 2.8 and 20. The only change is the objective chosen
        // just above.
        QCOMPARE(before, (QStringList{"0", "0", "2", "2.8", "20", "0", "0"}));
        w.loadsettings();
        QCOMPARE(seven(w), before);
        QCOMPARE(w.ui->label_status->text(), QString("settings error"));
    }

    void aSaveThatCannotBeWrittenSaysSoAndHarmsNothing() {
        WindowFixture fx(true, objectives, telescopes);
        camwin& w = make(fx);
        // The folder is not created.
        QVERIFY(QDir(fx.path("confs")).removeRecursively());
        w.writesettings();
        QCOMPARE(w.ui->label_status->text(), QString("settings not saved"));
        QVERIFY(!QFileInfo::exists(fx.path("confs")));

        // Something that is no file stands in the way: it stays as it was.
        QVERIFY(QDir(fx.path(".")).mkpath("confs/config.npy"));
        // The file inside shows afterwards whether the folder was replaced or emptied by the save.
        fx.write("confs/config.npy/keep", "kept");
        w.writesettings();
        QCOMPARE(w.ui->label_status->text(), QString("settings not saved"));
        QVERIFY(QFileInfo(fx.path("confs/config.npy/keep")).isFile());
        QCOMPARE(QDir(fx.path("confs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"config.npy"});
    }

    // A full disk: the save says so, and the settings file keeps every byte it had, so the
    // next start still finds the choices saved before.
    void aSaveOnAFullDiskSaysSoAndKeepsTheOldFile() {
        SmallDisk disk(64);
        REQUIRE_SMALL_DISK(disk);
        WindowFixture fx(true, objectives, telescopes);
        camwin& w = make(fx);
        // confs/ lives on the small disk from here on.
        QVERIFY(QDir(fx.path("confs")).removeRecursively());
        // The link can only be made once the real folder is gone. The window read its tables when
        // it was built, so losing them with that folder does not disturb the selectors.
        QVERIFY(QFile::link(disk.folder(), fx.path("confs")));
        w.ui->comboBox_micobject->setCurrentIndex(2);
        w.writesettings();
        QCOMPARE(w.ui->label_status->text(), QString("settings saved"));
        QFile saved(fx.path("confs/config.npy"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        // Closed so that the same object can open the path again after the second save and read
        // whatever file then bears the name.
        saved.close();
        QVERIFY(before.size() > 0);

        QVERIFY(disk.fill());
        // The choice must differ from the one saved before; otherwise a file that was overwritten
        // after all would hold the same bytes.
        w.ui->comboBox_micobject->setCurrentIndex(3);
        w.writesettings();
        QCOMPARE(w.ui->label_status->text(), QString("settings not saved"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        // Hidden files are listed too, so a partly written temporary file left behind by the
        // failed save would show up here.
        QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"config.npy", "filler"}));
    }
};

QTEST_MAIN(TestCamwinSettings)
#include "tst_camwin_settings.moc"
