// A screen check's picture, its check and the limits the step changes.
#include "ScreenCheckRun.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace lumaport::cli {

namespace {

using verdict::Validator;

// The validator kinds a --limit KIND sets, and those it replaces: a new
// lower limit replaces either lower limit, closed or open.
struct LimitKind
{
    const char *word;
    Validator::Kind kind;
    Validator::Kind replaces;
};
const LimitKind kLimitKinds[] = {
    {"min", Validator::Kind::Min, Validator::Kind::Above},
    {"above", Validator::Kind::Above, Validator::Kind::Min},
    {"max", Validator::Kind::Max, Validator::Kind::Below},
    {"below", Validator::Kind::Below, Validator::Kind::Max},
    {"marginal-min", Validator::Kind::MarginalMin, Validator::Kind::MarginalMin},
    {"marginal-max", Validator::Kind::MarginalMax, Validator::Kind::MarginalMax},
};

const LimitKind &limitKind(const QString &word)
{
    for (const LimitKind &kind : kLimitKinds)
        if (word == QLatin1String(kind.word))
            return kind;
    // The step's parser takes no other word.
    throw std::logic_error("no limit kind " + word.toStdString());
}

// A cell as a reason names it: row, column and the character expected.
QString cellText(const picture::CellDiff &cell)
{
    const QString what = !cell.written ? QStringLiteral("empty")
                         : cell.expected >= 0x20 && cell.expected < 0x7f
                             ? verdict::quoted(QString(QChar(cell.expected)))
                             : QStringLiteral("0x%1").arg(cell.expected, 2, 16, QLatin1Char('0'));
    return QStringLiteral("row %1 column %2 (%3)").arg(cell.row).arg(cell.column).arg(what);
}

} // namespace

SettledPicture settledPicture(video::FrameSource &source, int settleMs, int timeoutMs,
                              const PictureClock &now, const std::function<bool()> &stopped)
{
    SettledPicture taken;
    const auto start = now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const auto settle = std::chrono::milliseconds(settleMs);
    std::optional<video::Frame> last;
    auto agreeingSince = start;
    while (true) {
        // In slices, so that a stop is heard while no frame comes.
        const auto slice = std::min(
            deadline, now() + std::chrono::milliseconds(stopped ? kStopLookMs : timeoutMs));
        std::optional<video::Frame> frame = source.next(slice);
        if (stopped && stopped()) {
            taken.failure = QStringLiteral("stopped");
            return taken;
        }
        if (!frame && !source.ended() && now() < deadline)
            continue;
        if (!frame) {
            if (source.ended())
                taken.failure = source.error();
            else if (taken.frames == 0)
                taken.failure = QStringLiteral("no picture from '%1' within %2 ms")
                                    .arg(source.description())
                                    .arg(timeoutMs);
            else
                taken.failure = QStringLiteral("the picture from '%1' did not settle within %2 ms "
                                               "(consecutive frames kept differing)")
                                    .arg(source.description())
                                    .arg(timeoutMs);
            return taken;
        }
        ++taken.frames;
        const auto at = now();
        if (!last || !picture::framesAgree(last->image, frame->image))
            agreeingSince = at;
        last = std::move(frame);
        // One frame agrees with itself: with no settling asked for, the
        // first picture is the one.
        if (at - agreeingSince >= settle) {
            taken.frame = std::move(last);
            return taken;
        }
    }
}

picture::CheckOptions checkOptions(const ScreenCheck &check)
{
    picture::CheckOptions options;
    options.calibration = check.calibration;
    picture::CellRegion &region = options.region;
    region.rows = check.onlyRows;
    region.columns = check.onlyColumns;
    for (const GridCell &cell : check.onlyCells)
        region.cells.emplace_back(cell.column, cell.row);
    for (const GridCell &cell : check.skipCells)
        region.skipCells.emplace_back(cell.column, cell.row);
    // Where the check has a limit of its own for a --limit, it is set there
    // too: the similarity's decides which cells differ.
    picture::CheckLimits &limits = options.limits;
    for (const PictureLimit &limit : check.limits) {
        const QString key = limit.measurement + u':' + limit.kind;
        const double x = limit.value;
        if (key == QLatin1String("grid_offset_x:max"))
            limits.offsetX = x;
        else if (key == QLatin1String("grid_offset_x:marginal-max"))
            limits.offsetXMarginal = x;
        else if (key == QLatin1String("grid_offset_y:max"))
            limits.offsetY = x;
        else if (key == QLatin1String("grid_offset_y:marginal-max"))
            limits.offsetYMarginal = x;
        else if (key == QLatin1String("black_level:max"))
            limits.blackMax = x;
        else if (key == QLatin1String("black_level:marginal-max"))
            limits.blackMarginalMax = x;
        else if (key == QLatin1String("white_level:min"))
            limits.whiteMin = x;
        else if (key == QLatin1String("white_level:marginal-min"))
            limits.whiteMarginalMin = x;
        else if (key == QLatin1String("contrast:min"))
            limits.contrastMin = x;
        else if (key == QLatin1String("contrast:marginal-min"))
            limits.contrastMarginalMin = x;
        else if (key == QLatin1String("worst_cell_similarity:min"))
            limits.similarityMin = x;
        else if (key == QLatin1String("worst_cell_similarity:marginal-min"))
            limits.similarityMarginalMin = x;
        else if (key == QLatin1String("cells_differing:max"))
            limits.cellsDifferingMax = x;
    }
    return options;
}

