/*
 * Runs one serial port for a face: a reader that hands received bytes to the consumer, and writes
 * that share the same open port through m_link. Failures come back through callbacks, from the
 * reader to receiverLostDevice() or receiverFailed(), from a write to deviceGoneUnderWrite(), and
 * these decide who tells the operator, so that one loss gives one message. With reconnecting on, a
 * lost device sets m_away and starts a timer that tries to reopen it. m_away keeps Receiving()
 * true while no reader runs, so whatever ends the wait must clear it and stop the timer together.
 */
#include "BenchSession.h"

#include "base/OperatorTexts.h"
#include "chip/FontPicture.h"
#include "core/DeviceAwayText.h"

#include <QDateTime>

#include <stdexcept>

namespace lumaport {

namespace {

// Runs before any other member is built, so a missing presenter stops the construction instead of
// being dereferenced at the first message.
SessionSetup checked(SessionSetup setup)
{
    if (!setup.messages)
        throw std::invalid_argument("a bench session needs a message presenter");
    return setup;
}

} // namespace

// Members are built in the order the class declares them: m_setup must precede m_link, which
// copies from it. The receiverIdle callback uses m_receiver, built after the link, so the link may
// call it only once the session is complete.
BenchSession::BenchSession(SessionSetup setup)
    : m_setup(checked(std::move(setup))),
      m_link(m_handle,
             LinkSetup{.devicePath = [this] { return devicePath(); },
                       .messages = m_setup.messages,
                       .receiverIdle = [this] { return !Receiving(); },
                       .deviceAway = [this] { return m_away; },
                       .program = m_setup.program,
                       .title = m_setup.title,
                       .whileWriting = m_setup.whileWriting,
                       .deviceGoneUnderWrite =
                           [this](const SerialPort &port) { return deviceGoneUnderWrite(port); },
                       .written = m_setup.written}),
      m_receiver(std::make_unique<Receiver>(m_setup.receiver, [this](const ReaderFailure &failure) {
          if (failure.deviceGone)
              receiverLostDevice(failure.detail);
          else
              receiverFailed(failure.detail);
      }))
{
    m_lookForDevice.setInterval(kReconnectInterval);
    QObject::connect(&m_lookForDevice, &QTimer::timeout, [this] { lookForDevice(); });
}

BenchSession::~BenchSession()
{
    shutDown();
    // Ends a reader before the consumer it hands to goes away.
    m_receiver.reset();
}

Outcome BenchSession::startReceiving(ReceivedBytesConsumer &consumer)
{
    // A reader that failed, or that was stopped without waiting (shutDown),
    // may still be in its loop: let it finish, its last run handed over,
    // before the port reopens.
    m_receiver->finish();
    Outcome opened = OpenPort();
    if (!opened.ok())
        return opened;
    // Before the reader starts, so that input left from earlier is not handed over as new.
    m_link.purgeInput();
    // Set only once the port is open, so a failed start keeps the earlier consumer. Stopping does
    // not clear it: the consumer has to outlive the receiving and the callbacks that use it.
    m_consumer = &consumer;
    m_receiver->start(m_handle.get(), consumer);
    warnOfReplug();
    return opened;
}

void BenchSession::stopReceiving()
{
    // First, so that no timer tick reopens the port that is about to close. The reader is then
    // told to stop before the close wakes it, and finish() comes last: waiting earlier could hang
    // on a blocked read.
    endWaitForDevice();
    m_receiver->stop();
    ClosePort();
    m_receiver->finish();
}

void BenchSession::shutDown()
{
    endWaitForDevice();
    if (m_receiver)
        m_receiver->stop();
    ClosePort();
}

FontUploadResult BenchSession::uploadFont(const FontPicture &picture, int fontIndex,
                                          const std::function<void(int percent)> &progress,
                                          const FontUploadPause &pause,
                                          const std::function<bool()> &stopRequested,
                                          const LineTiming &timing)
{
    FontUploadResult result;
    result.outcome = OpenPort();
    if (!result.outcome.ok())
        return result;
    // Closes on every way out, an exception from a callback included. It is created after the open
    // succeeded, so a failed open has nothing to close.
    struct CloseAfterUse
    {
        SerialLink &link;
        ~CloseAfterUse() { link.closeAfterUse(); }
    } closeAfterUse{m_link};
    return sendFontBlocks(m_link, picture, fontIndex, progress, pause, stopRequested, timing);
}

void BenchSession::tellPlain(const std::string &text)
{
    messages().present(plainMessage(text, m_setup.title));
}

void BenchSession::tellError(const std::string &errorText)
{
    messages().present(errorMessage(errorText, m_setup.title));
}

void BenchSession::setReconnect(bool on)
{
    m_reconnect = on;
    if (!on && m_away) {
        // Clears m_away before the failure is told, so the consumer already finds Receiving()
        // false.
        endWaitForDevice();
        receiverFailed(m_goneDetail);
    }
    warnOfReplug();
}

void BenchSession::warnOfReplug()
{
    if (!m_reconnect || !m_receiver->receiving() || !m_consumer)
        return;
    const std::string device = m_link.devicePath();
    // insert() reports false for a device already in the set. The device is noted even if no
    // warning text results, so the by-id folder is searched once for each.
    if (!m_replugWarned.insert(device).second)
        return;
    if (const std::string text = replugWarningText(device, m_setup.byIdFolder); !text.empty())
        m_consumer->replugMayDiffer(text, QDateTime::currentMSecsSinceEpoch());
}

void BenchSession::endWaitForDevice()
{
    m_away = false;
    m_lookForDevice.stop();
}

void BenchSession::receiverLostDevice(const std::string &detail)
{
    if (!m_reconnect) {
        // Taken before receiverFailed() closes the port. The weak pointer remembers the port
        // without keeping it open.
        m_lossTold = m_handle.get();
        receiverFailed(detail);
        return;
    }
    ClosePort();
    // The state is complete before the consumer hears of it, so deviceAway() is already true
    // inside deviceGone().
    m_away = true;
    m_goneDetail = detail;
    m_goneFor.start();
    m_lookForDevice.start();
    if (m_consumer)
        m_consumer->deviceGone(QDateTime::currentMSecsSinceEpoch());
}

void BenchSession::lookForDevice()
{
    // A failed attempt tells nothing and leaves the timer running, so the next tick tries again.
    if (!m_away || !m_link.openUntold().ok())
        return;
    endWaitForDevice();
    m_receiver->start(m_handle.get(), *m_consumer);
    if (m_consumer)
        m_consumer->deviceBack(QDateTime::currentMSecsSinceEpoch(), m_goneFor.elapsed());
}

bool BenchSession::deviceGoneUnderWrite(const SerialPort &port)
{
    // lock() yields nothing once the old port is destroyed, so a newer port at the same address is
    // not mistaken for it.
    if (const auto told = m_lossTold.lock(); told && told.get() == &port)
        return true;
    // The reader finds the same device gone and would tell it again: it is
    // stopped first, so its failure tells nothing. With reconnecting on, the
    // reader's loss is no failure and waits for the device instead.
    if (!m_receiver->receiving() || m_reconnect)
        return false;
    m_receiver->stop();
    ClosePort();
    if (m_consumer)
        m_consumer->receivingFailed();
    // False although receiving has just ended: the write's own failure is still to be told, and it
    // is the only message.
    return false;
}

// The consumer is told before the message is presented, because a message box blocks until
// dismissed and the face would show receiving meanwhile.
void BenchSession::receiverFailed(const std::string &detail)
{
    // The port failed under the reader (adapter unplugged, line hung up): back
    // to idle as after Stop, then say so once.
    ClosePort();
    if (m_consumer)
        m_consumer->receivingFailed();
    messages().present(
        applicationMessage(std::string(operatorText(Outcome::Kind::ReadFailed)) + "\n" + detail,
                           std::string(kProblemCaption)));
}

} // namespace lumaport
