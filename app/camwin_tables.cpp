// The objective and telescope tables.

#include <QComboBox>
#include <QFile>
#include <QFileInfo>

#include "camwin.h"
#include "formats/csvtable.h"

namespace {

// Short enough for the status line with any count a table file of at most
// formats::maxTableBytes can give.
QString skippedtext(const QString& file, int rows) {
    return QStringLiteral("%1: %2 bad %3").arg(file).arg(rows).arg(rows == 1 ? "row" : "rows");
}

// Reads one table file into names and numbers, entry 0 being "measure Pixels" with the
// factor 1, and reports a missing file or unusable rows in the status line.
void readtable(const QString& file, const char* suffix, QStringList& names,
               std::vector<double>& numbers, QComboBox* selector, Statusemitter* status) {
    names = QStringList{QStringLiteral("measure Pixels")};
    numbers = {1.0};

    const QString path = QStringLiteral("confs/") + file;
    if (!QFileInfo::exists(path)) {
        status->sendmessage(QStringLiteral("database missing"));
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
            status->sendmessage(QStringLiteral("cannot read ") + file);
        } else if (f.size() > formats::maxTableBytes) {
            status->sendmessage(file + QStringLiteral(" too large"));
        } else {
            const QByteArray bytes = f.readAll();
            const auto table = formats::readReferenceTable(
                std::string_view(bytes.constData(), bytes.size()), suffix);
            for (const auto& entry : table.entries) {
                // The files are in the system's own text encoding.
                names << QString::fromLocal8Bit(entry.name);
                numbers.push_back(entry.value);
            }
            if (table.skippedRows > 0) {
                status->sendmessage(skippedtext(file, table.skippedRows));
            }
        }
    }
    selector->clear();
    selector->addItems(names);
}

}  // namespace

void camwin::getdatabase() {
    readtable(QStringLiteral("objectives.csv"), "X - ", micobjnames, micobjmags,
              ui->comboBox_micobject, messageemitter);
    readtable(QStringLiteral("telescopes.csv"), "mm - ", telnames, telfocal,
              ui->comboBox_telescopes, messageemitter);
}

void camwin::objselect() { objID = ui->comboBox_micobject->currentIndex(); }

void camwin::telselect() { telID = ui->comboBox_telescopes->currentIndex(); }
