// The reader thread: reads the open port one byte at a time while Receiving is
// set and hands each byte to the UI thread, waiting until it was appended.
#pragma once

#include <QThread>

namespace lumaport {

class Receiver;

class mythread : public QThread
{
    Q_OBJECT
public:
    explicit mythread(Receiver *owner) : m_owner(owner) {}

protected:
    void run() override;

private:
    Receiver *m_owner;
};

} // namespace lumaport
