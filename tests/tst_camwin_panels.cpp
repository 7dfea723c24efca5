/*
 * Presses the window's mode and panel buttons in given sequences and compares the resulting layout
 * with a table. A row names the buttons to press and the Layout they must lead to; the check then
 * goes through the window's flags, its stacked pages, geometry and button styles. Modes exclude
 * each other, and so do panels, but one mode and one panel can be open together. A second press on
 * an open one closes it. The last case listens to resize events to see the steps between two
 * layouts, not just the end.
 */
#include <QTest>

#include "windowfixture.h"

namespace {

// What one layout looks like after a sequence of presses.
struct Layout {
    QString mode;      // "", "mic", "tel" or "info"
    QString panel;     // "", "settings" or "image"
    int scale;         // measurescale
    int height;        // of the window and of the frame
    int page;          // selected page of the mode stack
    int settingsPage;  // selected page of the settings stack
};

}  // namespace

// Needed so that QTest can carry a Layout through addColumn and QFETCH; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Layout)

class TestCamwinPanels : public QObject {
    Q_OBJECT

private:
    static QPushButton* button(camwin& w, const QString& name) {
        // findChild returns null for a name that does not exist, and the callers use the result
        // unchecked, so a row must spell the names exactly as in the form.
        return w.findChild<QPushButton*>("pushButton_" + name);
    }

private slots:
    void switchesModesAndPanels_data() {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<Layout>("expected");
        using L = QStringList;
        QTest::newRow("nothing open") << L{} << Layout{"", "", 0, 360, 2, 0};
        QTest::newRow("microscope") << L{"micmode"} << Layout{"mic", "", 1, 526, 0, 0};
        QTest::newRow("telescope") << L{"telmode"} << Layout{"tel", "", 2, 526, 1, 0};
        QTest::newRow("information") << L{"infobox"} << Layout{"info", "", 0, 526, 2, 0};
        QTest::newRow("microscope then telescope")
            << L{"micmode", "telmode"} << Layout{"tel", "", 2, 526, 1, 0};
        QTest::newRow("telescope then information")
            << L{"telmode", "infobox"} << Layout{"info", "", 0, 526, 2, 0};
        // Closing a mode hides the stack but leaves its page selected, so the page stays 0 here
        // and does not return to the 2 of a fresh window.
        QTest::newRow("microscope pressed twice closes")
            << L{"micmode", "micmode"} << Layout{"", "", 0, 360, 0, 0};
        QTest::newRow("information pressed twice closes")
            << L{"infobox", "infobox"} << Layout{"", "", 0, 360, 2, 0};
        QTest::newRow("settings") << L{"settings"} << Layout{"", "settings", 0, 596, 2, 0};
        QTest::newRow("image parameters") << L{"imagepara"} << Layout{"", "image", 0, 596, 2, 1};
        QTest::newRow("settings then image")
            << L{"settings", "imagepara"} << Layout{"", "image", 0, 596, 2, 1};
        QTest::newRow("image then settings")
            << L{"imagepara", "settings"} << Layout{"", "settings", 0, 596, 2, 0};
        QTest::newRow("closing a panel keeps its page")
            << L{"imagepara", "imagepara"} << Layout{"", "", 0, 360, 2, 1};
        QTest::newRow("mode and panel")
            << L{"micmode", "settings"} << Layout{"mic", "settings", 1, 756, 0, 0};
        QTest::newRow("panel then mode")
            << L{"imagepara", "telmode"} << Layout{"tel", "image", 2, 756, 1, 1};
        QTest::newRow("mode closed under an open panel")
            << L{"micmode", "settings", "micmode"} << Layout{"", "settings", 0, 596, 0, 0};
        QTest::newRow("panel closed under an open mode")
            << L{"telmode", "imagepara", "imagepara"} << Layout{"tel", "", 2, 526, 1, 1};
    }

