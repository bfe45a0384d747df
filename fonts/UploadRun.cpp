#include "UploadRun.h"

#include "core/BenchSession.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace lumaport::fonts {

void pauseWithEvents(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    // A coarse timer may fire early; the chip needs the whole silence.
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

FontUploadResult uploadWithProgress(BenchSession &session, QWidget *parent,
                                    const FontPicture &picture, int fontIndex, const QString &name,
                                    const FontUploadPause &pause)
{
    const QString port = QString::fromStdString(session.PortName());
    QProgressDialog progress(
        QObject::tr("Uploading %1 as font %2 to %3").arg(name).arg(fontIndex + 1).arg(port),
        QObject::tr("Cancel"), 0, 100, parent);
    progress.setObjectName(QStringLiteral("uploadProgress"));
    progress.setWindowTitle(QObject::tr("Upload"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setValue(0);

    // The bar shows the percent, once; the label says what goes where.
    const FontUploadResult result = session.uploadFont(
        picture, fontIndex, [&progress](int percent) { progress.setValue(percent); }, pause,
        [&progress] { return progress.wasCanceled(); });
    progress.hide();
    if (result.outcome.kind == Outcome::Kind::Interrupted && progress.wasCanceled())
        session.tellPlain("Upload cancelled: " + incompleteFontText(fontIndex, result.blocksSent) +
                          ".");
    return result;
}

} // namespace lumaport::fonts
