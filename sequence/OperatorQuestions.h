// The operator's judgement, asked for by a sequence's `ask` step: the
// question goes to the station's terminal (its controlling terminal, or
// standard input when that is a terminal), or the answers are read from a
// file or a pipe (--answers) for an unattended run. Fixtures ask one at a
// time: each question names its fixture (by number when several run) and
// the board's id when known, and is answered y, yes, n or no, optionally
// after the fixture's number and a colon ("2: y").
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumaport::cli {

class OperatorQuestions
{
public:
    // The station's terminal; nullptr when there is none to ask on (no
    // controlling terminal, standard input no terminal, or Windows).
    static std::unique_ptr<OperatorQuestions> onTerminal();
    // Answers read from path, one a line; throws UsageError when it cannot
    // be opened.
    static std::unique_ptr<OperatorQuestions> fromFile(const QString &path);
    ~OperatorQuestions();
    OperatorQuestions(const OperatorQuestions &) = delete;
    OperatorQuestions &operator=(const OperatorQuestions &) = delete;

    // Asks question for fixture (its number, from 1; 0 when it is the only
    // one), naming device and boardId (empty when not known), and waits for
    // an answer up to timeoutMs (-1: no limit). True for yes, false for no,
    // nullopt when no answer came in time (or the answers ended). A line
    // that is no answer is not taken, and on a terminal the question is
    // asked again; one that names another fixture is kept for that
    // fixture's next question. Safe from any thread.
    std::optional<bool> ask(int fixture, const QString &device, const QString &boardId,
                            const QString &question, int timeoutMs);

private:
    OperatorQuestions(int input, int output, bool owned);
    // One line from the input within the deadline; nullopt at the deadline
    // or the input's end.
    std::optional<QByteArray> readLine(int timeoutMs);

    std::mutex m_asking;
    int m_input = -1;
    int m_output = -1; // -1: answers from a file, nothing is printed
    bool m_owned = false;
    QByteArray m_pending; // read past the last line
    bool m_ended = false;
    std::map<int, std::vector<bool>> m_held; // answers for another fixture, first first
};

} // namespace lumaport::cli
