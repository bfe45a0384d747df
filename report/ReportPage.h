// The line's report as one HTML page: the figures as text and tables, the
// charts drawn in the browser by Chart.js, which the page carries inline. It
// fetches nothing (its Content-Security-Policy allows only the page's own
// style and scripts, by their hashes), so it works from a USB stick or an
// email attachment. The C++ writes the HTML and the figures; the page's style
// and scripts are files of their own (report/page/), compiled into the
// program and inlined byte for byte.
//
// Every text from the records (a board id comes from the chip, a reply too)
// is escaped for HTML where it is shown, and for the script where the charts
// read it: the charts' figures are JSON in a <script type="application/json">
// block, with every <, > and & written as an escape.
#pragma once

#include "line/LineReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumaport::report {

// Where Debian's libjs-chart.js puts the library.
inline constexpr const char *kChartJsPath = "/usr/share/javascript/chart.js/chart.min.js";

struct PageHeading
{
    QString source;      // "the journal /var/..." or the database's address, masked
    QStringList filters; // "station line-3", "since 2026-12-16T08:00", ...
    std::int64_t madeMs = 0;
};

// The page. chartJs: the library's text.
QByteArray reportPage(const line::LineReport &report, const PageHeading &heading,
                      const QByteArray &chartJs);

// Reads Chart.js from where Debian installs it, else from chart.min.js beside
// the program (the Windows zip). Returns it, or an empty text and why not in
// error ("no Chart.js at ...: install libjs-chart.js").
QByteArray chartLibrary(QString *error);

// A record's text as the page shows it: control characters as escapes
// ("\r", "\x1b"), then escaped for HTML.
QString htmlText(const QString &text);

// JSON for an inline script block: <, > and & as \u escapes, so that no
// text can end the block.
QByteArray scriptJson(const QByteArray &json);

} // namespace lumaport::report
