// The control window as a user sees it: every caption inside its rectangle, and the sheets'
// bold buttons bold.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <vector>

#include "ui_camcom_gui.h"
#include "waitlimit.h"
#include "windowfixture.h"

namespace {

// The width the caption's text needs in the widget's own font, and the width the widget
// gives it; an empty text needs nothing.
struct Fit {
    int needed = 0;
    int room = 0;
};

Fit captionFit(QWidget* w) {
    w->ensurePolished();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            return {static_cast<int>(std::ceil(doc.idealWidth())), room};
        }
        return {label->fontMetrics().horizontalAdvance(label->text()), room};
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // What the style leaves for the text beside the indicator.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return {box->fontMetrics().horizontalAdvance(box->text()), text.width()};
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        // A little room on either side, as a flat button's caption is centred.
        return {button->fontMetrics().horizontalAdvance(button->text()), button->width() - 6};
    }
    return {};
}

// A caption's colours as shown: the background at the corner and the brightest pixel.
struct Colours {
    QRgb background;
    QRgb text;
};

Colours coloursOf(const QImage& image) {
    Colours c{image.pixel(0, 0), image.pixel(0, 0)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > qGray(c.text)) c.text = image.pixel(x, y);
        }
    }
    return c;
}

// Pixels nearer the caption's colour than the background's: the text's ink.
int ink(const QImage& image, const Colours& c) {
    const int threshold = (qGray(c.background) + qGray(c.text)) / 2;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) > threshold;
        }
    }
    return count;
}

// The button's caption drawn by hand at the given weight, in the colours it shows.
QImage drawnCaption(const QPushButton* button, const Colours& c, QFont::Weight weight) {
    QImage image(button->size(), QImage::Format_RGB32);
    image.fill(c.background);
    QPainter painter(&image);
    QFont font = button->font();
    font.setWeight(weight);
    painter.setFont(font);
    painter.setPen(QColor(c.text));
    painter.drawText(image.rect(), Qt::AlignCenter, button->text());
    return image;
}

}  // namespace

class TestCamwinLook : public QObject {
    Q_OBJECT

private slots:
    void everyCaptionFitsItsRectangle() {
        WindowFixture fx;
        camwin& w = fx.make();
        QStringList spilled;
        int measured = 0;
        for (QWidget* child : w.findChildren<QWidget*>()) {
            const Fit fit = captionFit(child);
            if (fit.needed == 0) continue;
            ++measured;
            if (fit.needed > fit.room) {
                spilled << QStringLiteral("%1 needs %2 px, has %3")
                               .arg(child->objectName())
                               .arg(fit.needed)
                               .arg(fit.room);
            }
        }
        QVERIFY2(spilled.isEmpty(), qPrintable(spilled.join("; ")));
        QVERIFY(measured > 40);  // the captions were found and measured
    }

    // The sheets' "font: 75 10pt" is bold as the form means it, also once a mode button's
    // sheet has been swapped for its active look and back.
    void sheetsWithWeight75DrawTheirCaptionsBold() {
        WindowFixture fx;
        camwin& w = fx.make();
        w.gotomicmode();
        w.gotomicmode();
        for (QPushButton* button : {w.ui->pushButton_micmode, w.ui->pushButton_telmode,
                                    w.ui->pushButton_comconnect, w.ui->pushButton_comrefresh}) {
            const QImage grabbed = button->grab().toImage();
            const Colours c = coloursOf(grabbed);
            const int shown = ink(grabbed, c);
            const int regular = ink(drawnCaption(button, c, QFont::Normal), c);
            const int bold = ink(drawnCaption(button, c, QFont::Bold), c);
            QVERIFY2(bold > regular, qPrintable(button->objectName()));
            QVERIFY2(2 * shown > regular + bold,
                     qPrintable(QStringLiteral("%1: %2 ink pixels, regular %3, bold %4")
                                    .arg(button->objectName())
                                    .arg(shown)
                                    .arg(regular)
                                    .arg(bold)));
        }
    }

    // Every selector's open list shows its light text on a dark background, whatever the
    // system style's lists look like.
    void selectorListsShowLightTextOnDark() {
        WindowFixture fx;
        camwin& w = fx.make();
        int opened = 0;
        for (QComboBox* box : w.findChildren<QComboBox*>()) {
            if (box->count() == 0) box->addItem(QStringLiteral("an entry"));
            box->showPopup();
            QAbstractItemView* view = box->view();
            QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitlimit);
            const QImage shown = view->window()->grab().toImage();
            box->hidePopup();
            std::vector<int> grey;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) grey.push_back(qGray(shown.pixel(x, y)));
            }
            // Most of a list is its background; its brightest pixels are the text's.
            std::nth_element(grey.begin(), grey.begin() + grey.size() / 2, grey.end());
            const int background = grey[grey.size() / 2];
            const int text = *std::max_element(grey.begin(), grey.end());
            QVERIFY2(background < 90 && text - background > 100,
                     qPrintable(QStringLiteral("%1: background %2, text %3")
                                    .arg(box->objectName())
                                    .arg(background)
                                    .arg(text)));
            ++opened;
        }
        // The form's six, the camera's modes and the video format.
        QCOMPARE(opened, 8);
    }
};

QTEST_MAIN(TestCamwinLook)
#include "tst_camwin_look.moc"
