#include "AppTitle.h"
#include "DialogPresenter.h"
#include "Startup.h"
#include "main_window.h"
#include "serial/Messages.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    lumaport::setApplicationTitle(lumaport::applicationTitleFromPath(argc > 0 ? argv[0] : ""));
    QApplication::setApplicationName(QString::fromStdString(lumaport::applicationTitle()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The window is laid out in pixels for an 8-point sans face of Arial's
    // widths; Liberation Sans has them.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    lumaport::DialogPresenter dialogs;
    lumaport::setMessagePresenter(&dialogs);
    const int code = lumaport::runMainWindow([] { return std::make_unique<lumaport::TForm1>(); });
    lumaport::setMessagePresenter(nullptr);
    return code;
}
