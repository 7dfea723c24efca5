// The settings file: seven of the window's choices as a one-dimensional NPY array of texts.

#include <QFile>
#include <QFileInfo>

#include <array>
#include <limits>

#include "camwin.h"
#include "formats/npy.h"
#include "formats/wholefile.h"
#include "ui_camcom_gui.h"

namespace {

const QString settingsfile = QStringLiteral("confs/config.npy");
// Far beyond seven short texts; a larger file is not ours and is not read into memory.
constexpr qint64 settingslimit = 1 << 20;

// Element order in the file; the rest are texts.
constexpr std::array<int, 5> indexelements{0, 1, 2, 5, 6};

std::u32string ucs4(const QString& text) {
    const QList<uint> points = text.toUcs4();
    return std::u32string(points.cbegin(), points.cend());
}

QString fromucs4(const std::u32string& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void camwin::writesettings() {
    const auto index = [](QComboBox* box) { return ucs4(QString::number(box->currentIndex())); };
    const std::vector<std::u32string> values{
        index(ui->comboBox_camport),           index(ui->comboBox_lampport),
        index(ui->comboBox_micobject),         ucs4(ui->lineEdit_pxlen->text()),
        ucs4(ui->lineEdit_frameavnum->text()), index(ui->comboBox_mountport),
        index(ui->comboBox_telescopes)};
    const std::string bytes = formats::npy::writeTexts(values);

    // Written beside the old file and renamed over it only when whole: a crash or a full
    // disk mid-save leaves the old one as it was. A missing confs/ folder is not created.
    const bool saved = formats::writeWholeFile(
        settingsfile, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    messageemitter->sendmessage(saved ? QStringLiteral("settings saved")
                                      : QStringLiteral("settings not saved"));
}

void camwin::loadsettings() {
    if (!QFileInfo::exists(settingsfile)) {
        messageemitter->sendmessage(QString());
        return;
    }
    // The whole file is checked before any widget changes: a damaged one changes nothing.
    const QString refused = QStringLiteral("settings error");
    QFile file(settingsfile);
    if (!QFileInfo(settingsfile).isFile() || file.size() > settingslimit ||
        !file.open(QIODevice::ReadOnly)) {
        messageemitter->sendmessage(refused);
        return;
    }
    const QByteArray bytes = file.readAll();
    const auto array = formats::npy::read(std::string_view(bytes.constData(), bytes.size()));
    if (!array.error.empty() || array.elements.size() < 7) {
        messageemitter->sendmessage(refused);
        return;
    }
    std::array<int, 7> indices{};
    for (const int element : indexelements) {
        const auto whole = formats::npy::wholeNumber(array.elements[element]);
        if (!whole) {
            messageemitter->sendmessage(refused);
            return;
        }
        // An index no list can reach leaves its selector without a current entry.
        indices[element] =
            *whole >= std::numeric_limits<int>::min() && *whole <= std::numeric_limits<int>::max()
                ? static_cast<int>(*whole)
                : -1;
    }
    const auto text = [&](int element) {
        return fromucs4(formats::npy::text(array.elements[element]));
    };

    // Out of range, a selector's current index becomes -1: no current entry.
    ui->comboBox_camport->setCurrentIndex(indices[0]);
    ui->comboBox_lampport->setCurrentIndex(indices[1]);
    ui->comboBox_micobject->setCurrentIndex(indices[2]);
    ui->lineEdit_pxlen->setText(text(3));
    ui->lineEdit_frameavnum->setText(text(4));
    ui->comboBox_mountport->setCurrentIndex(indices[5]);
    ui->comboBox_telescopes->setCurrentIndex(indices[6]);
    objselect();
    telselect();
    checkframeaveragenumber();
    messageemitter->sendmessage(QStringLiteral("config file loaded"));
}
