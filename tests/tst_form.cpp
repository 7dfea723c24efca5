// The control form: every widget with its class, parent, rectangle, style sheet, values and
// texts, the stacking order of siblings and the start pages of the two stacks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTranslator>

#include "ui_camcom_gui.h"

namespace {

// The style classes, exactly as the form's sheets read.
const QString panel = "background-color: rgb(50, 49, 52);\nborder-radius: 0px;";
// The three full-width bars of the panel use this sheet. It differs from lightBar only in its
// alpha, 50 against 30 of 255, so a change to border or radius normally belongs in both.
const QString darkBar =
    "border-radius: 0px;\nborder: 3px solid rgba(0, 0, 0, 50);\n"
    "background-color: rgba(0, 0, 0, 50);";
// Used by the bars that sit inside pages: frame_6, frame_7 and frame_8.
const QString lightBar =
    "border-radius: 0px;\nborder: 3px solid rgba(0, 0, 0, 30);\n"
    "background-color: rgba(0, 0, 0, 30);";
const QString titleLabel = "background-color: transparent;\nborder: none;";
const QString barLabel = "background-color: transparent;\nborder-color: transparent;";
// Both colours have alpha 0, so the label draws no visible box. The sheet sets no text colour
// either: the labels that use it take their colour from the spans of their rich text, which
// richTextLabels checks run by run.
const QString caption =
    "border-radius: 2px;\nbackground-color: rgba(255, 0, 100, 0);\n"
    "border-color: rgba(5, 5, 5, 0);\nborder-width: 1px;";
// Built from caption during static initialization, which runs from top to bottom within one source
// file, so caption must stay above this line. caption ends without a line break, hence the leading
// one here. The added colour rgb(220,220,220) is the same as #dcdcdc, since 220 is 0xdc.
const QString lightCaption = caption + "\ncolor: rgb(220,220,220);";
// The labels with this sheet hold plain text, which carries no format of its own, so colour and
// font have to come from the sheet here, unlike in caption.
const QString valueBox =
    "border-radius: 2px;\nbackground-color: rgba(0, 0, 0, 50);\n"
    "border-color: rgba(5, 5, 5, 0);\nborder-width: 1px;\ncolor: rgb(220,220,220);\n"
    "font: 10pt \"MS Shell Dlg 2\";";
const QString inputField =
    "border: 10px;\nborder-radius: 0px;\nborder-color: black;\n"
    "background-color: rgba(120,120,120,50);\ncolor:rgb(220,220,220);\n"
    "font: 10pt \"MS Shell Dlg 2\";";
const QString portList = "color: rgb(220,220,220);";
// Shared by the refresh and connect buttons of the camera, lamp and mount bars. The line breaks
// and tabs are part of the expected value, because the sheets are compared as whole strings.
const QString darkButton =
    "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n\tbackground-color: rgb(50, 50, 50);\n"
    "\tcolor: rgb(220,220,220);\n\tfont: 75 10pt \"MS Shell Dlg 2\";\n}\n"
    "QPushButton:hover {\n\tbackground-color: rgb(100, 150, 200);\n\tcolor: white;\n}\n"
    "QPushButton:pressed {\n\tbackground-color: rgb(130, 180, 230);\n\tcolor: white;\n}";
// Unlike darkButton, hovering changes only the text colour and leaves the grey background as it
// is.
const QString modeButton =
    "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n\tbackground-color: rgb(90, 90, 90);\n"
    "\tcolor: rgb(220,220,220);\n\tfont: 75 10pt \"MS Shell Dlg 2\";\n}\n"
    "QPushButton:hover {\n\tcolor: white;\n}\n"
    "QPushButton:pressed {\n\tbackground-color: rgb(130, 180, 230);\n\tcolor: white;\n}";
// Follows the pattern of toolbarButton, but the pressed colour is red instead of blue, so it
// cannot be made by that function.
const QString recordButton =
    "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n\tbackground-color: rgb(90, 90, 90);\n"
    "\tbackground-image: url(:/icons/record.png);\n\tcolor: white;\n}\n"
    "QPushButton:hover {\n\tbackground-image: url(:/icons/recordb.png);\n\tcolor: white;\n}\n"
    "QPushButton:pressed {\n\tbackground-color: rgb(255, 0, 0);\n\tcolor: white;\n}";
// Shared declarations of check and smallCheck. The text ends with a line break, so check can close
// the rule at once and smallCheck can add one more line first. It must stay above both, as they
// read it while they are initialized.
const QString checkDecls =
    "\tbackground-color: rgba(255, 255, 255, 0);\n\tborder: none;\n\tcolor: rgb(220,220,220);\n";
const QString check = "QCheckBox {\n" + checkDecls + "}";
const QString smallCheck = "QCheckBox {\n" + checkDecls + "\tfont: 8pt \"MS Shell Dlg 2\";\n}";
// Written out in full rather than built from checkDecls, because its colour differs in the middle
// of the rule: red 220,0,0 in place of grey 220,220,220.
const QString warningCheck =
    "QCheckBox {\n\tbackground-color: rgba(255, 255, 255, 0);\n\tborder: none;\n"
    "\tcolor: rgb(220,0,0);\n\tfont: 75 10pt \"MS Shell Dlg 2\";\n}";
// The rules name the :horizontal state, so they style a slider only while its orientation is
// horizontal; slidersHaveTheirRangesAndValues checks that orientation. The handle's margin of -2px
// lets it reach 2 pixels beyond the groove above and below.
const QString blueSlider =
    "QSlider::groove:horizontal {\n\tborder: 1px solid black;\n\theight: 8px;\n\tmargin: 2px 0;\n"
    "\tbackground: rgba(100, 150, 200,50);\n}\n"
    "QSlider::handle:horizontal {\n\tbackground: rgb(100,150,200);\n"
    "\tborder: 1px solid #5c5c5c;\n\twidth: 18px;\n\tmargin: -2px 0;\n\tborder-radius: 3px;\n}";

// Font declarations without the closing semicolon: windowButton and redButton add it themselves,
// and a semicolon here would double it and break the exact comparison.
const char* const font75 = "font: 75 10pt \"MS Shell Dlg 2\"";
const char* const font10 = "font: 10pt \"MS Shell Dlg 2\"";

// Fills %1 with the normal picture and %2 with the hover picture. Both go in through one arg call,
// which replaces the markers in a single pass, so a percent sign inside the first name could not
// be taken for the second marker. The pressed rule changes only colours and keeps the picture.
QString toolbarButton(const QString& image, const QString& hover) {
    return QString(
               "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n"
               "\tbackground-color: rgb(90, 90, 90);\n\tbackground-image: url(:/icons/%1);\n"
               "\tcolor: white;\n}\n"
               "QPushButton:hover {\n\tbackground-image: url(:/icons/%2);\n\tcolor: white;\n}\n"
               "QPushButton:pressed {\n\tbackground-color: rgb(130, 180, 230);\n"
               "\tcolor: white;\n}")
        .arg(image, hover);
}

// Here %2 is a whole font declaration rather than a picture, and the template supplies the
// semicolon after it. For example, windowButton("minimize.png", font75) puts the picture and the
// 75 10pt font in the normal rule; hovering changes only the colours.
QString windowButton(const QString& image, const QString& font) {
    return QString(
               "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n"
               "\tbackground-color: rgb(100,100,100);\n\tbackground-image: url(:/icons/%1);\n"
               "\tcolor: white;\n\t%2;\n}\n"
               "QPushButton:hover {\n\tbackground-color: rgb(100, 150, 200);\n\tcolor: white;\n}")
        .arg(image, font);
}

// image may be empty: the save-settings button is red without a picture.
QString redButton(const QString& image, const QString& font) {
    // The tab and line break belong to the optional piece, so an empty image removes the whole
    // line and leaves no blank one behind. redButton({}, font10) therefore goes straight from the
    // background colour to the text colour.
    const QString picture =
        image.isEmpty() ? QString() : QString("\tbackground-image: url(:/icons/%1);\n").arg(image);
    // The neighbouring literals are joined by the compiler first; each plus sign then has a
    // QString on one side, which is what makes the concatenation valid. Moving picture or font so
    // that two literals meet at a plus would not compile.
    return "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n"
           "\tbackground-color: rgb(120,0,0);\n" +
           picture + "\tcolor: white;\n\t" + font +
           ";\n}\n"
           "QPushButton:hover {\n\tbackground-color: rgb(255, 0, 0);\n\tcolor: white;\n}";
}

// Makes the browse button's sheet with false and the load-settings button's with true. The two
// differ only in the last rule.
QString greyButton(bool pressedRule) {
    QString sheet =
        "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n"
        "\tbackground-color: rgb(90, 90, 90);\n\tcolor: white;\n}\n"
        "QPushButton:hover {\n\tbackground-color: rgb(155, 0, 0);\n\tcolor: white;\n}";
    // The base sheet ends at a brace without a line break, so the extra rule brings its own in
    // front.
    if (pressedRule)
        sheet += "\nQPushButton:pressed {\n\tbackground-color: rgb(255, 0, 0);\n\tcolor: white;\n}";
    return sheet;
}

// For the four direction buttons of the mount page. The background has alpha 0, so only the
// picture shows, and pressing swaps to a third picture where toolbarButton changes the background
// colour.
QString arrowButton(const QString& image, const QString& hover, const QString& pressed) {
    return QString(
               "QPushButton {\n\tborder: none;\n\tborder-radius: 0px;\n"
               "\tbackground-color: rgba(90, 90, 90,0);\n\tbackground-image: url(:/icons/%1);\n"
               "\tcolor: white;\n}\n"
               "QPushButton:hover {\n\tbackground-image: url(:/icons/%2);\n\tcolor: white;\n}\n"
               "QPushButton:pressed {\n\tbackground-image: url(:/icons/%3);\n\tcolor: white;\n}")
        .arg(image, hover, pressed);
}

// One expected widget. The strings are pointers to literals, which live as long as the program, so
// rows can be kept and copied freely. Fields are filled by position in formWidgets, so their order
// here must match the rows.
struct WidgetRow {
    // The object name. It also serves as the data tag of the test row, and the test finds the
    // widget by that tag, so it must be unique in the table.
    const char* name;
    // The exact class name as the meta-object reports it; a base class name would not match.
    const char* cls;
    // Object name of the direct parent, not of some ancestor further up.
    const char* parent;
    QRect rect;  // null for pages, which their stack sizes
    // The widget's own sheet, not what it inherits from its parents. It is empty for the stacks
    // and their pages.
    QString sheet;
};

// The table is built on the first call, and later calls return the same list by reference. As the
// calls come from running tests, the sheet strings above are already initialized by then. Rows are
// grouped by place on the form, not by stacking order; the order of siblings is checked
// separately. A new widget needs a row here and an entry in its container's child list.
const QList<WidgetRow>& formWidgets() {
    static const QList<WidgetRow> rows = {
        {"frame", "QFrame", "camcom_mainwin", {0, 10, 441, 746}, panel},
        {"pushButton_exit",
         "QPushButton",
         "camcom_mainwin",
         {410, 20, 20, 20},
         redButton("exit.png", font10)},
        // the panel
        {"label", "QLabel", "frame", {10, 5, 141, 31}, titleLabel},
        {"label_status", "QLabel", "frame", {155, 5, 191, 31}, barLabel},
        {"pushButton_mini",
         "QPushButton",
         "frame",
         {360, 10, 20, 20},
         windowButton("minimize.png", font75)},
        {"pushButton_screenmode",
         "QPushButton",
         "frame",
         {385, 10, 20, 20},
         windowButton("screenmode.png", font10)},
        {"frame_2", "QFrame", "frame", {-10, 40, 791, 51}, darkBar},
        {"label_14", "QLabel", "frame", {25, 105, 71, 21}, caption},
        {"horizontalSlider_exposure", "QSlider", "frame", {100, 105, 281, 22}, blueSlider},
        {"label_exposure", "QLabel", "frame", {391, 105, 31, 21}, valueBox},
        {"label_15", "QLabel", "frame", {25, 135, 81, 21}, caption},
        {"horizontalSlider_bright", "QSlider", "frame", {100, 135, 281, 22}, blueSlider},
        {"label_bright", "QLabel", "frame", {391, 135, 31, 21}, valueBox},
        {"label_16", "QLabel", "frame", {25, 165, 61, 21}, caption},
        {"horizontalSlider_gain", "QSlider", "frame", {100, 165, 281, 22}, blueSlider},
        {"label_aver", "QLabel", "frame", {391, 165, 31, 21}, valueBox},
        {"checkBox_grayscale", "QCheckBox", "frame", {31, 195, 80, 31}, smallCheck},
        {"checkBox_flipx", "QCheckBox", "frame", {131, 195, 80, 31}, check},
        {"checkBox_flipy", "QCheckBox", "frame", {231, 195, 80, 31}, check},
        {"checkBox_imginfo", "QCheckBox", "frame", {331, 195, 101, 31}, check},
        {"frame_3", "QFrame", "frame", {-10, 240, 791, 51}, darkBar},
        {"stackedWidget_scopetype", "QStackedWidget", "frame", {0, 290, 441, 161}, {}},
        {"frame_4", "QFrame", "frame", {-5, 460, 791, 51}, darkBar},
        {"stackedWidget_settings", "QStackedWidget", "frame", {0, 510, 441, 251}, {}},
        // camera bar
        {"label_4", "QLabel", "frame_2", {16, 10, 81, 31}, barLabel},
        {"comboBox_camport", "QComboBox", "frame_2", {100, 15, 111, 22}, portList},
        {"pushButton_comrefresh", "QPushButton", "frame_2", {220, 12, 101, 31}, darkButton},
        {"pushButton_comconnect", "QPushButton", "frame_2", {330, 12, 101, 31}, darkButton},
        // mode bar
        {"pushButton_micmode", "QPushButton", "frame_3", {30, 10, 91, 31}, modeButton},
        {"pushButton_telmode", "QPushButton", "frame_3", {130, 10, 91, 31}, modeButton},
        {"pushButton_infobox",
         "QPushButton",
         "frame_3",
         {400, 10, 31, 31},
         toolbarButton("info.png", "infob.png")},
        {"checkBox_histogram", "QCheckBox", "frame_3", {240, 10, 86, 31}, check},
        {"checkBox_focus", "QCheckBox", "frame_3", {330, 10, 61, 31}, check},
        // toolbar
        {"pushButton_settings",
         "QPushButton",
         "frame_4",
         {25, 10, 30, 31},
         toolbarButton("settings.png", "settingsb.png")},
        {"label_19", "QLabel", "frame_4", {55, 15, 50, 21}, lightCaption},
        {"pushButton_imagepara",
         "QPushButton",
         "frame_4",
         {140, 10, 31, 31},
         toolbarButton("image.png", "imageb.png")},
        {"pushButton_measure",
         "QPushButton",
         "frame_4",
         {180, 10, 31, 31},
         toolbarButton("measure.png", "measureb.png")},
        {"pushButton_freeze",
         "QPushButton",
         "frame_4",
         {220, 10, 31, 31},
         toolbarButton("pause.png", "pauseb.png")},
        {"pushButton_average",
         "QPushButton",
         "frame_4",
         {260, 10, 31, 31},
         toolbarButton("summe.png", "summeb.png")},
        {"pushButton_record", "QPushButton", "frame_4", {300, 10, 61, 31}, recordButton},
        {"pushButton_saveimg",
         "QPushButton",
         "frame_4",
         {370, 10, 61, 31},
         redButton("takeimage.png", font75)},
        // the pages
        {"page", "QWidget", "stackedWidget_scopetype", {}, {}},
        {"page_2", "QWidget", "stackedWidget_scopetype", {}, {}},
        {"page_5", "QWidget", "stackedWidget_scopetype", {}, {}},
        {"page_3", "QWidget", "stackedWidget_settings", {}, {}},
        {"page_4", "QWidget", "stackedWidget_settings", {}, {}},
        // microscope and lamp
        {"frame_6", "QFrame", "page", {10, 10, 421, 41}, lightBar},
        {"label_5", "QLabel", "frame_6", {10, 5, 51, 31}, barLabel},
        {"comboBox_lampport", "QComboBox", "frame_6", {80, 10, 111, 22}, portList},
        {"pushButton_lamprefresh", "QPushButton", "frame_6", {200, 5, 101, 31}, darkButton},
        {"pushButton_lampconnect", "QPushButton", "frame_6", {310, 5, 101, 31}, darkButton},
        {"label_17", "QLabel", "page", {25, 67, 61, 21}, caption},
        {"horizontalSlider_lampinten", "QSlider", "page", {100, 67, 281, 22}, blueSlider},
        {"label_bright_2", "QLabel", "page", {391, 67, 31, 21}, valueBox},
        {"label_18", "QLabel", "page", {25, 97, 131, 21}, caption},
        {"comboBox_illumode", "QComboBox", "page", {190, 97, 231, 23}, inputField},
        {"label_20", "QLabel", "page", {25, 127, 161, 21}, caption},
        {"comboBox_micobject", "QComboBox", "page", {190, 127, 231, 23}, inputField},
        // telescope and mount
        {"frame_7", "QFrame", "page_2", {10, 10, 421, 41}, lightBar},
        {"label_6", "QLabel", "frame_7", {10, 5, 71, 31}, barLabel},
        {"comboBox_mountport", "QComboBox", "frame_7", {80, 10, 111, 22}, portList},
        {"pushButton_mountrefresh", "QPushButton", "frame_7", {200, 5, 101, 31}, darkButton},
        {"pushButton_mountconnect", "QPushButton", "frame_7", {310, 5, 101, 31}, darkButton},
        {"pushButton_freeze_2",
         "QPushButton",
         "page_2",
         {70, 56, 41, 31},
         arrowButton("up.png", "upb.png", "upbb.png")},
        {"pushButton_freeze_4",
         "QPushButton",
         "page_2",
         {38, 88, 31, 41},
         arrowButton("le.png", "leb.png", "lebb.png")},
        {"pushButton_freeze_5",
         "QPushButton",
         "page_2",
         {112, 88, 31, 41},
         arrowButton("ri.png", "rib.png", "ribb.png")},
        {"pushButton_freeze_3",
         "QPushButton",
         "page_2",
         {70, 130, 41, 31},
         arrowButton("dw.png", "dwb.png", "dwbb.png")},
        {"label_21", "QLabel", "page_2", {190, 55, 110, 21}, caption},
        {"comboBox_telescopes", "QComboBox", "page_2", {190, 75, 231, 23}, inputField},
        {"checkBox_tracking", "QCheckBox", "page_2", {190, 105, 231, 17}, check},
        {"label_37", "QLabel", "page_2", {190, 135, 91, 21}, caption},
        {"horizontalSlider_mountspeed", "QSlider", "page_2", {285, 135, 101, 22}, blueSlider},
        {"label_mountspeed", "QLabel", "page_2", {390, 135, 31, 21}, valueBox},
        // information
        {"label_36", "QLabel", "page_5", {10, -10, 421, 181}, caption},
        // capture settings
        {"label_27", "QLabel", "page_3", {25, 10, 161, 21}, caption},
        {"lineEdit_frameavnum", "QLineEdit", "page_3", {180, 10, 41, 23}, inputField},
        {"label_28", "QLabel", "page_3", {230, 10, 161, 21}, caption},
        {"label_25", "QLabel", "page_3", {25, 40, 161, 21}, caption},
        {"lineEdit_Ttimelaps", "QLineEdit", "page_3", {180, 40, 41, 23}, inputField},
        {"label_39", "QLabel", "page_3", {230, 40, 191, 21}, caption},
        {"checkBox_timelapse", "QCheckBox", "page_3", {260, 43, 151, 17}, check},
        {"label_38", "QLabel", "page_3", {25, 70, 161, 21}, caption},
        {"lineEdit_pxlen", "QLineEdit", "page_3", {180, 70, 41, 23}, inputField},
        {"label_26", "QLabel", "page_3", {230, 70, 161, 21}, caption},
        {"label_29", "QLabel", "page_3", {260, 70, 161, 21}, caption},
        {"label_22", "QLabel", "page_3", {25, 100, 191, 21}, caption},
        {"lineEdit_filename", "QLineEdit", "page_3", {25, 130, 113, 23}, inputField},
        {"lineEdit_imgnumber", "QLineEdit", "page_3", {140, 130, 30, 23}, inputField},
        {"label_23", "QLabel", "page_3", {170, 130, 16, 21}, caption},
        {"lineEdit_imgformat", "QLineEdit", "page_3", {180, 130, 31, 23}, inputField},
        {"checkBox_autoaddimgnumber", "QCheckBox", "page_3", {260, 133, 151, 17}, check},
        {"pushButton_browse", "QPushButton", "page_3", {25, 160, 91, 23}, greyButton(false)},
        {"lineEdit_filepath", "QLineEdit", "page_3", {130, 160, 281, 23}, inputField},
        {"pushButton_loadsettings", "QPushButton", "page_3", {10, 200, 200, 23}, greyButton(true)},
        {"pushButton_savesettings",
         "QPushButton",
         "page_3",
         {230, 200, 200, 23},
         redButton({}, font10)},
        // image parameters
        {"frame_8", "QFrame", "page_4", {10, 5, 421, 31}, lightBar},
        {"checkBox_applyimageman", "QCheckBox", "frame_8", {50, 0, 331, 31}, warningCheck},
        {"label_30", "QLabel", "page_4", {20, 45, 81, 21}, caption},
        {"horizontalSlider_saturation", "QSlider", "page_4", {99, 45, 291, 22}, blueSlider},
        {"label_saturation", "QLabel", "page_4", {392, 45, 31, 21}, valueBox},
        {"label_24", "QLabel", "page_4", {20, 75, 71, 21}, caption},
        {"horizontalSlider_lightness", "QSlider", "page_4", {99, 75, 291, 22}, blueSlider},
        {"label_lightness", "QLabel", "page_4", {392, 75, 31, 21}, valueBox},
        {"label_31", "QLabel", "page_4", {20, 110, 261, 21}, caption},
        {"label_33", "QLabel", "page_4", {20, 140, 81, 21}, caption},
        {"horizontalSlider_contrastamp", "QSlider", "page_4", {99, 140, 291, 22}, blueSlider},
        {"label_contrast", "QLabel", "page_4", {382, 140, 31, 21}, valueBox},
        {"label_34", "QLabel", "page_4", {417, 141, 21, 21}, caption},
        {"label_32", "QLabel", "page_4", {20, 170, 81, 21}, caption},
        {"horizontalSlider_contrastgrid", "QSlider", "page_4", {99, 170, 291, 22}, blueSlider},
        {"label_contrast_2", "QLabel", "page_4", {392, 170, 21, 21}, valueBox},
        {"label_35", "QLabel", "page_4", {417, 170, 21, 21}, caption},
        {"checkBox_ace", "QCheckBox", "page_4", {31, 200, 80, 31}, smallCheck},
        {"checkBox_offsetsub", "QCheckBox", "page_4", {131, 200, 91, 31}, smallCheck},
        {"checkBox_autostretch", "QCheckBox", "page_4", {231, 200, 91, 31}, smallCheck},
        {"checkBox_invert", "QCheckBox", "page_4", {331, 200, 80, 31}, smallCheck},
    };
    return rows;
}

// One run of rich text: a stretch of characters with one format. pointSize 0 means the
// label's own font size.
struct Run {
    QString text;
    // The defaults describe the commonest run on the form, so {"Gain"} alone means 10pt, weight
    // 600, light grey, upright and not a link.
    qreal pointSize = 10;
    // On the scale where 400 is normal and 600 is demi-bold, as in CSS.
    int weight = 600;
    // Compared with QColor::name(), which returns lower-case #rrggbb, so write the digits in lower
    // case and in the six-digit form.
    QString color = "#dcdcdc";
    bool italic = false;
    // The link target; it stays empty for text that is not an anchor.
    QString href = {};
};
using Runs = QList<Run>;

// Plain ints, because the test columns and comparisons use int. With AlignLeft 0x01 and
// AlignVCenter 0x80 this is 0x81; none of the three constants is 0, which leaves 0 free to mean
// "no alignment" in plainTextsAndAlignments.
constexpr int leftV = Qt::AlignLeft | Qt::AlignVCenter;  // a label's or line edit's default
constexpr int rightV = Qt::AlignRight | Qt::AlignVCenter;
constexpr int centred = Qt::AlignCenter;

// A widget of the form rather than a part that Qt builds inside one (a combo box's popup,
// a line edit's buttons).
bool isFormWidget(const QObject* object) {
    // children() also lists layouts and other objects that are not widgets, so those go first.
    // Names starting with qt_ are the ones Qt gives to its internal helper widgets.
    if (!object->isWidgetType() || object->objectName().startsWith("qt_")) return false;
    // The walk begins at the parent, so a combo box itself still counts as a form widget while
    // anything at any depth below one does not.
    for (const QObject* up = object->parent(); up; up = up->parent())
        if (qobject_cast<const QComboBox*>(up)) return false;
    return true;
}

// Takes direct children only, in the order of children(). Qt keeps that list in stacking order,
// bottom first: a new child goes to the end, and raise() and lower() move entries within it.
QStringList widgetChildren(const QObject* parent) {
    QStringList names;
    for (const QObject* child : parent->children())
        if (isFormWidget(child)) names << child->objectName();
    return names;
}

// Says what it translates, so a test sees which texts go through the form's context.
class ContextTranslator : public QTranslator {
public:
    // Marks a text by prefixing it, so "Form" becomes "tr:Form". For other contexts the result is
    // a null string, which tells Qt that this translator has no answer, and it goes on to its
    // other translators and finally to the source text.
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        // The QByteArray makes this a comparison of characters; comparing the two pointers would
        // not work.
        if (QByteArray(context) == "camcom_mainwin") return "tr:" + QString::fromUtf8(sourceText);
        return {};
    }
    // No translation file is loaded, so the base class would report itself empty, and
    // installTranslator returns false for an empty translator. The check in
    // textsAreLookedUpUnderTheFormsContext would then fail.
    bool isEmpty() const override { return false; }
};

}  // namespace

