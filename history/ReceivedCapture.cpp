/*
 * Copies received bytes from the history to disk in two ways. saveReceived() writes what is held
 * in one go through a temporary file, while ReceivedCapture follows the bytesReceived signal:
 * take() writes each new range and starts a timer whose flush() pushes out the buffer. A write or
 * flush error ends in fail(), which closes the file and reports it.
 */
#include "ReceivedCapture.h"

#include "history/ReceivedHistory.h"

#include <QFileInfo>
#include <QSaveFile>

namespace lumaport {

bool saveReceived(const ReceivedHistory &history, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    bool written = true;
    // The span walk cannot be stopped early, so after a failed write the flag makes the remaining
    // spans skip theirs.
    history.receivedBytes().forEachSpan(
        history.receivedBegin(), history.receivedEnd(),
        [&](const char *data, qint64 n) { written = written && file.write(data, n) == n; });
    // After a failed write commit() is not tried, so an existing file at path keeps its content.
    if (!written || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

ReceivedCapture::ReceivedCapture(ReceivedHistory &history, QObject *parent)
    : QObject(parent), m_history(history)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMilliseconds);
    connect(&m_flushTimer, &QTimer::timeout, this, &ReceivedCapture::flush);
    connect(&m_history, &ReceivedHistory::bytesReceived, this, &ReceivedCapture::take);
}

ReceivedCapture::~ReceivedCapture()
{
    stop();
}

bool ReceivedCapture::start(const QString &path, QString *error)
{
    // Closes a running capture even if the new path then fails to open; listeners get false before
    // a later true.
    stop();
    m_file.setFileName(path);
    // A device or a FIFO has no end to append at, and QFile's seek to it
    // would complain on stderr; opening one for writing truncates nothing.
    const QFileInfo info(path);
    const bool appendable = !info.exists() || info.isFile();
    if (!m_file.open(appendable ? QIODevice::WriteOnly | QIODevice::Append
                                : QIODevice::WriteOnly)) {
        *error = m_file.errorString();
        return false;
    }
    emit activeChanged(true);
    return true;
}

void ReceivedCapture::stop()
{
    if (!m_file.isOpen())
        return;
    m_flushTimer.stop();
    m_file.flush();
    m_file.close();
    emit activeChanged(false);
}

void ReceivedCapture::take(qint64 from, qint64 size)
{
    if (!m_file.isOpen())
        return;
    bool written = true;
    m_history.receivedBytes().forEachSpan(from, from + size, [&](const char *data, qint64 n) {
        written = written && m_file.write(data, n) == n;
    });
    if (!written) {
        fail();
        return;
    }
    // A running timer is left alone: restarting it for each arrival would put the flush off for as
    // long as data keeps coming.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ReceivedCapture::flush()
{
    if (m_file.isOpen() && !m_file.flush())
        fail();
}

void ReceivedCapture::fail()
{
    // Name and reason are copied first because close() clears the error. The signals come last,
    // when isActive() is already false, so a slot may start a new capture.
    const QString name = m_file.fileName();
    const QString reason = m_file.errorString();
    m_flushTimer.stop();
    m_file.close();
    emit activeChanged(false);
    emit failed(name, reason);
}

} // namespace lumaport
