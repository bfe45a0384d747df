// The font editor's window as the tests drive it: messages recorded, every
// dialog answered by the test, and the mouse on the grid and the overview.
#pragma once

#include "fonts/FontEditorWindow.h"
#include "fonts/FontOverview.h"
#include "fonts/GlyphGrid.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>

namespace lumaport::test {

// Gives a test a font editor window that never waits for a person: the dialog callbacks return
// values the test has set beforehand, and each name asked about on closing is added to closeAsked.
// A test opens a font first, sets the answers and then acts through page(), document(), grid() and
// overview(). These follow the current page, so they mean another font after setCurrentFont. The
// callbacks hold this object's address, so it must not be moved.
struct EditorHarness
{
    // Declared before window, so it is destroyed after the window that holds a pointer to it.
    MessageRecorder messages;
    QString nextSavePath;
    fonts::CloseAnswer closeAnswer = fonts::CloseAnswer::Cancel;
    QStringList closeAsked;
    std::optional<fonts::ImportChoice> importChoice;
    std::unique_ptr<fonts::FontEditorWindow> window;

    // The default pause returns at once, so an upload does not wait.
    explicit EditorHarness(
        FontUploadPause pause = [](std::chrono::milliseconds) {}, PortDevices devices = {})
    {
        window = std::make_unique<fonts::FontEditorWindow>(fonts::EditorSetup{
            .session = SessionSetup{.messages = &messages,
                                    .devices = std::move(devices),
                                    .program = "lumaport-fonts",
                                    .title = "Lumaport-fonts"},
            .dialogs = {.openFile = [](const QString &, const QString &) { return QString(); },
                        .saveFile = [this](const QString &) { return nextSavePath; },
                        .askClose =
                            [this](const QString &name) {
                                closeAsked << name;
                                return closeAnswer;
                            },
                        .chooseImport = [this](int, int) { return importChoice; }},
            .pause = std::move(pause)});
    }

    // Needs an open font, as the page is dereferenced unchecked.
    fonts::FontPage &page() { return *window->currentPage(); }
    fonts::FontDocument &document() { return page().document(); }
    fonts::GlyphGrid &grid() { return page().grid(); }
    fonts::FontOverview &overview() { return page().overview(); }

    QAction *action(const char *name)
    {
        return window->findChild<QAction *>(QString::fromLatin1(name));
    }
};

// The centre of chip pixel (x, y) on the grid.
inline QPoint pixelCentre(const fonts::GlyphGrid &grid, int x, int y)
{
    return grid.pixelRect(x, y).center();
}

// The mouse as a hand moves it: pressed, moved through points with the
// button held, released at the last.
inline void mouse(QWidget &widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                  Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent straight to the widget and handled before sendEvent returns, so a result can be checked
    // on the next line.
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline void drag(QWidget &widget, const QList<QPoint> &points, Qt::MouseButton button)
{
    mouse(widget, QEvent::MouseButtonPress, points.first(), button, button);
    // A move has no button of its own; the one held is given separately. With a single point the
    // loop is skipped and the drag is a click.
    for (qsizetype i = 1; i < points.size(); ++i)
        mouse(widget, QEvent::MouseMove, points[i], Qt::NoButton, button);
    mouse(widget, QEvent::MouseButtonRelease, points.last(), button, Qt::NoButton);
}

inline void click(QWidget &widget, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(widget, QEvent::MouseButtonPress, at, button, button, modifiers);
    mouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
}

} // namespace lumaport::test
