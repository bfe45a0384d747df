/*
 * Opens the serial port on demand, writes to it and closes it again if the receiver is idle, with
 * failures returned as an Outcome. The open port sits in a mutex-guarded cell, and methods work on
 * their own shared reference to it, so emptying the cell does not destroy a port still in use. The
 * Untold methods only return the Outcome; open() and write() wrap them and also tell the operator.
 * A send runs open, purge, write and closeAfterUse in that order, because without an open port the
 * purge does nothing and the write fails.
 */
#include "SerialLink.h"

#include "CodeString.h"
#include "WireTime.h"
#include "base/OperatorTexts.h"

#include <stdexcept>
#include <utility>

namespace lumaport {

std::shared_ptr<SerialPort> PortHandleCell::get() const
{
    // The lock covers only the copying of the pointer; calls on the port itself run outside it.
    std::lock_guard lock(m_mutex);
    return m_port;
}

void PortHandleCell::set(std::shared_ptr<SerialPort> port)
{
    std::lock_guard lock(m_mutex);
    m_port = std::move(port);
}

std::shared_ptr<SerialPort> PortHandleCell::take()
{
    std::lock_guard lock(m_mutex);
    // Reading and emptying happen under one lock, so of two callers taking at once only one gets
    // the port.
    return std::exchange(m_port, nullptr);
}

SerialLink::SerialLink(PortHandleCell &handle, LinkSetup setup)
    : m_handle(handle), m_setup(std::move(setup))
{
    // Tests the member, since setup has been moved from by now. tell() uses the presenter without
    // a check of its own.
    if (!m_setup.messages)
        throw std::invalid_argument("a serial link needs a message presenter");
}

void SerialLink::tell(MessageKind kind, std::string_view text, std::string_view caption,
                      const std::string &reason)
{
    // The operator gets the fixed wording; the system's reason goes with it
    // for the presenter to give to whoever started the program.
    m_setup.messages->present(Message{.kind = kind,
                                      .caption = std::string(caption),
                                      .text = std::string(text),
                                      .reason = reason,
                                      .program = m_setup.program});
}

Outcome SerialLink::open()
{
    // deviceAway is asked only while no port is open. If it says the device is away, no open is
    // attempted; without that hook the open is simply tried.
    Outcome outcome = !m_handle.empty() || !m_setup.deviceAway || !m_setup.deviceAway()
                          ? openUntold()
                          : Outcome::failed(Outcome::Kind::PortAbsent,
                                            "open " + devicePath() +
                                                ": the device has gone; waiting for it to return");
    if (!outcome.ok())
        tell(MessageKind::Application, operatorText(outcome.kind), kProblemCaption, outcome.reason);
    return outcome;
}

Outcome SerialLink::openUntold()
{
    if (!m_handle.empty())
        return Outcome::done();
    auto result = SerialPort::open(m_setup.devicePath ? m_setup.devicePath() : std::string());
    if (result.port) {
        m_handle.set(std::move(result.port));
        return Outcome::done();
    }
    // Failures outside the two settings steps are reported as an absent port.
    Outcome::Kind kind = Outcome::Kind::PortAbsent;
    switch (result.failedStep) {
    case SerialPort::OpenStep::GetSettings:
        kind = Outcome::Kind::SettingsNotObtained;
        break;
    case SerialPort::OpenStep::SetSettings:
        kind = Outcome::Kind::SettingsNotSet;
        break;
    default:
        break;
    }
    return Outcome::failed(kind, result.detail);
}

bool SerialLink::hasWire() const
{
    // False with no port open as well as for a pseudo-terminal.
    const auto port = m_handle.get();
    return port && !port->isPseudoTerminal();
}

std::string SerialLink::devicePath() const
{
    // An open port's own path comes first, as the setup may name another device by now.
    if (auto port = m_handle.get())
        return port->path();
    return m_setup.devicePath ? m_setup.devicePath() : std::string();
}

void SerialLink::tellPlain(std::string_view text, const std::string &reason)
{
    tell(MessageKind::Plain, text, m_setup.title, reason);
}

void SerialLink::close()
{
    // The cell is emptied before the port closes, so a later get() finds nothing instead of a
    // closing port.
    if (auto port = m_handle.take())
        port->close();
}

bool SerialLink::receiverIdle() const
{
    // Without a probe the receiver counts as idle, so closeAfterUse() then closes the port.
    return !m_setup.receiverIdle || m_setup.receiverIdle();
}

void SerialLink::closeAfterUse()
{
    if (receiverIdle())
        close();
}

void SerialLink::purgeOutput()
{
    if (auto port = m_handle.get())
        port->purgeOutput();
}

void SerialLink::purgeInput()
{
    if (auto port = m_handle.get())
        port->purgeInput();
}

void SerialLink::abortPendingRead()
{
    if (auto port = m_handle.get())
        port->abortRead();
}

Outcome SerialLink::writeUntold(const std::uint8_t *data, std::size_t size)
{
    auto port = m_handle.get();
    if (!port)
        return Outcome::failed(Outcome::Kind::DeviceGone, "write: no port is open");
    // Stays Failed if whileWriting returns without running the write.
    SerialPort::WriteStatus status = SerialPort::WriteStatus::Failed;
    const auto write = [&] { status = port->write(data, size); };
    // Rounded up so the hook is not given less than the wire time: 1.04 ms becomes 2 ms.
    if (m_setup.whileWriting)
        m_setup.whileWriting(std::chrono::ceil<std::chrono::milliseconds>(wireTime(size)), write);
    else
        write();
    switch (status) {
    case SerialPort::WriteStatus::Written:
        if (m_setup.written)
            m_setup.written(data, size);
        return Outcome::done();
    case SerialPort::WriteStatus::Failed:
        return Outcome::failed(Outcome::Kind::WriteFailed, port->writeError());
    case SerialPort::WriteStatus::Interrupted:
        return Outcome::failed(Outcome::Kind::Interrupted, port->writeError());
    case SerialPort::WriteStatus::DeviceGone:
        break;
    }
    // The hook can turn a vanished device into Interrupted, which write() passes back without a
    // message.
    if (m_setup.deviceGoneUnderWrite && m_setup.deviceGoneUnderWrite(*port))
        return Outcome::failed(Outcome::Kind::Interrupted, port->writeError());
    return Outcome::failed(Outcome::Kind::DeviceGone, port->writeError());
}

Outcome SerialLink::write(const std::uint8_t *data, std::size_t size)
{
    Outcome outcome = writeUntold(data, size);
    if (!outcome.ok() && outcome.kind != Outcome::Kind::Interrupted)
        tellPlain(operatorText(outcome.kind), outcome.reason);
    return outcome;
}

Outcome SerialLink::sendBytes(std::string_view bytes)
{
    // open() has already told the operator, so a failure is only passed on.
    if (Outcome opened = open(); !opened.ok())
        return opened;
    purgeOutput();
    Outcome outcome = write(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    // Runs after a failed write too, so the port is not left open with the receiver idle.
    closeAfterUse();
    return outcome;
}

Outcome SerialLink::sendCodeString(std::string_view text)
{
    // Checked before the port opens: a refused string must not raise DTR or
    // change the device's settings.
    const EncodedCodeString encoded = encodeCodeString(text);
    if (encoded.tooLong) {
        const std::string why(operatorText(Outcome::Kind::Refused));
        tellPlain(why);
        return Outcome::failed(Outcome::Kind::Refused, why);
    }
    if (Outcome opened = open(); !opened.ok())
        return opened;
    purgeOutput();
    // The encoded bytes go out, not the text: "300,67" sends 2C 43.
    Outcome outcome = write(encoded.bytes.data(), encoded.bytes.size());
    closeAfterUse();
    return outcome;
}

} // namespace lumaport