// Lets a Runs value travel through QVariant, which addColumn<Runs> and QFETCH need. The macro has
// to stand at global scope, outside the unnamed namespace, and before the test class that uses the
// type.
Q_DECLARE_METATYPE(Runs)

class FormTest : public QObject {
    Q_OBJECT

    QMainWindow window;
    // Filled by initTestCase and then shared by the tests. They read the one window and leave it
    // unchanged, so they don't depend on each other's order; a test that needs a changed form
    // should build its own, as the translation test does.
    Ui_camcom_mainwin ui;

    // Finds a descendant of the window by name and class, at any depth. It returns null and logs
    // the name if there is none or if the class does not fit, so callers verify the pointer before
    // using it. Being outside the slots section, it is not run as a test.
    template <typename T = QWidget>
    T* widget(const QString& name) {
        // The search covers descendants only and never returns the window itself, so asking for
        // "camcom_mainwin" gives null.
        auto* w = window.findChild<T*>(name);
        if (!w) qWarning("no widget %s of the wanted class", qPrintable(name));
        return w;
    }

private slots:
    // QTest runs this slot once before the first test, so the other tests can count on a finished
    // form.
    void initTestCase() { ui.setupUi(&window); }

    // The window gets its name from setupUi. The same name is the parent of the topmost rows in
    // formWidgets and the context under which the translator answers. The height of 760 leaves 4
    // pixels below the main frame, which ends at 10 + 746 = 756.
    void windowIsNamedTitledAndSized() {
        QCOMPARE(window.objectName(), QString("camcom_mainwin"));
        QCOMPARE(window.windowTitle(), QString("Form"));
        QCOMPARE(window.size(), QSize(442, 760));
    }