std::optional<picture::GridFit> RememberedGrid::recall(const QString &source, QSize frame) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_grid || source != m_source || frame != m_frame)
        return std::nullopt;
    return m_grid;
}

void RememberedGrid::keep(const QString &source, QSize frame, const picture::GridFit &grid)
{
    const std::lock_guard lock(m_mutex);
    m_source = source;
    m_frame = frame;
    m_grid = grid;
    ++m_kept;
}

int RememberedGrid::kept() const
{
    const std::lock_guard lock(m_mutex);
    return m_kept;
}

namespace {

picture::CheckResult judgedCheck(const QImage &frame, const sim::ChipScreen &expected,
                                 const ScreenCheck &check, const picture::CheckOptions &options,
                                 int attempt);

// The grid's own measurements: a grid that passes them is where a grabber
// may put the picture.
bool gridPlausible(const picture::CheckResult &result)
{
    if (!result.gridFound)
        return false;
    for (const verdict::Judged &judged : result.measurements) {
        const QString &name = judged.measurement.name;
        if ((name.startsWith(QLatin1String("grid_")) || name == QLatin1String("lines_per_field")) &&
            !judged.judgement.passed)
            return false;
    }
    return true;
}

} // namespace

picture::CheckResult checkScreen(const QImage &frame, const sim::ChipScreen &expected,
                                 const ScreenCheck &check, int attempt, RememberedGrid *remembered,
                                 const QString &source)
{
    picture::CheckOptions options = checkOptions(check);
    if (!remembered || options.calibration)
        return judgedCheck(frame, expected, check, options, attempt);
    if (const std::optional<picture::GridFit> grid = remembered->recall(source, frame.size())) {
        picture::CheckOptions tried = options;
        tried.calibration = grid;
        picture::CheckResult result = judgedCheck(frame, expected, check, tried, attempt);
        if (result.passed) {
            result.gridFrom = picture::GridFrom::Remembered;
            return result;
        }
    }
    picture::CheckResult result = judgedCheck(frame, expected, check, options, attempt);
    if (gridPlausible(result))
        remembered->keep(source, frame.size(), result.grid);
    return result;
}

namespace {

picture::CheckResult judgedCheck(const QImage &frame, const sim::ChipScreen &expected,
                                 const ScreenCheck &check, const picture::CheckOptions &options,
                                 int attempt)
{
    picture::CheckResult result = picture::checkPicture(frame, expected, options);
    bool judgedAgain = false;
    for (verdict::Judged &judged : result.measurements) {
        judged.measurement.attempt = attempt;
        bool changed = false;
        for (const PictureLimit &limit : check.limits) {
            if (limit.measurement != judged.measurement.name)
                continue;
            const LimitKind &kind = limitKind(limit.kind);
            std::erase_if(judged.validators, [&](const Validator &validator) {
                return validator.kind == kind.kind || validator.kind == kind.replaces;
            });
            Validator validator;
            validator.kind = kind.kind;
            validator.value = limit.value;
            judged.validators.push_back(validator);
            changed = true;
        }
        if (!changed)
            continue;
        verdict::MeasureRule rule;
        rule.name = judged.measurement.name;
        rule.units = judged.measurement.units;
        rule.validators = judged.validators;
        judged.judgement = verdict::judge(rule, judged.measurement.value);
        judgedAgain = true;
    }
    if (!judgedAgain || !result.gridFound)
        return result;
    // The step's limits decide: the reason is the measurements that fail
    // them, and the cells that differ.
    QStringList reasons;
    for (const verdict::Judged &judged : result.measurements)
        if (!judged.judgement.passed)
            reasons << judged.judgement.reason;
    result.passed = reasons.isEmpty();
    if (!result.passed && !result.differing.empty()) {
        QStringList cells;
        for (std::size_t i = 0; i < result.differing.size() && i < 8; ++i)
            cells << cellText(result.differing[i]);
        if (result.differing.size() > 8)
            cells << QStringLiteral("%1 more").arg(result.differing.size() - 8);
        reasons << QStringLiteral("cells that differ: ") + cells.join(QStringLiteral(", "));
    }
    result.reason = reasons.join(QStringLiteral("; "));
    return result;
}

} // namespace

std::optional<picture::GridFit> readCalibration(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    picture::GridFit grid;
    grid.scaleX = object.value(QStringLiteral("scaleX")).toDouble();
    grid.scaleY = object.value(QStringLiteral("scaleY")).toDouble();
    grid.offsetX = object.value(QStringLiteral("offsetX")).toDouble();
    grid.offsetY = object.value(QStringLiteral("offsetY")).toDouble();
    const bool offsets = object.value(QStringLiteral("offsetX")).isDouble() &&
                         object.value(QStringLiteral("offsetY")).isDouble();
    if (!(grid.scaleX > 0) || !(grid.scaleY > 0) || !offsets) {
        if (error)
            *error = QStringLiteral("not a stored grid: a JSON object with scaleX and scaleY "
                                    "above 0, offsetX and offsetY");
        return std::nullopt;
    }
    return grid;
}

bool writeCalibration(const QString &path, const picture::GridFit &grid, QString *error)
{
    QSaveFile file(path);
    const QJsonObject object{{QStringLiteral("scaleX"), grid.scaleX},
                             {QStringLiteral("scaleY"), grid.scaleY},
                             {QStringLiteral("offsetX"), grid.offsetX},
                             {QStringLiteral("offsetY"), grid.offsetY}};
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) >= 0 &&
        file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace lumaport::cli
