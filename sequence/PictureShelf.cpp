// The evidence of a screen check as PNG files.
#include "PictureShelf.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>

namespace lumaport::cli {

PictureShelf::PictureShelf(QString folder, QString relativeTo)
    : m_folder(QDir(folder).absolutePath()),
      m_relativeTo(relativeTo.isEmpty() ? QString() : QDir(relativeTo).absolutePath())
{
}

std::vector<StepPicture> PictureShelf::keep(const picture::Evidence &evidence, const QString &name,
                                            int line, QString *error) const
{
    std::vector<StepPicture> kept;
    if (m_folder.isEmpty())
        return kept;
    if (!QDir().mkpath(m_folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return kept;
    }
    const std::pair<const char *, const QImage *> pictures[] = {
        {"captured", &evidence.captured},
        {"expected", &evidence.expected},
        {"difference", &evidence.difference},
    };
    for (const auto &[kind, image] : pictures) {
        if (image->isNull())
            continue;
        // Encoded once: the bytes hashed are the bytes written.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image->save(&buffer, "PNG")) {
            if (error)
                *error = QStringLiteral("cannot encode the %1 picture as PNG").arg(kind);
            continue;
        }
        const QString path = QDir(m_folder).filePath(
            QStringLiteral("%1-%2-%3.png").arg(name).arg(line).arg(QLatin1String(kind)));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            continue;
        }
        const QString named = m_relativeTo.isEmpty() || !path.startsWith(m_relativeTo + u'/')
                                  ? path
                                  : QDir(m_relativeTo).relativeFilePath(path);
        kept.push_back({QLatin1String(kind), named,
                        QString::fromLatin1(
                            QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex())});
    }
    return kept;
}

} // namespace lumaport::cli
