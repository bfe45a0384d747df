// Writing what was received to files: "Save received data as..." (what the
// history holds, once) and a capture (every byte as it arrives, until
// stopped). Both write the bytes exactly as they came, whatever the pane shows
// or the operator typed.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

namespace lumaport {

class ReceivedHistory;

// Writes every received byte the history holds to path, replacing the file
// only once all of it is written. False, with the system's reason in *error,
// when the file cannot be written.
bool saveReceived(const ReceivedHistory &history, const QString &path, QString *error);

// Appends every byte the history receives to a file, as it arrives. Writes are
// buffered and flushed at least once a second, so a crash of the program loses
// at most the last second.
class ReceivedCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFlushMilliseconds = 500;

    explicit ReceivedCapture(ReceivedHistory &history, QObject *parent = nullptr);
    ~ReceivedCapture() override;

    // Opens path for appending (creating it) and captures from now on; a
    // capture already running is stopped first. False, with the system's
    // reason in *error, when the file cannot be opened.
    bool start(const QString &path, QString *error);
    // Flushes and closes the file.
    void stop();
    bool isActive() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

signals:
    // A write failed; the capture has stopped. reason is the system's.
    void failed(const QString &fileName, const QString &reason);
    void activeChanged(bool active);

private:
    void take(qint64 from, qint64 size);
    void flush();
    void fail();

    ReceivedHistory &m_history;
    QFile m_file;
    QTimer m_flushTimer;
};

} // namespace lumaport
