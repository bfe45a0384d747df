#include "CliTerminal.h"

#include "base/HexText.h"
#include "history/PaneBytes.h"
#include "sequence/GlobalOptions.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#define STDOUT_FILENO 1
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace lumaport::cli {

std::atomic<int> Stdout::s_errno = 0;

bool Stdout::write(const char *data, std::size_t size)
{
    if (s_errno)
        return false;
    errno = 0;
    if ((size > 0 && std::fwrite(data, 1, size, stdout) != size) || std::fflush(stdout) != 0) {
        s_errno = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool Stdout::readerGone()
{
#ifdef _WIN32
    return false; // a write to a closed pipe fails at once there
#else
    // A pipe whose reader has closed reports an error to poll().
    pollfd out{STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) {
        if (!s_errno)
            s_errno = EPIPE;
        return true;
    }
    return false;
#endif
}

bool Stdout::close()
{
    errno = 0;
    if (std::fflush(stdout) != 0 && !s_errno)
        s_errno = errno ? errno : EIO;
    if (std::ferror(stdout) && !s_errno)
        s_errno = EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && !s_errno)
        s_errno = errno ? errno : EIO;
    return s_errno == 0;
}

std::string Stdout::error()
{
    return std::string("write error: ") + std::strerror(s_errno);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

Progress::Progress(std::string label, bool quiet)
    : m_label(std::move(label)), m_quiet(quiet), m_terminal(stderrIsTerminal())
{
}

bool Progress::s_lineOpen = false;

void Progress::show(int percent)
{
    if (m_quiet || percent == m_last)
        return;
    m_last = percent;
    if (!m_terminal) {
        std::fprintf(stderr, "%s: %d%%\n", m_label.c_str(), percent);
        return;
    }
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", m_label.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
    s_lineOpen = true;
}

void Progress::finish()
{
    show(100);
    endLine();
}

void Progress::endLine()
{
    if (!s_lineOpen)
        return;
    s_lineOpen = false;
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::vector<std::string> messageLines(const Message &message, bool uploading)
{
    std::string text = message.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (uploading && message.kind == MessageKind::Plain)
        text = text.substr(0, text.find('\n'));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!message.reason.empty() && text.find(message.reason) == std::string::npos)
        lines.push_back(message.reason);
    return lines;
}

void CliPresenter::present(const Message &message)
{
    Progress::endLine();
    std::string out;
    for (const std::string &line : messageLines(message, m_uploading))
        out += std::string(kProgram) + ": " + line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

bool ReceivedOutput::add(const std::uint8_t *bytes, std::size_t count)
{
    if (!m_hex && m_asPane) {
        QString text;
        text.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i)
            text += paneChar(bytes[i]);
        const QByteArray shown = text.toLocal8Bit();
        return Stdout::write(shown.constData(), std::size_t(shown.size()));
    }
    if (!m_hex)
        return Stdout::write(reinterpret_cast<const char *>(bytes), count);
    std::string text;
    text.reserve(count * 3 + count / 16 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_column > 0)
            text.push_back(' ');
        appendHex(text, bytes[i]);
        if (++m_column == 16) {
            text.push_back('\n');
            m_column = 0;
        }
    }
    return Stdout::write(text);
}

bool ReceivedOutput::finish()
{
    if (m_hex && m_column > 0) {
        m_column = 0;
        return Stdout::write("\n", 1);
    }
    return !Stdout::failed();
}

} // namespace lumaport::cli
