// One bench session: everything Lumaport holds while it talks to a chip. The
// window, lumaport-cli and the font editor each own one; they are three faces
// over it and differ only in how they show things.
//
// A session owns
//   - the port: PortName (which port), the open port and the devices behind
//     COM1 and COM2, fixed when the session is made;
//   - the link that opens, purges, writes and closes after use;
//   - the receiving state and the reader (Start, Stop), whose runs of bytes
//     go straight to the face's consumer (ReceivedBytesConsumer): the
//     received-data pane or stdout;
//   - the sending actions: free text, code strings, font uploads.
// The open port, the link and the reader stay inside: a face works through
// the operations below.
//
// Every operation returns its Outcome; the operator has been told through the
// face's presenter by then, the system's reason included. Everything here
// belongs to the face's thread (the UI thread); only the session's own reader
// runs on another.
#pragma once

#include "base/Messages.h"
#include "base/Outcome.h"
#include "chip/FontUpload.h"
#include "receiver/Receiver.h"
#include "serial/PortDevices.h"
#include "serial/SerialLink.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace lumaport {

class FontPicture;
namespace test {
struct SessionProbe;
}

struct SessionSetup
{
    // Where the operator's messages go; required, kept by the caller.
    MessagePresenter *messages = nullptr;
    // The devices behind COM1 and COM2.
    PortDevices devices = PortDevices::fromEnvironment();
    // Names the program on the stderr lines that give a failure's reason.
    std::string program = "lumaport";
    // Captions the plain messages and the error display.
    std::string title = "Lumaport";
    // Where the stable names of USB adapters are (/dev/serial/by-id), for the
    // reconnect's word about a device named otherwise.
    std::string byIdFolder = kByIdFolder;
    // How the face's thread spends a write (LinkSetup::whileWriting): empty,
    // it waits in it (lumaport-cli, whose signals end the wait).
    std::function<void(std::chrono::milliseconds onTheLine, const std::function<void()> &write)>
        whileWriting = {};
    // The receiver's clock and a watch on its readers: tests give their own.
    ReceiverSetup receiver = {};
    // Told every write's bytes once they have left whole, commands, text and
    // font blocks alike (LinkSetup::written): what the board was sent.
    std::function<void(const std::uint8_t *data, std::size_t size)> written = {};
};

class BenchSession final
{
public:
    explicit BenchSession(SessionSetup setup);
    // Ends receiving and closes the port.
    ~BenchSession();
    BenchSession(const BenchSession &) = delete;
    BenchSession &operator=(const BenchSession &) = delete;

    // --- the port ---------------------------------------------------------
    // "COM1" (the default), "COM2" or a device path. An open port keeps its
    // device until it closes. PortName, OpenPort and SendCodeString keep
    // their old capitalised names, as the window's engineers know them.
    const std::string &PortName() const { return m_portName; }
    void setPortName(std::string name) { m_portName = std::move(name); }
    // The device PortName stands for now.
    std::string devicePath() const { return m_setup.devices.pathFor(m_portName); }
    // Opens PortName unless a port is open already (then it does nothing,
    // even if PortName changed). On failure one "Problem" message is shown.
    Outcome OpenPort() { return m_link.open(); }
    // Closes the open port; wakes a reader blocked on it.
    void ClosePort() { m_link.close(); }
    // A port is open and configured.
    bool portOpen() const { return m_link.isOpen(); }

    // --- receiving --------------------------------------------------------
    // True from a successful Start until Stop or a failure of the port (with
    // reconnecting on, a device that went away is no failure: see below).
    bool Receiving() const { return m_receiver->receiving() || m_away; }
    // Start: finishes an earlier reader, opens the port, discards unread
    // input and starts a reader that hands its runs to consumer. On failure
    // nothing changes (the port's message was shown).
    Outcome startReceiving(ReceivedBytesConsumer &consumer);
    // Stop: the reader's flag cleared, its read aborted, the port closed.
    // Returns once the reader has ended, the run it left handed to the
    // consumer first; from inside the consumer's takeReceivedBytes() too.
    void stopReceiving();

