#include "sequence/OperatorQuestions.h"

#include "program/ProgramOptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace lumaport::cli {

OperatorQuestions::OperatorQuestions(int input, int output, bool owned)
    : m_input(input), m_output(output), m_owned(owned)
{
}

OperatorQuestions::~OperatorQuestions()
{
#ifdef Q_OS_UNIX
    if (m_owned)
        ::close(m_input);
    if (m_owned && m_output >= 0 && m_output != m_input)
        ::close(m_output);
#endif
}

std::unique_ptr<OperatorQuestions> OperatorQuestions::onTerminal()
{
#ifdef Q_OS_UNIX
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty >= 0)
        return std::unique_ptr<OperatorQuestions>(new OperatorQuestions(tty, tty, true));
    if (::isatty(STDIN_FILENO))
        return std::unique_ptr<OperatorQuestions>(
            new OperatorQuestions(STDIN_FILENO, STDERR_FILENO, false));
#endif
    return nullptr;
}

std::unique_ptr<OperatorQuestions> OperatorQuestions::fromFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        return std::unique_ptr<OperatorQuestions>(new OperatorQuestions(fd, -1, true));
#endif
    throw UsageError("--answers: cannot read \"" + path.toStdString() + "\"");
}

std::optional<QByteArray> OperatorQuestions::readLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (const qsizetype end = m_pending.indexOf('\n'); end >= 0) {
            QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            return line;
        }
        if (m_ended)
            return std::nullopt;
#ifdef Q_OS_UNIX
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = int(timeoutMs - clock.elapsed());
            if (wait <= 0)
                return std::nullopt;
        }
        pollfd input{m_input, POLLIN, 0};
        const int ready = ::poll(&input, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t got = ready > 0 ? ::read(m_input, buffer, sizeof buffer) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The last line may lack its line end.
            m_ended = true;
            if (!m_pending.isEmpty())
                m_pending.append('\n');
            continue;
        }
        m_pending.append(buffer, got);
#else
        // No terminal is asked on here, and a file of answers is not read.
        Q_UNUSED(timeoutMs);
        m_ended = true;
#endif
    }
}

std::optional<bool> OperatorQuestions::ask(int fixture, const QString &device,
                                           const QString &boardId, const QString &question,
                                           int timeoutMs)
{
    const std::scoped_lock asking(m_asking);
    QString prompt = u'[' +
                     (fixture > 0 ? QString::number(fixture) + QStringLiteral(": ") : QString()) +
                     device + (boardId.isEmpty() ? QString() : QStringLiteral(", ") + boardId) +
                     QStringLiteral("] ") + question + QStringLiteral(" [y/n] ");
    static const QRegularExpression answer(
        QStringLiteral("^\\s*(?:([0-9]+)\\s*:)?\\s*(y|yes|n|no)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const int number = std::max(fixture, 1);
    if (std::vector<bool> &held = m_held[number]; !held.empty()) {
        const bool yes = held.front();
        held.erase(held.begin());
        return yes;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
#ifdef Q_OS_UNIX
        if (m_output >= 0) {
            const QByteArray text = prompt.toLocal8Bit();
            [[maybe_unused]] const ssize_t written =
                ::write(m_output, text.constData(), size_t(text.size()));
        }
#endif
        const int left = timeoutMs < 0 ? -1 : std::max(0, int(timeoutMs - clock.elapsed()));
        const std::optional<QByteArray> line = readLine(left);
        if (!line)
            return std::nullopt;
        const QRegularExpressionMatch match = answer.match(QString::fromLocal8Bit(*line));
        if (match.hasMatch()) {
            const bool yes = match.captured(2).at(0).toLower() == u'y';
            if (match.captured(1).isEmpty() || match.captured(1).toInt() == number)
                return yes;
            m_held[match.captured(1).toInt()].push_back(yes);
            continue;
        }
        prompt = (fixture > 0 ? QStringLiteral("answer y or n, or %1: y or %1: n: ").arg(fixture)
                              : QStringLiteral("answer y or n: "));
    }
}

} // namespace lumaport::cli