    // QTest pairs this slot with the test of the same name without _data and runs that test once
    // per row. The values below must be streamed in the order in which the columns are added, with
    // the same types.
    void everyWidgetHasItsClassParentRectangleAndSheet_data() {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("sheet");
        for (const WidgetRow& row : formWidgets())
            QTest::newRow(row.name)
                << QString(row.cls) << QString(row.parent) << row.rect << row.sheet;
    }
    void everyWidgetHasItsClassParentRectangleAndSheet() {
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        QFETCH(QString, sheet);
        // The data tag is the object name, so a failure report names the widget without further
        // messages.
        QWidget* w = widget(QTest::currentDataTag());
        QVERIFY(w);
        // widget() was asked for a plain QWidget, so the class is tested only here, and exactly: a
        // subclass would fail.
        QCOMPARE(QString(w->metaObject()->className()), cls);
        // For the pages this is the stack itself, as adding a page makes the stack its parent. For
        // "frame" and "pushButton_exit" it is the window, with no central widget in between.
        QCOMPARE(w->parentWidget()->objectName(), parent);
        // A default-made QRect has width and height 0 and counts as null. That skips the five
        // pages. The other positions are relative to the parent, which is why bars can start at x
        // = -10.
        if (!rect.isNull()) QCOMPARE(w->geometry(), rect);
        // A comparison of the raw strings, not of their effect: a changed space, tab or line break
        // fails although the widget would look the same.
        QCOMPARE(w->styleSheet(), sheet);
    }