    void switchesModesAndPanels() {
        QFETCH(QStringList, presses);
        QFETCH(Layout, expected);
        WindowFixture fx;
        camwin& w = fx.make();
        for (const QString& name : presses) button(w, name)->click();

        QCOMPARE(w.micmode, expected.mode == "mic");
        QCOMPARE(w.telmode, expected.mode == "tel");
        QCOMPARE(w.infomode, expected.mode == "info");
        QCOMPARE(w.settingsopen, expected.panel == "settings");
        QCOMPARE(w.imageparaopen, expected.panel == "image");
        QCOMPARE(w.measurescale.load(), expected.scale);

        const bool modeopen = !expected.mode.isEmpty();
        auto& u = *w.ui;
        QCOMPARE(u.stackedWidget_scopetype->isVisible(), modeopen);
        QCOMPARE(u.stackedWidget_scopetype->currentIndex(), expected.page);
        QCOMPARE(u.stackedWidget_settings->currentIndex(), expected.settingsPage);
        // The toolbar and the settings stack follow the mode alone, never the panel.
        QCOMPARE(u.frame_4->geometry(), QRect(-10, modeopen ? 460 : 295, 791, 51));
        // The settings stack is placed by the button handlers, so its position is compared only
        // once something has been pressed.
        if (!presses.isEmpty()) {
            QCOMPARE(u.stackedWidget_settings->geometry(),
                     QRect(0, modeopen ? 510 : 350, 441, 251));
        }
        // Minimum and maximum equal the height, which means the user cannot resize the window
        // vertically in any layout.
        QCOMPARE(w.height(), expected.height);
        QCOMPARE(w.minimumHeight(), expected.height);
        QCOMPARE(w.maximumHeight(), expected.height);
        QCOMPARE(u.frame->height(), expected.height);
        QCOMPARE(w.width(), 442);

        // Active looks for what is open, idle looks for the rest once touched.
        auto look = [&](const QString& name, bool active) -> QString {
            if (name == "micmode" || name == "telmode") return w.buttonstylenoImage(active);
            if (name == "infobox") return w.buttonstyle("info.png", "infob.png", active);
            if (name == "settings") return w.buttonstyle("settings.png", "settingsb.png", active);
            return w.buttonstyle("image.png", "imageb.png", active);
        };
        const QStringList modes{"micmode", "telmode", "infobox"};
        const QStringList modeNames{"mic", "tel", "info"};
        for (int i = 0; i < 3; ++i) {
            // One press on any mode button restyles all three, so all three are compared. A panel
            // button is compared only if the row pressed it.
            if (presses.contains("micmode") || presses.contains("telmode") ||
                presses.contains("infobox")) {
                QCOMPARE(button(w, modes[i])->styleSheet(),
                         look(modes[i], expected.mode == modeNames[i]));
            }
        }
        for (const QString& panel : {QString("settings"), QString("imagepara")}) {
            if (presses.contains(panel)) {
                const bool active = expected.panel == (panel == "settings" ? "settings" : "image");
                QCOMPARE(button(w, panel)->styleSheet(), look(panel, active));
            }
        }
    }

    void switchingPanelsPassesThroughTheClosedLayout() {
        WindowFixture fx;
        camwin& w = fx.make();
        w.ui->pushButton_settings->click();
        QList<int> heights;
        // The filter goes in after the first press, so the list holds only the resizes caused by
        // the switch: 360 when settings closes, then 596 when the image panel opens.
        w.ui->frame->installEventFilter(this);
        connect(this, &TestCamwinPanels::resized, this, [&](int h) { heights << h; });
        w.ui->pushButton_imagepara->click();
        QCOMPARE(heights, (QList<int>{360, 596}));
    }

signals:
    void resized(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // Qt sends the resize event after the geometry has changed, so height() is already the
            // new value.
            emit resized(static_cast<QWidget*>(watched)->height());
        }
        // Returning false lets the frame handle the event as usual; the filter only watches.
        return false;
    }
};

QTEST_MAIN(TestCamwinPanels)
#include "tst_camwin_panels.moc"
