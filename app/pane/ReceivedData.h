// What the window keeps of the received data, beside its session: the history
// the pane shows (what was received and the pane's text), and the capture of
// every received byte to a file. No widgets: it is there whether or not a view
// shows it, so a capture started from the command line needs no pane.
//
// A file that cannot be written is told to the operator through the presenter
// the owner gives ("Problem"), in the system's words and with the file's name
// as it was given.
#pragma once

#include "history/ReceivedCapture.h"
#include "history/ReceivedHistory.h"

#include <QByteArrayView>
#include <QString>

namespace lumaport {

class MessagePresenter;

class ReceivedData
{
public:
    // The history starts with the lines "Received data:" and "". messages
    // must outlive this.
    explicit ReceivedData(MessagePresenter &messages);
    ReceivedData(const ReceivedData &) = delete;
    ReceivedData &operator=(const ReceivedData &) = delete;

    ReceivedHistory &history() { return m_history; }
    const ReceivedHistory &history() const { return m_history; }

    // Received bytes, which arrived at msecsSinceEpoch, go into the history
    // (and the capture file).
    void appendReceived(QByteArrayView bytes, qint64 msecsSinceEpoch);

    // "Save received data as...": writes every received byte held to path;
    // false when it could not, told to the operator.
    bool saveReceivedAs(const QString &path);
    // Captures to path (appending to it) from now on; false when the file
    // cannot be opened, told to the operator. A capture that fails later
    // stops at once and is told as well, from the event loop once the append
    // it failed in has returned.
    bool startCapture(const QString &path);
    void stopCapture();
    bool isCapturing() const { return m_capture.isActive(); }
    const ReceivedCapture &capture() const { return m_capture; }

private:
    void tellOperator(const QString &text);

    MessagePresenter &m_messages;
    ReceivedHistory m_history;
    ReceivedCapture m_capture{m_history};
};

} // namespace lumaport
