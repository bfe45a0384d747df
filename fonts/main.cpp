// lumaport-fonts: the font editor. Reads its command line before any display
// is needed, then opens the window with the fonts named.
#include "FontEditorWindow.h"
#include "FontsCommandLine.h"
#include "dialogs/DialogPresenter.h"
#include "fontfile/CodePage.h"
#include "program/DisplayCheck.h"
#include "program/ProgramOptions.h"
#include "program/StopSignals.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace lumaport;
    const QStringList arguments = lumaport::argumentList(argc, argv);
    const fonts::FontsCommandLine line = fonts::parseFontsCommandLine(arguments);
    switch (line.action) {
    case fonts::FontsCommandLine::Action::ShowHelp:
        lumaport::printText(stdout, fonts::helpText());
        return kExitDone;
    case fonts::FontsCommandLine::Action::ShowVersion:
        lumaport::printText(stdout, fonts::versionText());
        return kExitDone;
    case fonts::FontsCommandLine::Action::UsageError:
        lumaport::printText(stderr, line.error);
        return kExitUsage;
    case fonts::FontsCommandLine::Action::RunWindow:
        break;
    }
    // Without a display Qt would abort in QApplication's constructor.
    if (const QString problem = displayProblem(argc, argv); !problem.isEmpty()) {
        lumaport::printText(
            stderr,
            QStringLiteral("%1: %2\n").arg(QString::fromLatin1(fonts::kFontsProgram), problem));
        return kExitFailed;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(fonts::kFontsProgram));
    QApplication::setApplicationVersion(QStringLiteral(LUMAPORT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lumaport.fonts"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    DialogPresenter messages;
    fonts::FontEditorWindow window(fonts::EditorSetup{
        .session =
            SessionSetup{.messages = &messages,
                         .devices = PortDevices::fromEnvironment().overriddenBy(line.devices),
                         .program = fonts::kFontsProgram,
                         // The executable's name, as every program of Lumaport
                         // is captioned.
                         .title = "Lumaport-fonts"},
        .codePage = line.codePage.isEmpty() ? nullptr : CodePage::named(line.codePage),
        .videoSource = line.video});
    messages.setOwner(&window);
    // A closed terminal, Ctrl+C, QUIT, TERM or PIPE end the run without a
    // question, whatever dialog is open: the unsaved fonts are set aside and
    // the port is put back as it was found and released
    // (FontEditorWindow::endBySignal()).
    StopSignals stopSignals(StopSignals::Set::EndOfWindowSession);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &window, [&](int signal) {
        messages.sendToStderr();
        window.endBySignal(signal);
    });
    for (const QString &file : line.files)
        if (!window.ending())
            window.openFont(file, line.rows);
    // A signal while start-up asked something: the run has ended.
    if (window.ending())
        return StopSignals::exitStatus();
    if (window.fontCount() == 0)
        window.newFont();
    window.setCurrentFont(0);
    window.show();
    const int status = QApplication::exec();
    return StopSignals::caught() ? StopSignals::exitStatus() : status;
}
