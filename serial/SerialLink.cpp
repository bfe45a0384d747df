#include "SerialLink.h"

#include "CodeString.h"

#include <cstdio>
#include <utility>

namespace lumaport {

std::shared_ptr<SerialPort> PortHandleCell::get() const
{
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
    return std::exchange(m_port, nullptr);
}

SerialLink::SerialLink(PortHandleCell &handle, LinkSetup setup)
    : m_handle(handle), m_setup(std::move(setup))
{
    if (!m_setup.messages)
        m_setup.messages = &processPresenter();
}

void SerialLink::tell(MessageKind kind, const std::string &text, const std::string &caption)
{
    m_setup.messages->present(Message{kind, caption, text});
}

void SerialLink::logReason(const std::string &reason)
{
    // The operator gets the fixed wording; the system's reason follows it on
    // stderr, for whoever started the program from a terminal.
    std::fprintf(stderr, "%s: %s\n", m_setup.program.c_str(), reason.c_str());
}

bool SerialLink::open()
{
    if (!m_handle.empty())
        return true;
    auto result = SerialPort::open(m_setup.devicePath ? m_setup.devicePath() : std::string());
    if (result.port) {
        m_handle.set(std::move(result.port));
        return true;
    }
    switch (result.failedStep) {
    case SerialPort::OpenStep::GetSettings:
        tell(MessageKind::Application, "COM parameters not obtained.", "Problem");
        break;
    case SerialPort::OpenStep::SetSettings:
        tell(MessageKind::Application, "COM parameters not set.", "Problem");
        break;
    default:
        tell(MessageKind::Application, "COM port is busy or absent.\n\rTry other port.", "Problem");
        break;
    }
    logReason(result.detail);
    return false;
}

void SerialLink::close()
{
    if (auto port = m_handle.take())
        port->close();
}

bool SerialLink::receiverIdle() const
{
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

SerialPort::WriteStatus SerialLink::write(const std::uint8_t *data, std::size_t size)
{
    auto port = m_handle.get();
    const auto status = port ? port->write(data, size) : SerialPort::WriteStatus::DeviceGone;
    if (status == SerialPort::WriteStatus::Written)
        return status;
    tell(MessageKind::Plain, "Data not send", applicationTitle());
    logReason(port ? port->error() : "write: no port is open");
    return status;
}

SendOutcome SerialLink::sendBytes(std::string_view bytes)
{
    if (!open())
        return SendOutcome::PortFailed;
    purgeOutput();
    const auto status = write(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    closeAfterUse();
    return status == SerialPort::WriteStatus::Written ? SendOutcome::Sent
                                                      : SendOutcome::WriteFailed;
}

SendOutcome SerialLink::sendCodeString(std::string_view text)
{
    if (!open())
        return SendOutcome::PortFailed;
    const EncodedCodeString encoded = encodeCodeString(text);
    SendOutcome outcome = SendOutcome::Sent;
    if (encoded.tooLong) {
        tell(MessageKind::Plain,
             "Code string too long: it gives more than " + std::to_string(kCodeStringCapacity) +
                 " bytes, the most that one command can send. Nothing was sent.",
             applicationTitle());
        outcome = SendOutcome::Refused;
    } else {
        purgeOutput();
        if (write(encoded.bytes.data(), encoded.bytes.size()) != SerialPort::WriteStatus::Written)
            outcome = SendOutcome::WriteFailed;
    }
    closeAfterUse();
    return outcome;
}

} // namespace lumaport
