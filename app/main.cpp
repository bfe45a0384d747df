#include "AppTitle.h"
#include "CommandLine.h"
#include "RunEnd.h"
#include "Startup.h"
#include "base/Messages.h"
#include "dialogs/DialogPresenter.h"
#include "main_window.h"
#include "program/DisplayCheck.h"
#include "program/ProgramOptions.h"
#include "program/StopSignals.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The command line is read before QApplication exists: --help, --version
    // and a mistake are answered without a display and without a window.
    const QStringList arguments = lumaport::argumentList(argc, argv);
    const lumaport::CommandLine commandLine = lumaport::parseCommandLine(arguments);
    switch (commandLine.action) {
    case lumaport::CommandLine::Action::ShowHelp:
        lumaport::printText(stdout, lumaport::helpText());
        return lumaport::kExitDone;
    case lumaport::CommandLine::Action::ShowVersion:
        lumaport::printText(stdout, lumaport::versionText());
        return lumaport::kExitDone;
    case lumaport::CommandLine::Action::UsageError:
        lumaport::printText(stderr, lumaport::usageErrorText(commandLine.error));
        return lumaport::kExitUsage;
    case lumaport::CommandLine::Action::RunWindow:
        break;
    }
    // Without a display Qt would abort in QApplication's constructor.
    if (const QString problem = lumaport::displayProblem(argc, argv); !problem.isEmpty()) {
        lumaport::printText(stderr, QStringLiteral("lumaport: %1\n").arg(problem));
        return lumaport::kExitFailed;
    }
    QApplication app(argc, argv);
    // The window's class; captions take the title from the executable's name.
    QApplication::setApplicationName(QString::fromLatin1(lumaport::kWindowClass));
    QApplication::setApplicationVersion(QStringLiteral(LUMAPORT_VERSION));
    // Ties the window to its desktop entry (the Wayland app id, the dock icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lumaport.lumaport"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The window is laid out in pixels for an 8-point sans face of Arial's
    // widths; Liberation Sans has them.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    lumaport::DialogPresenter dialogs;
    const std::string title = lumaport::applicationTitleFromPath(argc > 0 ? argv[0] : "");
    // A closed terminal, Ctrl+C, QUIT, TERM or PIPE close the window as its
    // close button does, whatever dialog is open: the port is put back as it
    // was found and released.
    lumaport::StopSignals stopSignals(lumaport::StopSignals::Set::EndOfWindowSession);
    lumaport::RunEnd end(stopSignals, dialogs);
    return lumaport::runMainWindow(
        [&] {
            auto form = std::make_unique<lumaport::TForm1>(lumaport::SessionSetup{
                .messages = &dialogs,
                .devices = lumaport::portDevices(commandLine),
                .program = "lumaport",
                .title = title,
            });
            dialogs.setOwner(form.get());
            if (commandLine.historyBytes > 0)
                form->received().history().setLimit(commandLine.historyBytes);
            if (!commandLine.captureFile.isEmpty())
                form->received().startCapture(commandLine.captureFile);
            form->Memo1->setReconnect(commandLine.reconnect);
            return form;
        },
        dialogs, title, &end);
}
