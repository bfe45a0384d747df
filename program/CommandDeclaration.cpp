#include "CommandDeclaration.h"

#include <algorithm>

namespace lumaport {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kListColumn = 29;

const ExitStatusText kTexts[] = {
    {kExitDone, "done"},
    {kExitFailed, "the port or a file failed (open, settings, write, read, stdout)"},
    {kExitUsage, "usage error"},
    {kExitRefusedFile, "a refused font file"},
    {kExitTimedOut, "a wait timed out without the awaited text"},
    {kExitSignalBase, "stopped by signal N (130 Ctrl+C, 143 TERM, 129 a closed terminal)"},
};

std::string statusNumber(ExitStatus status)
{
    return status == kExitSignalBase ? std::to_string(int(status)) + " + N"
                                     : std::to_string(int(status));
}

const char *tableWords(ExitStatus status)
{
    for (const ExitStatusText &text : kTexts)
        if (text.status == status)
            return text.words;
    return "";
}

// Words of text from column on, wrapped at kWidth with the next lines
// starting at indent; the first line is already at column. Spaces between
// words are kept as they are, but for the break.
std::string wrapped(const std::string &text, std::size_t column, std::size_t indent)
{
    std::string out;
    std::size_t at = column;
    std::size_t start = 0;
    std::size_t spaces = 0; // before the next word
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            ++spaces;
            continue;
        }
        if (!first && at + spaces + 1 + word.size() > kWidth) {
            out += '\n' + std::string(indent, ' ');
            at = indent;
        } else if (!first) {
            out += std::string(spaces + 1, ' ');
            at += spaces + 1;
        }
        spaces = 0;
        out += word;
        at += word.size();
        first = false;
    }
    return out;
}

// A paragraph of help in column, the first line after what already stands
// there: its '\n' lines each wrapped, their leading spaces kept as an
// indent. A tab makes what stands before it a label of a small table, whose
// text starts (and goes on) in the column after it.
std::string paragraph(const std::string &text, std::size_t column)
{
    constexpr std::size_t kTableLabel = 8;
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t deeper = std::min(line.find_first_not_of(' '), line.size());
        std::size_t from = column + deeper;
        if (!first)
            out += std::string(from, ' ');
        line.erase(0, deeper);
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos) {
            out += line.substr(0, tab) +
                   std::string(kTableLabel - std::min(tab, kTableLabel - 1), ' ');
            from += std::max(kTableLabel, tab + 1);
            line.erase(0, tab + 1);
        }
        out += wrapped(line, from, from) + '\n';
        first = false;
        if (end == text.size())
            break;
    }
    return out;
}

std::string optionHelp(const CommandDeclaration &command, const OptionDeclaration &option)
{
    std::string help = option.help;
    if (const std::size_t at = help.find("%1"); command.filled && at != std::string::npos)
        help.replace(at, 2, command.filled());
    return help;
}

} // namespace

const std::span<const ExitStatusText> kExitStatusTexts{kTexts};

std::string OptionDeclaration::label() const
{
    std::string text;
    if (shortName)
        text = std::string("-") + shortName + ", ";
    text += std::string("--") + name;
    if (valueName)
        text += std::string(" ") + valueName;
    return text;
}

std::vector<const OptionDeclaration *> CommandDeclaration::allOptions() const
{
    std::vector<const OptionDeclaration *> all;
    for (const OptionDeclaration &option : options)
        all.push_back(&option);
    if (group)
        for (const OptionDeclaration &option : group->options)
            all.push_back(&option);
    return all;
}

std::string CommandDeclaration::fullSynopsis() const
{
    std::string text = synopsis;
    if (!group)
        return text;
    std::string spelled;
    for (const OptionDeclaration &option : group->options)
        if (option.inSynopsis)
            spelled += (spelled.empty() ? "[--" : " [--") + std::string(option.name) +
                       (option.valueName ? std::string(" ") + option.valueName : "") + "]";
    const std::string word = std::string("[") + group->word + "]";
    if (const std::size_t at = text.find(word); at != std::string::npos)
        text.replace(at, word.size(), spelled);
    return text;
}

ProgramUsage CommandDeclaration::usage(const std::string &program) const
{
    return {QString::fromStdString(program + " " + name), QString::fromLatin1(synopsis)};
}

bool CommandDeclaration::named(const QString &word) const
{
    return word == QLatin1String(name) || (alias && word == QLatin1String(alias));
}

std::string CommandDeclaration::countProblem(const QStringList &given) const
{
    const bool tooFew = given.size() < minArguments;
    const bool tooMany = maxArguments >= 0 && given.size() > maxArguments;
    if (!tooFew && !tooMany)
        return {};
    if (countMistake)
        return countMistake;
    if (tooFew) {
        const std::string words = synopsis;
        return "missing " + words.substr(0, words.find(' '));
    }
    return "unexpected argument '" + given.value(maxArguments).toStdString() + "'";
}

