#include "ReceivedData.h"

#include "base/Messages.h"
#include "base/OperatorTexts.h"
#include "history/PaneBytes.h"

namespace lumaport {

ReceivedData::ReceivedData(MessagePresenter &messages) : m_messages(messages)
{
    // A capture fails inside an append, while the history hands out a view of
    // its bytes: the box (and the events its loop runs, more appends among
    // them) waits until that append has returned. The capture has stopped by
    // then, so it fails once and is told once.
    QObject::connect(
        &m_capture, &ReceivedCapture::failed, &m_capture,
        [this](const QString &file, const QString &reason) {
            tellOperator(QStringLiteral("Capture to %1 stopped: %2").arg(file, reason));
        },
        Qt::QueuedConnection);
    // "Received data:" and an empty line, each closed by a line break: the
    // first bytes build up the second line.
    m_history.setText(paneBytes(u"Received data:\n\n"));
}

void ReceivedData::appendReceived(QByteArrayView bytes, qint64 msecsSinceEpoch)
{
    m_history.appendReceived(bytes, msecsSinceEpoch);
}

bool ReceivedData::saveReceivedAs(const QString &path)
{
    QString error;
    if (saveReceived(m_history, path, &error))
        return true;
    tellOperator(QStringLiteral("Could not save the received data to %1: %2").arg(path, error));
    return false;
}

bool ReceivedData::startCapture(const QString &path)
{
    QString error;
    if (m_capture.start(path, &error))
        return true;
    tellOperator(QStringLiteral("Could not capture to %1: %2").arg(path, error));
    return false;
}

void ReceivedData::stopCapture()
{
    m_capture.stop();
}

void ReceivedData::tellOperator(const QString &text)
{
    // The file's name and the system's reason as they are: UTF-8, which the
    // presenters show as such.
    m_messages.present(applicationMessage(text.toStdString(), std::string(kProblemCaption)));
}

} // namespace lumaport
