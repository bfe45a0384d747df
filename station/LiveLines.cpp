#include "LiveLines.h"

#include "sequence/CliTerminal.h"

namespace lumaport::cli {

LiveLines::LiveLines(bool live, std::function<std::vector<std::string>()> rows,
                     std::function<std::string()> footer)
    : m_live(live), m_rows(std::move(rows)), m_footer(std::move(footer))
{
}

void LiveLines::start()
{
    if (!m_live)
        return;
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_dirty || m_footer() != m_footerDrawn)
            draw();
    });
    m_timer.start(kDrawEveryMs);
}

void LiveLines::print(const std::string &text)
{
    if (!m_live) {
        Stdout::write(text);
        return;
    }
    // The progress lines are taken away, the text written where they were,
    // and they come back below it.
    std::string out = m_drawn > 0 ? "\033[" + std::to_string(m_drawn) + "A\r\033[J" : "";
    m_drawn = 0;
    Stdout::write(out + text);
    draw();
}

void LiveLines::draw()
{
    // Without wrapping, a line longer than the terminal is cut rather than
    // taking two rows, so that moving up over the lines stays right.
    std::string text = "\033[?7l";
    if (m_drawn > 0)
        text += "\033[" + std::to_string(m_drawn) + "A\r";
    int lines = 0;
    for (const std::string &row : m_rows()) {
        text += "\033[K" + row + "\n";
        ++lines;
    }
    m_footerDrawn = m_footer();
    if (!m_footerDrawn.empty()) {
        text += "\033[K" + m_footerDrawn + "\n";
        ++lines;
    }
    text += "\033[J\033[?7h";
    m_drawn = lines;
    m_dirty = false;
    Stdout::write(text);
}

void LiveLines::leave()
{
    draw();
    m_drawn = 0;
}

} // namespace lumaport::cli
