// lumaport-sim's screen model and where it is shown: a PNG file rewritten
// whole, a window, or both, no more often than the pacer allows.
#pragma once

#include "ScreenPacer.h"
#include "ScreenWindow.h"
#include "screen/ChipScreen.h"
#include "screen/SimEvent.h"

#include <QByteArrayView>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace lumaport::sim {

// The screen model and where it is shown: a PNG file, a window, or both.
class ScreenShow
{
public:
    ScreenShow(const ScreenGeometry &geometry, int scale, QString pngPath, bool window);

    const ChipScreen &screen() const { return m_screen; }
    ScreenWindow *window() const { return m_window.get(); }

    void apply(const SimEvent &event)
    {
        if (m_screen.apply(event))
            m_pacer.changed();
    }
    // Bytes of an open text run arrived: they show before their run ends.
    void textArrived() { m_pacer.changed(); }

    bool pending() const { return m_pacer.pending(); }
    bool due() const { return m_pacer.due(SimClock::now()); }
    std::optional<SimTime> dueAt() const { return m_pacer.dueAt(); }
    QTimer &timer() { return m_timer; }

    // Draws the model with openText written at the cursor, writes the PNG
    // and updates the window. Returns "" or why the PNG was not written.
    QString show(QByteArrayView openText);

private:
    ChipScreen m_screen;
    int m_scale;
    QString m_pngPath;
    std::unique_ptr<ScreenWindow> m_window;
    ScreenPacer m_pacer;
    QTimer m_timer;
};

} // namespace lumaport::sim
