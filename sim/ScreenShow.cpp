/*
 * Shows the chip's screen model as a PNG file, in a window or both, drawn from a copy of the model
 * that also holds the unfinished text run.
 */
#include "ScreenShow.h"

#include "ScreenFile.h"
#include "screen/ScreenImage.h"

#include <QStringList>

namespace lumaport::sim {

ScreenShow::ScreenShow(const ScreenGeometry &geometry, int scale, QString pngPath, bool window)
    : m_screen(geometry), m_scale(scale), m_pngPath(std::move(pngPath))
{
    if (window)
        m_window = std::make_unique<ScreenWindow>();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
}

QString ScreenShow::show(QByteArrayView openText)
{
    // Writing to a copy leaves m_screen and its cursor alone, so a later call with a longer
    // openText does not put the same bytes down twice.
    ChipScreen shown = m_screen;
    shown.write(openText);
    const QImage picture = renderScreen(shown, m_scale);
    m_pacer.shown(SimClock::now());
    if (m_window) {
        QStringList rows;
        for (int y = 0; y < shown.rows(); ++y)
            rows << QString::fromLatin1(shown.rowText(y));
        m_window->showScreen(picture, rows.join(u'\n'));
    }
    return m_pngPath.isEmpty() ? QString() : writeScreenPng(picture, m_pngPath);
}

} // namespace lumaport::sim
