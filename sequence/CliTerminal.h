// How lumaport-cli talks to the person or script that runs it: received bytes
// and listings on stdout, everything else on stderr. Every write to stdout is
// checked: a failed one (a full disk, a reader that has gone) ends the
// command with exit status 1 and the system's reason, as cat does.
#pragma once

#include "base/Messages.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumaport::cli {

// stdout, checked. Once a write has failed every further write is dropped and
// error() says why.
class Stdout
{
public:
    // Writes and flushes; false once stdout has failed.
    static bool write(const char *data, std::size_t size);
    static bool write(const std::string &text) { return write(text.data(), text.size()); }
    // True when the reader of a pipe on stdout has gone, without writing.
    static bool readerGone();
    // Flushes and closes stdout as the program ends; false when that, or any
    // write before, failed.
    static bool close();
    static bool failed() { return s_errno != 0; }
    // "write error: No space left on device"
    static std::string error();

private:
    // Read by the boards of a station on their threads too.
    static std::atomic<int> s_errno;
};

// Whether stderr is a terminal: a person reads it (and saw a ^C echoed).
bool stderrIsTerminal();
// Whether stdout is a terminal: a person reads what a station reports.
bool stdoutIsTerminal();

// The upload's progress: a bar redrawn in place when stderr is a terminal,
// else one plain "font N: P%" line each time the percentage changes.
class Progress
{
public:
    Progress(std::string label, bool quiet);
    // Ends a bar's line that is still open.
    ~Progress() { endLine(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void show(int percent);
    // The upload is done: 100%, and the bar's line ended.
    void finish();
    // Ends the line of a bar drawn on stderr, if one is open, so that what
    // follows (a message, the end of an upload that failed or was stopped)
    // starts a line of its own. No percentage is drawn.
    static void endLine();

private:
    std::string m_label;
    bool m_quiet;
    bool m_terminal;
    int m_last = -1;
    static bool s_lineOpen;
};

// The lines a message is told in on stderr, each to follow the program's
// name (and a station's port): its text a line each (the window's "\n\r" is
// one line break), then the system's reason unless the text gives it
// already. While an upload runs, a plain message ("Data not send", then the
// reason and the blocks sent) keeps its first line: the reason follows it,
// and the command says how much of the font went to the adapter.
std::vector<std::string> messageLines(const Message &message, bool uploading);

// The command line's messages: the window's words on stderr, each line after
// the program's name, after the line of a progress bar has been ended.
class CliPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override;
    void setUploading(bool uploading) { m_uploading = uploading; }

private:
    bool m_uploading = false;
};

// Received bytes on stdout: as they are, as the received-data pane shows
// them, or as hex pairs, 16 a line.
class ReceivedOutput
{
public:
    explicit ReceivedOutput(bool hex) : m_hex(hex) {}
    // The bytes that are not hex from now on as the pane shows them
    // (history/PaneBytes.h: a carriage return a line break, the other control
    // bytes as their Unicode pictures, in the locale's encoding), so that a
    // chip's escape sequences cannot drive the terminal; else as they are.
    void setAsThePaneShows(bool on) { m_asPane = on; }
    // From now on as hex pairs or as they are; a partial hex line is ended.
    void setHex(bool hex)
    {
        if (hex != m_hex)
            finish();
        m_hex = hex;
    }
    // Writes bytes at once (stdout is not held back); false once stdout failed.
    bool add(const std::uint8_t *bytes, std::size_t count);
    // Ends a partial hex line.
    bool finish();

private:
    bool m_hex;
    bool m_asPane = false;
    int m_column = 0;
};

} // namespace lumaport::cli
