// lumaport-sim: a virtual ZQ4800 chip on a serial line, so Lumaport can be
// tried and tested without hardware. main reads the options, catches the stop
// signals and hands over to the server. See --help.
#include "SimOptions.h"
#include "SimOutput.h"
#include "SimServer.h"
#include "program/DisplayCheck.h"
#include "program/StopSignals.h"
#include "screen/ScreenImage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <csignal>
#include <memory>

using namespace lumaport;
using namespace lumaport::sim;

int main(int argc, char *argv[])
{
    const bool window = wantsWindow(argc, argv);
    // Without a display Qt would abort in QApplication's constructor.
    if (const QString problem = window ? displayProblem(argc, argv) : QString(); !problem.isEmpty())
        return failure(problem);
    const std::unique_ptr<QCoreApplication> app =
        window ? std::make_unique<QApplication>(argc, argv)
               : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumaport-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMAPORT_VERSION));

    SimSettings settings;
    try {
        settings = readSettings(QCoreApplication::arguments());
    } catch (const UsageError &usage) {
        return simUsage().report(QString::fromStdString(usage.what()));
    }
    if (settings.window && !settings.screenScaleGiven) {
        // The window's title bar and the desktop's panels take some of the
        // screen too.
        constexpr int kTitleBar = 40;
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            settings.screenScale = fittingScreenScale(
                settings.geometry, screen->availableGeometry().size() - QSize(0, kTitleBar),
                settings.screenScale);
    }
    // A closed terminal, Ctrl+C, QUIT and SIGTERM end the loop between two
    // reads: what was still open is reported and the path file is removed.
    // QUIT is caught too, not left to the shell: a simulator started with &
    // from a script inherits QUIT ignored and would outlive its script.
    StopSignals stopSignals;
    if (!stopSignals.ready())
        return failure(QStringLiteral("could not set up signal handling"));
    // A reader of stdout that goes away must not end the simulator silently.
    std::signal(SIGPIPE, SIG_IGN);

    SimServer server(std::move(settings));
    if (const int failed = server.start(); failed != kExitDone)
        return failed;
    return server.serve(*app, stopSignals);
}