    // --- reconnecting -----------------------------------------------------
    // Off (the default): a device that goes away while receiving ends
    // receiving with one message, as any failure of the port does. On: such a
    // device (unplugged, the line hung up; not a port that fails where it
    // is) leaves the session receiving: the port closes, the consumer hears
    // deviceGone(), and every kReconnectInterval the session tries, quietly,
    // to open the same device again: PortName's device, asked anew each time,
    // so that a /dev/serial/by-id link is followed to wherever it now points.
    // Once it opens, with the usual settings and nothing discarded (the purge
    // belongs to Start), a new reader starts and the consumer hears
    // deviceBack(). Stop ends the wait; sending meanwhile fails as with an
    // absent port and changes nothing. Turning it off while away ends
    // receiving as a failure would have. Receiving with it on from a device
    // that is not named by a link (/dev/ttyUSB0, not a /dev/serial/by-id
    // name) makes the consumer hear replugMayDiffer(), once for each device.
    void setReconnect(bool on);
    bool reconnect() const { return m_reconnect; }
    // Receiving, and waiting for the device to come back.
    bool deviceAway() const { return m_away; }
    static constexpr std::chrono::milliseconds kReconnectInterval{100};

    // --- sending ----------------------------------------------------------
    // Each opens the port on demand, discards untransmitted output, writes,
    // and closes after use unless receiving. A write that finds the device
    // gone while receiving (reconnecting off) ends receiving there, as the
    // reader's failure would, and only the write's failure is told: one
    // unplug, one message.
    Outcome sendBytes(std::string_view bytes) { return m_link.sendBytes(bytes); }
    Outcome SendCodeString(std::string_view text) { return m_link.sendCodeString(text); }
    // Uploads picture (checked with fontPictureSizeComplaint()) as font
    // fontIndex; see sendFontBlocks() for the protocol and its failures.
    FontUploadResult uploadFont(const FontPicture &picture, int fontIndex,
                                const std::function<void(int percent)> &progress,
                                const FontUploadPause &pause = sleepFor,
                                const std::function<bool()> &stopRequested = {},
                                const LineTiming &timing = {});

    // The end of the run (the window closing, a signal): the port is closed at
    // once and the reader ends, without leaving the Receiving state.
    void shutDown();

    // The operator's messages, captioned as this program captions them.
    MessagePresenter &messages() { return *m_setup.messages; }
    const SessionSetup &setup() const { return m_setup; }
    void tellPlain(const std::string &text);
    void tellError(const std::string &errorText);

private:
    // The tests' view of what the faces never see: the open port.
    friend struct test::SessionProbe;

    // The port failed under the running reader: idle, and one message.
    void receiverFailed(const std::string &detail);
    // The device went away under it: as a failure, or with reconnecting on,
    // the wait for it to come back.
    void receiverLostDevice(const std::string &detail);
    // One quiet attempt to open the device that went away.
    void lookForDevice();
    // A write on port found the device gone, before its failure is told;
    // true when the reader's failure told it already.
    bool deviceGoneUnderWrite(const SerialPort &port);
    // Receiving with reconnecting on: the word about a device a replug may
    // not bring back, unless said for it before.
    void warnOfReplug();
    void endWaitForDevice();

    SessionSetup m_setup;
    std::string m_portName = "COM1";
    PortHandleCell m_handle;
    SerialLink m_link;
    ReceivedBytesConsumer *m_consumer = nullptr;
    std::unique_ptr<Receiver> m_receiver;
    bool m_reconnect = false;
    bool m_away = false;
    std::string m_goneDetail; // why the device was taken for gone
    // The port whose loss the reader's failure told, for a write that finds
    // the same loss afterwards (the window turns its loop while one waits).
    std::weak_ptr<SerialPort> m_lossTold;
    QTimer m_lookForDevice;
    QElapsedTimer m_goneFor;
    std::set<std::string> m_replugWarned; // the devices warned of
};

} // namespace lumaport
