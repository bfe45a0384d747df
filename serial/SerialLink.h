// The sending side of the serial line, as every caller of it runs it: open the
// port on demand, discard untransmitted output, write, tell the operator what
// failed, and close the port after use unless a receiver keeps it open.
//
// The window and lumaport-cli are two callers of this one implementation. Each
// gives its link what the link cannot know by itself: the handle cell it keeps
// the open port in, the device to open, where its messages go, and whether a
// receiver is running. A link is used from one thread; only the handle cell is
// shared with a reader thread.
#pragma once

#include "SerialPort.h"
#include "base/Messages.h"
#include "base/Outcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumaport {

// Holds the open, configured port, or nothing. A reader thread takes a
// reference with get() before each read, which keeps the object (not the
// descriptor) alive: a closed SerialPort refuses all I/O.
class PortHandleCell
{
public:
    std::shared_ptr<SerialPort> get() const;
    bool empty() const { return get() == nullptr; }
    void set(std::shared_ptr<SerialPort> port);
    std::shared_ptr<SerialPort> take();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<SerialPort> m_port;
};

struct LinkSetup
{
    // The device to open, asked at each open.
    std::function<std::string()> devicePath = {};
    // Where the operator's messages go; required.
    MessagePresenter *messages = nullptr;
    // True while no receiver keeps the port open; empty: always idle.
    std::function<bool()> receiverIdle = {};
    // True while a receiver waits for its device to come back: the port then
    // opens only for that receiver (openUntold()), never for a send. Empty:
    // never.
    std::function<bool()> deviceAway = {};
    // Names the program on the line that gives the system's reason for a
    // failure (Message::program).
    std::string program = "lumaport";
    // Captions the plain messages ("Data not send").
    std::string title = "Lumaport";
    // How the caller's thread spends a write: runs write, which may wait
    // for seconds on a device that stops reading, and returns once it has
    // returned. onTheLine is what the bytes need at the line's rate. Empty:
    // the write runs on the caller's thread, which a stop signal still
    // frees (SerialPort::interruptWrites()). The window runs it on a worker
    // and keeps repainting meanwhile.
    std::function<void(std::chrono::milliseconds onTheLine, const std::function<void()> &write)>
        whileWriting = {};
    // Called when a write on port finds the device gone, before the operator
    // is told of it: a running receiver, which will find the same, can end
    // quietly, so that one unplug is told once. True: the loss of this very
    // port was told already (the receiver found it first), and the write
    // ends Interrupted, telling nothing. Empty: never told.
    std::function<bool(const SerialPort &port)> deviceGoneUnderWrite = {};
    // Told the bytes of every write that left whole, once it has returned:
    // what the other end was sent, for a model of it (the bench's expected
    // screen). It sees the wire and changes nothing on it. Empty: none.
    std::function<void(const std::uint8_t *data, std::size_t size)> written = {};
};

class SerialLink
{
public:
    SerialLink(PortHandleCell &handle, LinkSetup setup);

    // Opens and configures the device unless a port is open already (then it
    // does nothing, whatever the device now is). On failure shows one
    // "Problem" message, the operator's text for the step that failed
    // (PortAbsent, SettingsNotObtained or SettingsNotSet in OperatorTexts.h)
    // with the system's reason, and leaves the cell empty. Returns Done when
    // a port is open, else which step failed and the system's reason. While
    // the device is away (LinkSetup::deviceAway) it fails as an absent port.
    Outcome open();
    // The same open without telling anyone, and whether or not the device is
    // away: the receiver's quiet attempts to get its device back.
    Outcome openUntold();
    bool isOpen() const { return !m_handle.empty(); }

    // Closes the port and empties the cell. Wakes a reader blocked on it first.
    void close();
    // The close-after-use rule: closes the port if the receiver is idle.
    void closeAfterUse();
    bool receiverIdle() const;

    // The purges, on the open port; they do nothing when no port is open.
    void purgeOutput();      // discard untransmitted output
    void purgeInput();       // discard unread input
    void abortPendingRead(); // wake a blocked reader

    // One write of size bytes to the open port, spent as
    // LinkSetup::whileWriting says. On failure (or with no port open) shows
    // "Data not send" with the system's reason; a write that was interrupted
    // (Outcome::Kind::Interrupted) tells nothing.
    Outcome write(const std::uint8_t *data, std::size_t size);
    // The same without telling anyone: the caller tells the failure its way.
    Outcome writeUntold(const std::uint8_t *data, std::size_t size);

    // Open, discard untransmitted output, write bytes in one write, close
    // after use: the free-text send.
    Outcome sendBytes(std::string_view bytes);
    // The same for a code string, encoded first. A code string that would give
    // more than kCodeStringCapacity bytes is refused and told once, before
    // the port is opened: nothing is sent and the port is left alone.
    Outcome sendCodeString(std::string_view text);

    // The device a failure names: the open port's, else the one to open.
    std::string devicePath() const;
    PortHandleCell &handle() { return m_handle; }
    // Whether the open port has a wire behind it (see WireTime.h): false for
    // a pseudo-terminal, and with no port open.
    bool hasWire() const;
    MessagePresenter &messages() { return *m_setup.messages; }
    const LinkSetup &setup() const { return m_setup; }
    // Tells the operator a plain message (captioned with the title), with the
    // system's reason, if any, for the presenter to give after it.
    void tellPlain(std::string_view text, const std::string &reason = {});

private:
    void tell(MessageKind kind, std::string_view text, std::string_view caption,
              const std::string &reason);

    PortHandleCell &m_handle;
    LinkSetup m_setup;
};

} // namespace lumaport
