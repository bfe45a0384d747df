/*
 * Opens a file on the desktop by handing its path to xdg-open.
 */
#include "BrowserOpener.h"

namespace lumaport::cli {

BrowserOpener browserOpener(const QString &path)
{
    return {QStringLiteral("xdg-open"), {path}};
}

} // namespace lumaport::cli
