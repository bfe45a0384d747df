// The font editor's figures, on a real display (run it under Xvfb):
//   - opening a font (data/fonts/latin1.bmp), median of 50;
//   - each mouse move of a 20-pixel pen stroke on the grid, from the move
//     until the grid, the overview and the preview line have all painted it,
//     median and p99 over 10 strokes;
//   - start-up to a shown window of lumaport-fonts and of the window
//     (lumaport), median of 7, as xdotool first sees the window mapped.
//
// Usage: fonts_bench   (DISPLAY must name an X display)
#include "BenchSupport.h"
#include "base/Messages.h"
#include "fonts/ChipPreview.h"
#include "fonts/FontDocument.h"
#include "fonts/FontEditorWindow.h"
#include "fonts/FontOverview.h"
#include "fonts/GlyphGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cstdio>

using namespace lumaport;
using namespace lumaport::fonts;

namespace {

class SilentPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override
    {
        std::fprintf(stderr, "message: %s\n", message.text.c_str());
    }
};

// Which of the watched widgets have painted since the last reset.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QList<QWidget *> widgets) : m_widgets(std::move(widgets))
    {
        for (QWidget *w : m_widgets)
            w->installEventFilter(this);
    }
    void reset() { m_painted.clear(); }
    bool allPainted() const { return m_painted.size() == m_widgets.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted.insert(watched);
        return false;
    }

private:
    QList<QWidget *> m_widgets;
    QSet<QObject *> m_painted;
};

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Milliseconds from starting program until a visible window named name
// appears, as xdotool sees it; -1 when none does within ten seconds.
double startUp(const QString &program, const QStringList &arguments, const QString &name)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double shown = -1;
    while (timer.elapsed() < 10000) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(process.processId()),
                      QStringLiteral("--name"), name});
        search.waitForFinished(2000);
        if (!search.readAllStandardOutput().trimmed().isEmpty()) {
            shown = ms(timer.nsecsElapsed());
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return shown;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString font = QStringLiteral(LUMAPORT_SOURCE_DIR "/data/fonts/latin1.bmp");

    std::vector<double> opens;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto document = FontDocument::open(font);
        opens.push_back(ms(timer.nsecsElapsed()));
    }
    std::printf("open latin1.bmp:            median %.2f ms (max %.2f ms)\n", bench::median(opens),
                *std::max_element(opens.begin(), opens.end()));

    SilentPresenter messages;
    FontEditorWindow window(EditorSetup{.session = SessionSetup{.messages = &messages}});
    window.openFont(font);
    window.openFont(font);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr,
                     "fonts_bench: the window was never shown (is DISPLAY an X display?)\n");
        return 1;
    }
    FontPage &page = *window.currentPage();
    // The preview shows the character drawn on, several times over.
    page.overview().setCurrent('A');
    window.preview().setText(QStringLiteral("AAAA AAAA AAAA AAAA AAAA AAAA"));
    window.preview().setFontIndex(1);
    QWidget *picture = window.preview().findChild<QWidget *>(QStringLiteral("previewPicture"));
    PaintWatch watch({&page.grid(), &page.overview(), picture});
    QTest::qWait(200);

    // A stroke of 20 pixels: across row 2, down column 7, back along row 6.
    QList<QPoint> stroke;
    for (int x = 0; x < 8; ++x)
        stroke << QPoint(x, 2);
    for (int y = 3; y < 7; ++y)
        stroke << QPoint(7, y);
    for (int x = 6; x >= 0; --x)
        stroke << QPoint(x, 6);
    stroke << QPoint(0, 7);
    GlyphGrid &grid = page.grid();
    auto send = [&grid](QEvent::Type type, QPoint pixel, Qt::MouseButton button,
                        Qt::MouseButtons held) {
        const QPointF at = grid.pixelRect(pixel.x(), pixel.y()).center();
        QMouseEvent event(type, at, grid.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&grid, &event);
    };
    std::vector<double> moves;
    for (int round = 0; round < 10; ++round) {
        const Qt::MouseButton button = round % 2 ? Qt::RightButton : Qt::LeftButton;
        // Every move changes a pixel: the character starts blank for ink and
        // full for clearing.
        Glyph start{};
        if (button == Qt::RightButton)
            start.fill(0xFF);
        page.document().change(QStringLiteral("start"), {{'A', start}});
        QTest::qWait(50);
        send(QEvent::MouseButtonPress, stroke.first(), button, button);
        QTest::qWait(20);
        for (qsizetype i = 1; i < stroke.size(); ++i) {
            watch.reset();
            QElapsedTimer timer;
            timer.start();
            send(QEvent::MouseMove, stroke[i], Qt::NoButton, button);
            while (!watch.allPainted() && timer.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            moves.push_back(ms(timer.nsecsElapsed()));
            QTest::qWait(5);
        }
        send(QEvent::MouseButtonRelease, stroke.last(), button, Qt::NoButton);
    }
    std::printf("pen move, grid + overview + preview painted: median %.2f ms, p99 %.2f ms "
                "(%zu moves)\n",
                bench::median(moves), percentile(moves, 0.99), moves.size());
    window.hide();

    std::vector<double> fontsStart;
    std::vector<double> windowStart;
    for (int i = 0; i < 7; ++i) {
        fontsStart.push_back(
            startUp(QStringLiteral(LUMAPORT_FONTS_PATH), {font}, QStringLiteral("Lumaport-fonts")));
        windowStart.push_back(
            startUp(QStringLiteral(LUMAPORT_WINDOW_PATH), {}, QStringLiteral("^Luma")));
    }
    std::printf("start-up to a shown window: lumaport-fonts median %.0f ms, lumaport median "
                "%.0f ms\n",
                bench::median(fontsStart), bench::median(windowStart));
    return 0;
}
