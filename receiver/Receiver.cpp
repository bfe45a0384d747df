#include "Receiver.h"

#include "serial/SerialPort.h"

#include <QDateTime>

#include <exception>
#include <utility>

namespace lumaport {

namespace {

std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

Receiver::Receiver(ReceiverSetup setup, std::function<void(const ReaderFailure &)> failed)
    : m_setup(std::move(setup)), m_failed(std::move(failed))
{
    if (!m_setup.clock)
        m_setup.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

Receiver::~Receiver()
{
    if (m_reader) {
        m_reader->stop();
        m_reader->wait();
    }
}

void Receiver::start(std::shared_ptr<SerialPort> port, ReceivedBytesConsumer &consumer)
{
    finish();
    m_receiving = true;
    m_consumer = &consumer;
    const std::uint64_t generation = ++m_generation;
    m_reader = std::make_unique<mythread>(
        std::move(port), m_slot,
        ReaderSetup{.clock = m_setup.clock,
                    .failed =
                        [this, generation](ReaderFailure failure) {
                            {
                                std::lock_guard lock(m_failuresMutex);
                                m_failures.emplace_back(generation, std::move(failure));
                            }
                            QMetaObject::invokeMethod(this, &Receiver::deliverFailures,
                                                      Qt::QueuedConnection);
                        },
                    .watch = m_setup.watch});
}

void Receiver::stop()
{
    m_receiving = false;
    if (m_reader)
        m_reader->stop();
}

void Receiver::finish()
{
    if (!m_reader)
        return;
    // A reader still running would never end by itself.
    m_receiving = false;
    m_reader->stop();
    m_reader->wait();
    m_reader.reset();
    deliver();
}

void Receiver::deliver()
{
    std::optional<ReceivedRun> run = m_slot.take();
    if (!run || !m_consumer)
        return;
    if (m_setup.watch)
        m_setup.watch->runTaken();
    const std::uint64_t generation = m_generation;
    try {
        m_consumer->takeReceivedBytes(std::move(*run));
    } catch (...) {
        // Qt's event loop carries no exceptions: what the consumer threw
        // ends the reader of this run as a failure of its port would.
        const std::string detail = "reader: " + describe(std::current_exception());
        if (m_reader && generation == m_generation && m_receiving)
            m_reader->stop();
        failed(generation, ReaderFailure{detail});
    }
}

void Receiver::deliverFailures()
{
    std::vector<std::pair<std::uint64_t, ReaderFailure>> failures;
    {
        std::lock_guard lock(m_failuresMutex);
        failures.swap(m_failures);
    }
    for (const auto &[generation, failure] : failures)
        failed(generation, failure);
}

void Receiver::failed(std::uint64_t generation, const ReaderFailure &failure)
{
    // Only the running reader's own failure counts: one of an earlier reader
    // was overtaken by Stop and Start, and one after Stop tells nothing.
    if (!m_reader || generation != m_generation || !m_receiving)
        return;
    m_receiving = false;
    m_failed(failure);
}

} // namespace lumaport
