// Records with measurements for the report's tests: two stations of two
// fixtures whose boards measured known values against known limits (the
// figures the report should make of them are worked out by the tests).
#pragma once

#include "line/BoardRecord.h"
#include "support/JournalRecords.h"
#include "verdict/Measurement.h"

#include <optional>
#include <utility>
#include <vector>

namespace lumaport::test {

inline const QString kShaOld = QString(64, u'1');
inline const QString kShaNew = QString(64, u'2');

inline verdict::Validator limit(verdict::Validator::Kind kind, double value)
{
    return verdict::Validator{.kind = kind, .value = value, .tolerance = 0, .set = {}};
}

// A measurement judged against min and max (and a band inside them), as a
// station judges it.
inline verdict::Judged judged(const QString &name, const QString &units,
                              std::optional<double> value, std::optional<double> low,
                              std::optional<double> high,
                              std::optional<std::pair<double, double>> band = {}, int attempt = 1)
{
    verdict::Judged made;
    made.measurement = {name, value ? verdict::Value(*value) : verdict::Value(), units, attempt};
    if (low)
        made.validators.push_back(limit(verdict::Validator::Kind::Min, *low));
    if (high)
        made.validators.push_back(limit(verdict::Validator::Kind::Max, *high));
    if (band) {
        made.validators.push_back(limit(verdict::Validator::Kind::MarginalMin, band->first));
        made.validators.push_back(limit(verdict::Validator::Kind::MarginalMax, band->second));
    }
    made.judgement.passed = value && (!low || *value >= *low) && (!high || *value <= *high);
    made.judgement.marginal =
        made.judgement.passed && band && (*value < band->first || *value > band->second);
    if (!made.judgement.passed || made.judgement.marginal)
        made.judgement.reason = name + QStringLiteral(" is out");
    return made;
}

// A reply checked as a text: no numeric comparison, no capability.
inline verdict::Judged replyText()
{
    verdict::Judged made;
    made.measurement = {QStringLiteral("reply"), QStringLiteral("OK\r"), QString(), 1};
    made.validators = {verdict::Validator{.kind = verdict::Validator::Kind::Equals,
                                          .value = QStringLiteral("OK\r"),
                                          .tolerance = 0,
                                          .set = {}}};
    made.judgement.passed = true;
    return made;
}

// Two stations of two fixtures, a board every 20 s: 80 boards, each
// measuring vout (centred on 3.45 at line-1 and 3.55 at line-2, above the
// marginal band there), reply_ms (10 to 49 ms against a maximum alone),
// offset (one without a value), current (a step tried twice, its first
// attempt failing) and gain, whose maximum changed halfway; the first ten
// a temperature too. Every tenth board fails first time and is retested at
// the other station, the first one failing again; four boards have no id.
inline std::vector<line::BoardRecord> measuredLine()
{
    std::vector<line::BoardRecord> records;
    std::int64_t at = kMorningMs;
    const auto place = [](int i) {
        return std::pair{i % 2 ? QStringLiteral("line-2") : QStringLiteral("line-1"),
                         (i / 2) % 2 ? QStringLiteral("fixture-b") : QStringLiteral("fixture-a")};
    };
    for (int i = 0; i < 84; ++i) {
        const auto [station, fixture] = place(i);
        const bool failing = i % 10 == 0 || i == 83;
        line::BoardRecord made =
            record(station, fixture,
                   i < 80 ? QStringLiteral("SN%1").arg(i, 2, 10, QLatin1Char('0')) : QString(), at,
                   1500, failing ? QStringLiteral("failed") : QStringLiteral("passed"),
                   failing ? 4 : 0, failing ? QStringLiteral("measure vout") : QString(),
                   failing ? QStringLiteral("vout is out") : QString());
        made.sequenceSha256 = i < 40 ? kShaOld : kShaNew;
        line::StepRecord step;
        step.line = 3;
        step.text = QStringLiteral("measure");
        step.outcome = QStringLiteral("ok");
        step.measurements = {
            judged(QStringLiteral("vout"), QStringLiteral("V"), i % 2 ? 3.55 : 3.45, 3.0, 3.6,
                   std::pair{3.1, 3.5}),
            judged(QStringLiteral("reply_ms"), QStringLiteral("ms"), 10 + i % 40, {}, 50.0),
            judged(QStringLiteral("offset"), QStringLiteral("mV"),
                   i == 3 ? std::nullopt : std::optional<double>(1.0 + (i % 4) * 0.5), {}, 5.0),
            judged(QStringLiteral("gain"), QStringLiteral("dB"), 15 + i % 5, 10.0,
                   i < 40 ? 20.0 : 22.0),
            replyText()};
        if (i < 10)
            step.measurements.push_back(
                judged(QStringLiteral("temp"), QStringLiteral("C"), 40 + i, 0.0, 100.0));
        if (i == 7) {
            step.attempt = 2;
            step.measurements.push_back(
                judged(QStringLiteral("current"), QStringLiteral("mA"), 25, 10.0, 20.0, {}, 1));
        }
        step.measurements.push_back(judged(QStringLiteral("current"), QStringLiteral("mA"),
                                           15 + (i % 3) * 0.5, 10.0, 20.0, {}, step.attempt));
        made.steps.insert(made.steps.begin() + 1, step);
        records.push_back(made);
        at += 20000;
    }
    for (int i = 0; i < 80; i += 10) {
        const auto [station, fixture] = place(i + 1);
        line::BoardRecord retest =
            record(station, fixture, QStringLiteral("SN%1").arg(i, 2, 10, QLatin1Char('0')), at,
                   1500, i == 0 ? QStringLiteral("failed") : QStringLiteral("passed"),
                   i == 0 ? 4 : 0, i == 0 ? QStringLiteral("measure vout") : QString(),
                   i == 0 ? QStringLiteral("vout is out") : QString());
        retest.sequenceSha256 = kShaNew;
        records.push_back(retest);
        at += 20000;
    }
    return records;
}

} // namespace lumaport::test
