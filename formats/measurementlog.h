#pragma once

#include <QString>
#include <QStringList>

namespace formats {

// One finished measurement, its numbers already written as the label shows them.
struct MeasurementRow {
    QString time;  // local time, ISO 8601 with offset
    int x0 = 0;    // the two points in frame pixels
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    QString lengthPx;         // "{:.2f}"
    QString lengthUm;         // when the label is in micrometres
    QString sizeArcmin;       // when the label is an angle: its whole minutes,
    QString sizeArcsec;       // its seconds
    QString sizeTotalArcsec;  // and the whole angle in seconds
    QString label;            // the label as drawn
    QString objectiveOrTelescope;
    QString lastNumber;  // the running number of the last still or video written
    QString lastFile;    // and its file name
};

// The header line's fields, in the order of every row.
QStringList measurementHeader();

// One line of comma-separated fields, each quoted when it holds a comma, a quote or a line
// break (quotes doubled), ended by CR LF, as spreadsheets read it.
QByteArray csvLine(const QStringList& fields);

// Appends the row to the CSV file at `path`, with the header first when the file is new or
// empty. Rows already there are never touched: a row that cannot be written whole is taken
// off again, so that the file keeps only whole lines. False when it failed.
bool appendMeasurement(const QString& path, const MeasurementRow& row);

}  // namespace formats
