// A station's progress on a terminal: a line for each board that runs (and
// what waits), redrawn in place at most every kDrawEveryMs, below what the
// station has written. Outside a terminal text is written as it comes, and
// nothing is drawn.
#pragma once

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace lumaport::cli {

class LiveLines
{
public:
    // live: stdout is a terminal the lines are drawn on. rows: the lines to
    // draw, a board's each; footer: a last line, drawn when it is not empty
    // and again when it changes (what waits for the line's database).
    LiveLines(bool live, std::function<std::vector<std::string>()> rows,
              std::function<std::string()> footer);

    bool live() const { return m_live; }
    // Something the rows show changed: they are drawn again at the next tick.
    void changed() { m_dirty = true; }
    // Redraws what changed every kDrawEveryMs from now on, on the calling
    // thread's event loop. Nothing on a stdout that is no terminal.
    void start();
    // Writes text on stdout (checked); on a terminal above the lines, which
    // are drawn again below it.
    void print(const std::string &text);
    // Draws the lines again now.
    void draw();
    // Draws the lines a last time and leaves them where they stand, above
    // what is written next.
    void leave();

    static constexpr int kDrawEveryMs = 100;

private:
    const bool m_live;
    std::function<std::vector<std::string>()> m_rows;
    std::function<std::string()> m_footer;
    std::string m_footerDrawn;
    QTimer m_timer;
    int m_drawn = 0; // lines drawn below the text
    bool m_dirty = true;
};

} // namespace lumaport::cli
