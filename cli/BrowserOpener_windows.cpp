/*
 * Opens a file by handing its path, with backslashes, to explorer.exe.
 */
#include "BrowserOpener.h"

#include <QDir>

namespace lumaport::cli {

BrowserOpener browserOpener(const QString &path)
{
    return {QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(path)}};
}

} // namespace lumaport::cli
