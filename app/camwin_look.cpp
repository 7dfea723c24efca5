// The control window's face and the sheets' bold.

#include "camwin_look.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QPainter>
#include <QProxyStyle>

namespace formlook {

namespace {

// Draws the texts of fonts that a sheet gave weight 75 in bold. The sheets' fonts are the
// widgets' own, and any font set on such a widget gives way to its sheet again, so the
// weight is changed where the text is painted: the sheet style hands every caption to its
// base style's drawItemText with the sheet's font on the painter.
class BoldWeightStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole textRole) const override {
        const QFont before = painter->font();
        if (before.weight() != qt5BoldWeight) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
            return;
        }
        QFont bold = before;
        bold.setWeight(QFont::Bold);
        painter->setFont(bold);
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        painter->setFont(before);
    }
};

}  // namespace

void apply() {
#ifndef Q_OS_WIN
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), QString::fromLatin1(standInFace));
    QFont face = QApplication::font();
    face.setFamily(QString::fromLatin1(standInFace));
    QApplication::setFont(face);
#endif
    // The sheets' styles draw every caption through the application's style. Only texts
    // of weight 75 change, which no other sheet or widget asks for.
    if (!qobject_cast<BoldWeightStyle*>(QApplication::style())) {
        QApplication::setStyle(new BoldWeightStyle(QApplication::style()->name()));
    }
}

void darkenPopups(QWidget* window) {
    // The list's own sheet, as a sheet without a selector on the selector itself reaches
    // every child and wins over any rule of the application's.
    static const QString sheet = QStringLiteral(
        "background-color: rgb(45, 45, 45); color: rgb(220, 220, 220);"
        " selection-background-color: rgb(100, 150, 200); selection-color: rgb(255, 255, 255);"
        " border: 1px solid rgb(90, 90, 90); outline: 0;");
    for (QComboBox* box : window->findChildren<QComboBox*>()) box->view()->setStyleSheet(sheet);
}

}  // namespace formlook

#include "camwin_look.moc"
