// The window, shown offscreen, with COM1 wired to the real lumaport-sim on a
// pseudo-terminal and its messages recorded; the font file dialog answers
// with fontFile. Shared by the tests that drive the window against the
// virtual chip.
#pragma once

#include "support/MessageRecorder.h"
#include "support/SimProcess.h"
#include "support/WindowHelpers.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lumaport::test {

struct WindowOnSim
{
    QTemporaryDir dir;
    std::unique_ptr<Sim> sim;
    MessageRecorder messages;
    std::unique_ptr<TForm1> form;
    QString fontFile; // what the font file dialog returns

    // Starts the simulator and shows the window on it; false when either
    // failed to come up.
    bool start(const QStringList &simArguments = {})
    {
        if (!dir.isValid())
            return false;
        sim = std::make_unique<Sim>(dir.path(), simArguments);
        if (!sim->started())
            return false;
        if (!QTest::qWaitFor([this] { return !sim->path().isEmpty(); }, kSimTimeoutMs))
            return false;
        form = windowOn(QFile::encodeName(sim->path()).toStdString(), messages);
        form->setFileChooser([this](const QString &) { return fontFile; });
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    // What the run left behind, once the window is gone and the simulator
    // has stopped.
    struct End
    {
        bool stopped = false;
        QStringList log;
        QStringList violations;
        std::vector<std::string> shown;
    };
    End finish()
    {
        form.reset();
        End end;
        if (!sim)
            return end;
        end.stopped = sim->stop();
        end.log = sim->log();
        end.violations = sim->events(QStringLiteral("VIOLATION"));
        end.shown = messages.texts();
        sim.reset();
        return end;
    }
};

} // namespace lumaport::test