std::string exitStatusLines(std::span<const ExitDeclaration> exits)
{
    std::string text = "Exit status:";
    std::size_t told = 0;
    const std::size_t count = exits.empty() ? kExitStatusTexts.size() : exits.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ExitStatus status = exits.empty() ? kExitStatusTexts[i].status : exits[i].status;
        const char *words = !exits.empty() && exits[i].words ? exits[i].words : tableWords(status);
        // Appended piece by piece: a literal + a temporary string trips GCC
        // 12's -Wrestrict at -O3 (a false alarm) in the Windows build.
        ((text += ' ') += statusNumber(status)) += ' ';
        (text += words) += (++told < count ? ',' : '.');
    }
    return wrapped(text, 0, 0) + '\n';
}

std::string synopsisLines(const std::string &prefix, const std::string &synopsis,
                          std::size_t indent)
{
    if (indent == std::string::npos)
        indent = prefix.size();
    // Pieces that are not broken: a break goes before a bracket, or between
    // words outside brackets.
    std::vector<std::string> pieces;
    std::string piece;
    int depth = 0;
    for (std::size_t i = 0; i < synopsis.size(); ++i) {
        const char c = synopsis[i];
        if (c == ' ' && (depth == 0 || synopsis[i + 1] == '[')) {
            pieces.push_back(piece);
            piece.clear();
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        piece += c;
    }
    pieces.push_back(piece);
    std::string out = prefix;
    std::size_t at = prefix.size();
    bool first = true;
    for (const std::string &each : pieces) {
        if (!first && at + 1 + each.size() > kWidth) {
            out += '\n' + std::string(indent, ' ');
            at = indent;
        } else if (!first) {
            out += ' ';
            ++at;
        }
        out += each;
        at += each.size();
        first = false;
    }
    return out + '\n';
}

std::string optionLines(const std::vector<HelpEntry> &entries)
{
    std::size_t column = 0;
    for (const HelpEntry &entry : entries)
        column = std::max(column, 2 + entry.label.size() + 2);
    std::string out;
    for (const HelpEntry &entry : entries) {
        const std::string label = "  " + entry.label;
        out += label + std::string(column - label.size(), ' ') + paragraph(entry.help, column);
    }
    return out;
}

std::string commandList(const std::vector<HelpEntry> &entries)
{
    std::string out;
    for (const HelpEntry &entry : entries) {
        std::string words = synopsisLines("  ", entry.label, 6);
        words.pop_back();
        const std::size_t lastLine = words.size() - (words.rfind('\n') + 1);
        if (words.find('\n') == std::string::npos && lastLine + 1 < kListColumn)
            out += words + std::string(kListColumn - lastLine, ' ');
        else
            out += words + '\n' + std::string(kListColumn, ' ');
        out += paragraph(entry.help, kListColumn);
    }
    return out;
}

std::string helpText(const CommandDeclaration &command, const std::string &usagePrefix)
{
    const std::string synopsis = command.fullSynopsis();
    std::string text =
        synopsisLines(usagePrefix + command.name + (synopsis.empty() ? "" : " "), synopsis) +
        command.help;
    std::vector<HelpEntry> entries;
    for (const ArgumentDeclaration &argument : command.arguments)
        entries.push_back({argument.name, argument.help});
    for (const OptionDeclaration *option : command.allOptions())
        entries.push_back({option->label(), optionHelp(command, *option)});
    // A description of several paragraphs sets the options apart under a
    // heading; one that ends with an empty line stands apart already.
    const std::string description = command.help;
    const std::size_t paragraphEnd = description.find("\n\n");
    if (!entries.empty() && paragraphEnd != std::string::npos &&
        paragraphEnd + 2 != description.size())
        text += "\nOptions:\n";
    text += optionLines(entries);
    if (command.notes)
        text += command.notes;
    if (command.group && command.group->notes)
        text += command.group->notes;
    if (!command.exits.empty())
        (text += '\n') += exitStatusLines(command.exits);
    return text;
}

void addOptions(QCommandLineParser &parser, const CommandDeclaration &command)
{
    const std::vector<const OptionDeclaration *> all = command.allOptions();
    if (std::none_of(all.begin(), all.end(), [](const OptionDeclaration *option) {
            return std::string(option->name) == "help";
        }))
        parser.addOption(
            QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const OptionDeclaration *option : all) {
        QStringList names;
        if (option->shortName)
            names << QString(QLatin1Char(option->shortName));
        names << QString::fromLatin1(option->name);
        parser.addOption(QCommandLineOption(
            names, QString(),
            option->valueName ? QString::fromLatin1(option->valueName) : QString()));
    }
}

} // namespace lumaport
