// What a face (the window, lumaport-cli) does with what the chip sends: the
// one interface between receiving and the faces. Every call comes on the
// face's own thread (the window's UI thread, lumaport-cli's main thread).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

namespace lumaport {

// One run of received bytes: what one read took, in order, now owned by
// whoever holds it, and when its first byte came (milliseconds since the
// epoch), however much later a face takes it.
struct ReceivedRun
{
    QByteArray bytes;
    std::int64_t msecsSinceEpoch = 0;
};

class ReceivedBytesConsumer
{
public:
    virtual ~ReceivedBytesConsumer() = default;
    // The next run, in order. The reader reads on meanwhile: the run is the
    // face's to keep, and the face may stop receiving from in here (the
    // run the reader read meanwhile, if any, then comes in a call nested in
    // that Stop).
    virtual void takeReceivedBytes(ReceivedRun run) = 0;
    // Receiving stopped because the port failed: the session is idle and the
    // port closed; the operator is told right after this returns.
    virtual void receivingFailed() {}
    // With reconnecting on (BenchSession::setReconnect()): the device went
    // away at msecsSinceEpoch; the session still receives and waits for it.
    virtual void deviceGone(std::int64_t msecsSinceEpoch) { (void)msecsSinceEpoch; }
    // The device is back and read again from msecsSinceEpoch on, after
    // goneForMsecs away; nothing it sends from now on is discarded.
    virtual void deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs)
    {
        (void)msecsSinceEpoch;
        (void)goneForMsecs;
    }
    // Receiving with reconnecting on from a device named by the system's own
    // name, which a replug may give to another device: text is to be said,
    // once for each device.
    virtual void replugMayDiffer(const std::string &text, std::int64_t msecsSinceEpoch)
    {
        (void)text;
        (void)msecsSinceEpoch;
    }
};

} // namespace lumaport
