// The report page's sections of measurements and boards (line/
// MeasurementReport.h): the yields first time and in the end, the
// measurements' capability with their histograms and run charts, the
// search by board id, and the latest failed boards' records whole with
// their pictures. Every text of a record is escaped for HTML (htmlText), and
// what the charts and the search read goes into the page's figures block,
// which escapes it for the script.
#pragma once

#include "line/MeasurementReport.h"

#include <QJsonObject>
#include <QString>

namespace lumaport::report {

// The sections, as HTML; what the page's measurements.js draws and
// searches goes into figures ("measurements", "searched", "records").
QString yieldsSection(const line::MeasurementReport &report);
QString measurementsSection(const line::MeasurementReport &report, QJsonObject *figures);
QString searchSection(const line::MeasurementReport &report, QJsonObject *figures);
QString failedRecordsSection(const line::MeasurementReport &report);

// A capability as the page shows it ("1.42", "∞", "too few values" below
// kCapabilityLeastValues, "-" without a limit), and the class that colours
// it: "cap-poor" below 1.0, "cap-fair" from 1.0 to 1.33, "cap-good" above.
QString capabilityText(const line::MeasurementRow &row, const std::optional<double> &value);
QString capabilityClass(const std::optional<double> &value);

} // namespace lumaport::report
