/*
 * Keeps a CSV log of measurements, one row appended per call. appendMeasurement opens the file,
 * builds the row through csvLine, puts the header before it when the file is empty, and cuts the
 * file back if the write falls short.
 */
#include "formats/measurementlog.h"

#include <QFile>

namespace formats {

// The order must match the field list in appendMeasurement; nothing checks one against the other.
QStringList measurementHeader() {
    return {"time",        "x0_px",
            "y0_px",       "x1_px",
            "y1_px",       "length_px",
            "length_um",   "size_arcmin",
            "size_arcsec", "size_total_arcsec",
            "label",       "objective_or_telescope",
            "last_number", "last_file"};
}

QByteArray csvLine(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        QByteArray f = fields[i].toUtf8();
        if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r')) {
            // Inner quotes are doubled before the outer ones are added: 5" lens, red becomes "5""
            // lens, red".
            f.replace("\"", "\"\"");
            f = '"' + f + '"';
        }
        line += f;
    }
    return line + "\r\n";
}

bool appendMeasurement(const QString& path, const MeasurementRow& r) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    // This length is the point to cut back to, so it is taken before the write. On an empty file
    // that removes the header together with the row.
    const qint64 before = file.size();
    QByteArray bytes;
    if (before == 0) bytes = csvLine(measurementHeader());
    bytes +=
        csvLine({r.time, QString::number(r.x0), QString::number(r.y0), QString::number(r.x1),
                 QString::number(r.y1), r.lengthPx, r.lengthUm, r.sizeArcmin, r.sizeArcsec,
                 r.sizeTotalArcsec, r.label, r.objectiveOrTelescope, r.lastNumber, r.lastFile});
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        // A part of a line would join the next row; the file goes back to its whole lines.
        file.resize(before);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

}  // namespace formats
