/*
 * Carries out the tool's terminal output: messages and progress go to stderr, received bytes to
 * stdout. Progress drops repeated percentages, then either redraws one line in place or prints
 * plain lines, as settled once in its constructor by whether stderr is a terminal. Received bytes
 * gather in a buffer, as they are or as hex text, and reach stdout once 4096 characters are held
 * or on a flush. finish() must come last, since it closes a partial hex line first.
 */
#include "CliTerminal.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace lumaport::cli {

void StderrMessages::present(const Message &message)
{
    std::string text = message.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    ++m_shown;
}

Progress::Progress(std::string label, bool quiet)
    : m_label(std::move(label)), m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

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
    // Integer division rounds down: 37 percent fills 37 * 40 / 100 = 14 of the 40 cells.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", m_label.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish(int percent)
{
    show(percent);
    if (!m_quiet && m_terminal && m_last >= 0)
        std::fputc('\n', stderr);
}

void ReceivedOutput::add(std::uint8_t byte)
{
    if (!m_hex) {
        m_pending.push_back(char(byte));
    } else {
        static const char digits[] = "0123456789ABCDEF";
        if (m_column > 0)
            m_pending.push_back(' ');
        m_pending.push_back(digits[byte >> 4]);
        m_pending.push_back(digits[byte & 15]);
        if (++m_column == 16) {
            m_pending.push_back('\n');
            m_column = 0;
        }
    }
    if (m_pending.size() >= 4096)
        flush();
}

void ReceivedOutput::flush()
{
    if (!m_pending.empty()) {
        std::fwrite(m_pending.data(), 1, m_pending.size(), stdout);
        m_pending.clear();
    }
    std::fflush(stdout);
}

void ReceivedOutput::finish()
{
    if (m_hex && m_column > 0) {
        m_pending.push_back('\n');
        m_column = 0;
    }
    flush();
}

} // namespace lumaport::cli
