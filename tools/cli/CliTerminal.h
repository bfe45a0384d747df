// How lumaport-cli talks to the person or script that runs it: received bytes
// and listings on stdout, everything else on stderr.
#pragma once

#include "serial/Messages.h"

#include <cstdint>
#include <string>

namespace lumaport::cli {

// Prints the operator's messages on stderr, one per line, in the window's own
// words (the carriage return of "\n\r" left out, which a terminal would not
// show anyway). Remembers whether any was shown.
class StderrMessages final : public MessagePresenter
{
public:
    void present(const Message &message) override;
    int shown() const { return m_shown; }

private:
    int m_shown = 0;
};

// The upload's progress: a bar redrawn in place when stderr is a terminal,
// else one plain "N%" line each time the percentage changes.
class Progress
{
public:
    Progress(std::string label, bool quiet);
    void show(int percent);
    // Ends the bar's line; true when the bar was drawn at all.
    void finish(int percent);

private:
    std::string m_label;
    bool m_quiet;
    bool m_terminal;
    int m_last = -1;
};

// Received bytes on stdout: as they are, or as hex pairs, 16 a line.
class ReceivedOutput
{
public:
    explicit ReceivedOutput(bool hex) : m_hex(hex) {}
    ~ReceivedOutput() { finish(); }
    void add(std::uint8_t byte);
    // Hands what is held to stdout.
    void flush();
    // Flushes and ends a partial hex line.
    void finish();

private:
    bool m_hex;
    std::string m_pending;
    int m_column = 0;
};

} // namespace lumaport::cli