    // The reverse of the table test: that one shows that each listed widget exists, this one that
    // nothing else does. A widget without a name fails too, since the empty name is not in the
    // table.
    void theFormHoldsNoWidgetBeyondItsTables() {
        QSet<QString> listed;
        for (const WidgetRow& row : formWidgets()) listed << row.name;
        // findChildren descends through the whole tree and so also finds widgets that Qt makes
        // inside others; isFormWidget filters those out.
        const auto all = window.findChildren<QWidget*>();
        for (const QWidget* w : all)
            if (isFormWidget(w))
                QVERIFY2(listed.contains(w->objectName()), qPrintable(w->objectName()));
    }

    // The tag is the container and the list is its direct children from bottom to top. Where
    // siblings overlap, the later one is painted over the earlier and gets the mouse clicks, so
    // the order matters and cannot be sorted for tidiness.
    void siblingsAreCreatedInStackingOrder_data() {
        QTest::addColumn<QStringList>("children");
        // The exit button at 410,20 lies within the frame's rectangle, so it must come after the
        // frame, or the frame would cover it.
        QTest::newRow("camcom_mainwin") << QStringList{"frame", "pushButton_exit"};
        // Some neighbours share a row of pixels. frame_3 covers y 240 to 290 and the scope stack
        // starts at 290; frame_3 comes later and wins that row. frame_4 covers 460 to 510 and the
        // settings stack starts at 510; there the stack is later and wins.
        QTest::newRow("frame") << QStringList{"label",
                                              "frame_2",
                                              "pushButton_screenmode",
                                              "frame_4",
                                              "checkBox_imginfo",
                                              "checkBox_flipx",
                                              "label_aver",
                                              "horizontalSlider_bright",
                                              "label_15",
                                              "label_bright",
                                              "checkBox_flipy",
                                              "horizontalSlider_gain",
                                              "label_14",
                                              "label_16",
                                              "checkBox_grayscale",
                                              "label_exposure",
                                              "horizontalSlider_exposure",
                                              "label_status",
                                              "pushButton_mini",
                                              "stackedWidget_scopetype",
                                              "frame_3",
                                              "stackedWidget_settings"};
        QTest::newRow("frame_2") << QStringList{"comboBox_camport", "pushButton_comrefresh",
                                                "pushButton_comconnect", "label_4"};
        QTest::newRow("frame_4") << QStringList{"pushButton_settings",
                                                "pushButton_measure",
                                                "pushButton_saveimg",
                                                "pushButton_record",
                                                "pushButton_freeze",
                                                "pushButton_average",
                                                "label_19",
                                                "pushButton_imagepara"};
        QTest::newRow("frame_3") << QStringList{"pushButton_micmode", "pushButton_telmode",
                                                "pushButton_infobox", "checkBox_histogram",
                                                "checkBox_focus"};
        QTest::newRow("page") << QStringList{"comboBox_illumode", "label_17",
                                             "label_bright_2",    "horizontalSlider_lampinten",
                                             "label_18",          "comboBox_micobject",
                                             "label_20",          "frame_6"};
        QTest::newRow("frame_6") << QStringList{"comboBox_lampport", "pushButton_lampconnect",
                                                "label_5", "pushButton_lamprefresh"};
        QTest::newRow("page_2") << QStringList{"label_21",
                                               "comboBox_telescopes",
                                               "frame_7",
                                               "pushButton_freeze_2",
                                               "pushButton_freeze_3",
                                               "pushButton_freeze_4",
                                               "pushButton_freeze_5",
                                               "checkBox_tracking",
                                               "horizontalSlider_mountspeed",
                                               "label_37",
                                               "label_mountspeed"};
        QTest::newRow("frame_7") << QStringList{"comboBox_mountport", "pushButton_mountconnect",
                                                "label_6", "pushButton_mountrefresh"};
        QTest::newRow("page_5") << QStringList{"label_36"};
        // label_39 spans x 230 to 420 and the time-lapse check box spans 260 to 410 at nearly the
        // same height. The check box comes after the label, so it stays on top and can be clicked.
        // In the same way label_29 lies over the right part of label_26.
        QTest::newRow("page_3") << QStringList{"lineEdit_imgformat",
                                               "label_25",
                                               "label_23",
                                               "lineEdit_frameavnum",
                                               "lineEdit_filename",
                                               "lineEdit_filepath",
                                               "label_27",
                                               "lineEdit_pxlen",
                                               "label_26",
                                               "lineEdit_imgnumber",
                                               "label_29",
                                               "label_28",
                                               "label_22",
                                               "pushButton_browse",
                                               "checkBox_autoaddimgnumber",
                                               "pushButton_loadsettings",
                                               "pushButton_savesettings",
                                               "label_38",
                                               "lineEdit_Ttimelaps",
                                               "label_39",
                                               "checkBox_timelapse"};
        QTest::newRow("page_4") << QStringList{"label_24",
                                               "label_30",
                                               "horizontalSlider_lightness",
                                               "horizontalSlider_saturation",
                                               "label_31",
                                               "horizontalSlider_contrastgrid",
                                               "label_lightness",
                                               "label_saturation",
                                               "label_contrast",
                                               "checkBox_invert",
                                               "checkBox_autostretch",
                                               "checkBox_offsetsub",
                                               "horizontalSlider_contrastamp",
                                               "label_contrast_2",
                                               "label_32",
                                               "label_33",
                                               "checkBox_ace",
                                               "frame_8",
                                               "label_34",
                                               "label_35"};
        QTest::newRow("frame_8") << QStringList{"checkBox_applyimageman"};
    }
    void siblingsAreCreatedInStackingOrder() {
        QFETCH(QStringList, children);
        const QString name = QTest::currentDataTag();
        // The window's own row needs this case, because widget() searches only below the window
        // and would find nothing.
        const QObject* container = name == window.objectName() ? &window : widget(name);
        QVERIFY(container);
        QCOMPARE(widgetChildren(container), children);
    }

