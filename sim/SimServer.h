// lumaport-sim at work: it sets up the line, the log and the screen and says
// where they are, then decodes what arrives until a stop signal or until the
// line goes away. Each event is logged; a command the simulator answers gets
// its reply, a rebuilt font is saved beside the log, and the screen model
// shows the result.
#pragma once

#include "PlugSignal.h"
#include "PortReader.h"
#include "ScreenShow.h"
#include "SimOptions.h"
#include "SimOutput.h"
#include "SimPort.h"
#include "VideoOut.h"
#include "screen/ChipDecoder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QCoreApplication;

namespace lumaport {
class StopSignals;
}

namespace lumaport::sim {

class SimServer
{
public:
    explicit SimServer(SimSettings settings);
    ~SimServer();

    // Opens the line, the log directory and the log, shows the first
    // screen, writes the path file and prints the first lines. Returns 0, or
    // 1 after saying why on stderr.
    int start();

    // Runs the event loop (shared with a screen window) until a stop signal
    // (0) or the line goes away (1), then reports what was still open and
    // removes the path file.
    int serve(QCoreApplication &app, StopSignals &stopSignals);

private:
    void sayWhereItIs();
    void handle(const std::vector<SimEvent> &events);
    // Answers command, at once or --reply-delay later.
    void reply(const CommandEvent &command);
    // Writes an answer on the line and logs it.
    void send(const QByteArray &reply);
    void saveFont(const SimEvent &event, const FontEvent &font);
    void showScreen();
    void awaitQuiet();
    // Decodes what the reader has taken from the line since the last time.
    void takeArrivals();
    // With the reader stopped: decodes what the line still holds, unread.
    void takeWhatWaits();
    void startReading();

    // Unplugging: the pseudo-terminal closes and the stable name goes, as an
    // adapter's /dev/serial/by-id link does; plugging in makes a new one
    // behind the same name.
    void togglePlug();
    void unplug();
    void plugIn();
    // Points the stable name at the current pseudo-terminal, atomically.
    void pointLink();
    // True when the path file may be written: nothing stands there, or an
    // empty file, or a path file the simulator wrote.
    bool mayWritePathFile() const;
    bool writePathFile();
    // Removes the path file and the link at the end, when they are still the
    // ones the simulator made.
    void removePathFile();
    void removeLink();
    void sendNumberedLine();
    // With --serial: which board is plugged in and what it answers.
    void sayBoard();

    SimSettings m_settings;
    SimOutput m_out;
    std::unique_ptr<SimPort> m_port;
    std::unique_ptr<ScreenShow> m_screen;
    std::unique_ptr<PortReader> m_reader;
    ChipDecoder m_decoder;
    QTimer m_quietTimer;
    QString m_path; // the line's
    QString m_base; // the log's and the font pictures' path, without the ending
    QString m_logPath;
    QString m_link;            // the stable name; empty when serving --device
    QByteArray m_pathFileText; // as last written; empty while none was
    std::unique_ptr<PlugSignal> m_plug;
    QTimer m_flapTimer;
    QTimer m_numberedTimer;
    QObject m_lateReplies; // the timers of answers still to send, gone with the server
    bool m_plugged = true;
    int m_numbered = 0; // numbered lines sent
    qint64 m_board = 0; // the board plugged in, one more at each plug-in: its serial number's
    bool m_screenFailing = false;
    int m_fontImages = 0;
    int m_exitCode = 0;
    // What the video's thread tells reaches the event loop through this;
    // declared before the video, so that it outlives the thread.
    QObject m_videoTold;
    std::unique_ptr<VideoOut> m_video;
};

} // namespace lumaport::sim
