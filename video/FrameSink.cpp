// What FrameSink does alike on every platform: the description that reads a
// sink back, worked out from the sink's own words.
#include "FrameSink.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumaport::video {

namespace {

// The words of one element of a description, quotes kept out of values:
// "shmsink socket-path=\"/tmp/a b\"" gives shmsink, socket-path=/tmp/a b.
QStringList elementWords(const QString &element)
{
    QStringList words;
    QString word;
    QChar quote;
    for (const QChar c : element) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QString property(const QStringList &words, const QString &name)
{
    for (const QString &word : words)
        if (word.startsWith(name + u'='))
            return word.mid(name.size() + 1);
    return {};
}

// A value as a description's word, quoted where it holds what would split it.
QString quoted(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:+-]+$"));
    return plain.match(value).hasMatch() ? value : u'"' + value + u'"';
}

} // namespace

QString FrameSink::error() const
{
    return m_error;
}

QString FrameSink::readBackDescription() const
{
    const QStringList elements = m_sinkDescription.split(u'!');
    if (elements.isEmpty())
        return {};
    const QStringList last = elementWords(elements.last());
    if (last.isEmpty())
        return {};
    const QString &sink = last.first();
    if (sink == QLatin1String("shmsink")) {
        const QString path = property(last, QStringLiteral("socket-path"));
        if (path.isEmpty())
            return {};
        // Shared memory carries bare buffers: the caps are said again.
        QString caps = QStringLiteral("video/x-raw,format=GRAY8,width=%1,height=%2,framerate=%3/%4")
                           .arg(m_format.size.width())
                           .arg(m_format.size.height())
                           .arg(m_format.rateNum)
                           .arg(m_format.rateDen);
        if (m_format.interlaced)
            caps += QStringLiteral(",interlace-mode=interleaved");
        return QStringLiteral("shmsrc socket-path=%1 is-live=true ! %2").arg(quoted(path), caps);
    }
    if (sink == QLatin1String("tcpserversink") && elements.size() >= 2 &&
        elementWords(elements[elements.size() - 2]).value(0) == QLatin1String("gdppay")) {
        // The GStreamer data protocol carries the caps with the buffers.
        const QString host = property(last, QStringLiteral("host"));
        const QString port = property(last, QStringLiteral("port"));
        return QStringLiteral("tcpclientsrc host=%1 port=%2 ! gdpdepay")
            .arg(quoted(host.isEmpty() ? QStringLiteral("localhost") : host),
                 port.isEmpty() ? QStringLiteral("4953") : port);
    }
    return {};
}

} // namespace lumaport::video