    // The second column is a zero-based index into the page list beside it: 2 selects page_5, the
    // page with label_36, and 0 selects page_3.
    void stacksHoldTheirPagesAndShowTheStartPage_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("current");
        QTest::newRow("stackedWidget_scopetype") << QStringList{"page", "page_2", "page_5"} << 2;
        QTest::newRow("stackedWidget_settings") << QStringList{"page_3", "page_4"} << 0;
    }
    void stacksHoldTheirPagesAndShowTheStartPage() {
        QFETCH(QStringList, pages);
        QFETCH(int, current);
        auto* stack = widget<QStackedWidget>(QTest::currentDataTag());
        QVERIFY(stack);
        QStringList actual;
        // Asks the stack for its pages by index instead of reading its children, because
        // currentIndex counts in this order.
        for (int i = 0; i < stack->count(); ++i) actual << stack->widget(i)->objectName();
        QCOMPARE(actual, pages);
        QCOMPARE(stack->currentIndex(), current);
    }

    // A slider clamps its value to its range, and a new one runs from 0 to 99. The -8 of the
    // exposure slider and the 100 of the lamp slider can therefore only be read back if the form
    // set the range before the value; in the other order they would end as different numbers.
    void slidersHaveTheirRangesAndValues_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("horizontalSlider_exposure") << -14 << -4 << -8;
        QTest::newRow("horizontalSlider_bright") << 0 << 100 << 50;
        QTest::newRow("horizontalSlider_gain") << 0 << 100 << 0;
        QTest::newRow("horizontalSlider_lampinten") << 0 << 100 << 100;
        QTest::newRow("horizontalSlider_mountspeed") << 1 << 5 << 3;
        QTest::newRow("horizontalSlider_saturation") << 0 << 100 << 50;
        QTest::newRow("horizontalSlider_lightness") << 0 << 100 << 25;
        QTest::newRow("horizontalSlider_contrastamp") << 1 << 100 << 20;
        QTest::newRow("horizontalSlider_contrastgrid") << 1 << 50 << 8;
    }
    void slidersHaveTheirRangesAndValues() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        auto* slider = widget<QSlider>(QTest::currentDataTag());
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
        // A QSlider made without an orientation is vertical, so the form has to set this one.
        // blueSlider depends on it.
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        // Keeps the minimum on the left in a left-to-right layout.
        QVERIFY(!slider->invertedAppearance());
    }

    // Buttons, check boxes, line edits and value boxes show plain text; align is 0 where
    // the widget has no alignment.
    void plainTextsAndAlignments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("align");
        // Shortens the rows: leaving out the third argument gives align 0, which makes the test
        // skip the alignment.
        const auto row = [](const char* name, const QString& text, int align = 0) {
            QTest::newRow(name) << text << align;
        };
        // The tags must be unique, so buttons with the same caption get a row each from a loop.
        for (const char* name :
             {"pushButton_comrefresh", "pushButton_lamprefresh", "pushButton_mountrefresh"})
            row(name, "refresh");
        for (const char* name :
             {"pushButton_comconnect", "pushButton_lampconnect", "pushButton_mountconnect"})
            row(name, "connect");
        row("pushButton_micmode", "Microscope");
        row("pushButton_telmode", "Telescope");
        row("pushButton_browse", "browse");
        row("pushButton_loadsettings", "load settings");
        row("pushButton_savesettings", "save settings");
        // icon buttons show only their background images
        for (const char* name :
             {"pushButton_exit", "pushButton_mini", "pushButton_screenmode", "pushButton_infobox",
              "pushButton_settings", "pushButton_imagepara", "pushButton_measure",
              "pushButton_freeze", "pushButton_average", "pushButton_record", "pushButton_saveimg",
              "pushButton_freeze_2", "pushButton_freeze_3", "pushButton_freeze_4",
              "pushButton_freeze_5"})
            row(name, "");
        row("checkBox_grayscale", "grayscale");
        row("checkBox_flipx", "flip x-axis");
        row("checkBox_flipy", "flip y-axis");
        row("checkBox_imginfo", "show info");
        row("checkBox_histogram", "histogram");
        row("checkBox_focus", "focus");
        row("checkBox_tracking", "activate tracking (counter rotation of earth)");
        row("checkBox_timelapse", "activate timelapse");
        row("checkBox_autoaddimgnumber", "autoadd image numbers");
        row("checkBox_applyimageman", "apply image processing (higher computational effort)");
        row("checkBox_ace", "activate HDR");
        row("checkBox_offsetsub", "offset corr.");
        row("checkBox_autostretch", "autostretch");
        row("checkBox_invert", "invert image");
        // From here on the widgets have an alignment, so it is given explicitly. In the four
        // right-aligned fields below, it differs from a line edit's left default.
        row("lineEdit_frameavnum", "20", rightV);
        row("lineEdit_Ttimelaps", "1", rightV);
        row("lineEdit_pxlen", "2.2", rightV);
        row("lineEdit_filename", "data", rightV);
        row("lineEdit_imgnumber", "1", leftV);
        row("lineEdit_imgformat", "bmp", leftV);
        // The doubled backslash is one character in the text, so the field holds three characters.
        row("lineEdit_filepath", "C:\\", leftV);
        // The value boxes' texts are literals of the form and are listed as such; they are not
        // worked out from the slider table above, so neither table can be filled in from the
        // other.
        row("label_exposure", "-10", centred);
        row("label_bright", "50", centred);
        row("label_aver", "0", centred);
        row("label_bright_2", "100", centred);
        row("label_mountspeed", "0", centred);
        row("label_saturation", "50", rightV);
        row("label_lightness", "1.00", rightV);
        row("label_contrast", "100", rightV);
        row("label_contrast_2", "50", rightV);
    }
    void plainTextsAndAlignments() {
        QFETCH(QString, text);
        QFETCH(int, align);
        QWidget* w = widget(QTest::currentDataTag());
        QVERIFY(w);
        // Reading the text as a property works alike for buttons, check boxes, line edits and
        // labels, which share no base class with a text() method.
        QCOMPARE(w->property("text").toString(), text);
        // A label decides by this same test whether to treat its text as rich, so the check keeps
        // rows that belong in richTextLabels out of this table.
        QVERIFY(!Qt::mightBeRichText(text));
        // Buttons and check boxes have no alignment property; their rows carry 0 and stop here.
        if (align) QCOMPARE(int(w->property("alignment").value<Qt::Alignment>()), align);
    }

    // Every other label holds rich text: the plain text, each run's format, the paragraphs'
    // alignment and the label's own alignment.
    void richTextLabels_data() {
        // Runs goes into its column through the metatype declared above the class. Joined
        // together, with paragraph breaks added, a row's runs have to give its plain text.
        QTest::addColumn<QString>("plain");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<int>("paragraphAlign");
        QTest::addColumn<int>("align");
        // For labels with one run in a single left-aligned paragraph: the plain text is simply the
        // run's text. Labels with several runs or another paragraph alignment call newRow
        // themselves.
        const auto row = [](const char* name, const Run& run, int align = leftV) {
            QTest::newRow(name) << run.text << Runs{run} << int(Qt::AlignLeft) << align;
        };
        row("label", {"Orvantis", 14, 600, "#f0f0f0"});
        row("label_status", {"waiting", 12, 400, "#ff0000"}, rightV);
        row("label_4", {"camera", 12, 600, "#6496c8", true}, rightV);
        row("label_5", {"lamp", 12, 600, "#6496c8", true});
        row("label_6", {"mount", 12, 600, "#6496c8", true});
        // The only label whose HTML gives no font size, hence point size 0. It is written out
        // because its paragraph is aligned right and the label itself right and top, and the
        // helper fixes the paragraph alignment to left.
        QTest::newRow("label_19") << "Settings" << Runs{{"Settings", 0, 600, "#ffffff"}}
                                  << int(Qt::AlignRight) << int(Qt::AlignRight | Qt::AlignTop);
        // These labels differ only in their text, so {text} makes a run with the default format.
        // The list type is spelled out because the loop's names cannot deduce one from bare
        // braces. The micro sign is written as an escape, so it does not depend on the encoding of
        // this file.
        for (const auto& [name, text] : QList<std::pair<const char*, QString>>{
                 {"label_14", "Exposure"},
                 {"label_15", "Brightness"},
                 {"label_16", "Gain"},
                 {"label_17", "Intensity"},
                 {"label_18", "Illumination mode:"},
                 {"label_20", "Microscope Objective:"},
                 {"label_21", "Telescope type:"},
                 {"label_37", "Mount speed"},
                 {"label_27", "Frame averaging:"},
                 {"label_25", "timelapse frame-period:"},
                 {"label_39", "s"},
                 {"label_38", "Camera pixel length:"},
                 {"label_26", QStringLiteral("\u00b5m")},
                 {"label_22", "Image filenames and folder:"},
                 {"label_30", "Saturation"},
                 {"label_24", "Lightness"},
                 {"label_31", "Adaptive contrast enhancement (HDR)"},
                 {"label_33", "Amplitude"},
                 {"label_34", "%"},
                 {"label_32", "GridSize"},
                 {"label_35", "px"},
             })
            row(name, {text});
        row("label_29", {"(quadratic pixels)", 10, 400});
        row("label_23", {".", 12, 400});
        // The weight changes within the paragraph, so it splits into two runs. The space belongs
        // to the first one, and moving it to the second would fail the comparison.
        QTest::newRow("label_28") << "frames (to average)"
                                  << Runs{{"frames "}, {"(to average)", 10, 400}}
                                  << int(Qt::AlignLeft) << leftV;

        const QString more =
            "Would you like to learn more about Orvantis and get\na tutorial on all implemented "
            "functions. You can find this and\nmuch more on our website ";
        // The same sentence is needed in two forms. A line break inside a paragraph is stored as
        // the Unicode line separator, and that is what a fragment returns, while toPlainText turns
        // it into an ordinary newline. So more serves the plain text and moreRun the run.
        QString moreRun = more;
        moreRun.replace('\n', QChar::LineSeparator);
        // Three paragraphs give five runs: one heading, one version line, and a last paragraph
        // split into the sentence, the link and the exclamation mark. The newlines after the first
        // two lines stand for paragraph ends, those inside more for line breaks.
        QTest::newRow("label_36") << "Orvantis - Quellarn\nVersion: 1.2 - 07/25/2023\n" + more +
                                         "www.quellarn.example!"
                                  << Runs{{"Orvantis - Quellarn", 10, 600, "#ffffff"},
                                          {"Version: 1.2 - 07/25/2023"},
                                          {moreRun},
                                          {"www.quellarn.example", 10, 600, "#dc0000", false,
                                           "https://www.quellarn.example"},
                                          {"!"}}
                                  << int(Qt::AlignJustify)
                                  << int(Qt::AlignJustify | Qt::AlignVCenter);
    }
    void richTextLabels() {
        QFETCH(QString, plain);
        QFETCH(Runs, runs);
        QFETCH(int, paragraphAlign);
        QFETCH(int, align);
        auto* label = widget<QLabel>(QTest::currentDataTag());
        QVERIFY(label);
        // The label's own alignment places the whole text in its rectangle; the paragraphs'
        // alignment, checked below, comes from the HTML. The two can differ and are tested apart.
        QCOMPARE(int(label->alignment()), align);
        // If Qt did not take the text for rich, the label would show the tags as characters.
        QVERIFY(Qt::mightBeRichText(label->text()));
        // Parses the HTML and compares what it means rather than how it is written, so differences
        // in tags or attributes that give the same formats do not matter.
        QTextDocument doc;
        doc.setHtml(label->text());
        QCOMPARE(doc.toPlainText(), plain);

        Runs actual;
        // Goes through the paragraphs and gathers their runs into one flat list, so a row need not
        // say where a paragraph begins; the plain text compared above already fixes that.
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            // the HTML reader marks align="right" as absolute
            QCOMPARE(int(block.blockFormat().alignment() & ~Qt::AlignAbsolute), paragraphAlign);
            // A fragment is a stretch with a single character format, which is just what a Run
            // describes. An empty paragraph has none and adds no run, though its alignment is
            // still checked.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                QCOMPARE(f.fontUnderline(), f.isAnchor());  // only the link is underlined
                // The values follow the field order of Run. fontPointSize() is 0 where the HTML
                // sets no size, which matches the 0 in label_19's row. A run without a colour
                // would come out as black, #000000, and not as the label's colour.
                actual << Run{it.fragment().text(), f.fontPointSize(),
                              f.fontWeight(),       f.foreground().color().name(),
                              f.fontItalic(),       f.isAnchor() ? f.anchorHref() : QString()};
            }
        }
        // Must come before the loop: a failed QCOMPARE leaves the test, so actual[i] below cannot
        // run past the end when there are fewer runs than expected.
        QCOMPARE(actual.size(), runs.size());
        for (int i = 0; i < runs.size(); ++i) {
            // Compared field by field because Run has no equality operator; this way the failure
            // also shows which property differs.
            QCOMPARE(actual[i].text, runs[i].text);
            QCOMPARE(actual[i].pointSize, runs[i].pointSize);
            QCOMPARE(actual[i].weight, runs[i].weight);
            QCOMPARE(actual[i].color, runs[i].color);
            QCOMPARE(actual[i].italic, runs[i].italic);
            QCOMPARE(actual[i].href, runs[i].href);
        }
    }

    void onlyTheAutoaddCheckBoxStartsChecked() {
        const auto boxes = window.findChildren<QCheckBox*>();
        // The fixed number keeps the loop from passing on an empty or shortened list. It has to
        // change along with the table when a check box is added or removed.
        QCOMPARE(boxes.size(), 14);
        for (const QCheckBox* box : boxes)
            QCOMPARE(box->isChecked(), box->objectName() == "checkBox_autoaddimgnumber");
    }

    // isEnabled() is false for a widget below a disabled parent as well, so this would also notice
    // a disabled frame or page through the widgets in it.
    void onlyTheTitleLabelStartsDisabled() {
        const auto all = window.findChildren<QWidget*>();
        for (const QWidget* w : all)
            if (isFormWidget(w))
                QVERIFY2(w->isEnabled() == (w->objectName() != "label"),
                         qPrintable(w->objectName()));
    }

    // Toggled buttons keep their state in fields and style sheets, never in Qt's check state,
    // and take their pictures only from their sheets.
    void buttonsAreNotCheckableAndHaveNoIcons() {
        const auto buttons = window.findChildren<QPushButton*>();
        // As with the check boxes, the number guards the loop; it equals the QPushButton rows of
        // formWidgets.
        QCOMPARE(buttons.size(), 26);
        for (const QPushButton* button : buttons) {
            QVERIFY2(!button->isCheckable(), qPrintable(button->objectName()));
            QVERIFY2(button->icon().isNull(), qPrintable(button->objectName()));
        }
    }

    // The form supplies no entries, so code that uses these boxes must expect a count of 0 and a
    // current index of -1 until something is added.
    void comboBoxesStartEmptyAndFixed() {
        const auto boxes = window.findChildren<QComboBox*>();
        QCOMPARE(boxes.size(), 6);
        for (const QComboBox* box : boxes) {
            QCOMPARE(box->count(), 0);
            QVERIFY(!box->isEditable());
        }
    }

    void framesAreRaisedStyledPanels() {
        const auto frames = window.findChildren<QFrame*>();
        int plainFrames = 0;
        for (const QFrame* frame : frames) {
            // QLabel and QStackedWidget derive from QFrame, so findChildren returns them as well.
            // The exact class name keeps only the plain frames, whose shape is being tested.
            if (QByteArray(frame->metaObject()->className()) != "QFrame") continue;
            ++plainFrames;
            QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
            QCOMPARE(frame->frameShadow(), QFrame::Raised);
        }
        // Counts after the filter, since the raw list is longer. The seven are frame, frame_2,
        // frame_3, frame_4, frame_6, frame_7 and frame_8.
        QCOMPARE(plainFrames, 7);
    }

    void textsAreLookedUpUnderTheFormsContext() {
        ContextTranslator translator;
        // Has to happen before setupUi, which looks up the texts and stores the results in the
        // widgets. It is also the reason for a second window: the shared one already has its
        // texts.
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QMainWindow other;
        Ui_camcom_mainwin otherUi;
        otherUi.setupUi(&other);
        // Removed before the first comparison, since a failed one returns at once. The stored
        // texts stay as they are, so the checks below still see the prefix.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(other.windowTitle(), QString("tr:Form"));
        QCOMPARE(otherUi.pushButton_comconnect->text(), QString("tr:connect"));
        QCOMPARE(otherUi.checkBox_flipx->text(), QString("tr:flip x-axis"));
        // The whole HTML string is the source text for translation, so the prefix stands before
        // the opening tag. One example each of a title, a button, a check box and a rich label is
        // enough here, as the other tests cover the texts themselves.
        QVERIFY(otherUi.label_14->text().startsWith("tr:<html>"));
    }
};

// Creates the QApplication before the FormTest object, which is necessary because that object
// holds a QMainWindow and no widget may be made without an application. The include below supplies
// the meta-object code for the class and is needed because Q_OBJECT is used in a source file.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
