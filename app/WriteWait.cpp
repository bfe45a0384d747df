/*
 * Runs a blocking write on a worker thread while the calling UI thread waits in two stages. run()
 * first sleeps on a condition variable for a short time; if the write is still going, it turns the
 * event loop with eventFilter() installed on the application. The worker reports through a record
 * on run()'s stack, so it is joined before run() returns or throws.
 */
#include "WriteWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace lumaport {

WriteWait::WriteWait(QWidget &window, QWidget &stillTakesInput)
    : QObject(&window), m_window(window), m_stillTakesInput(stillTakesInput)
{
}

void WriteWait::run(std::chrono::milliseconds onTheLine, const std::function<void()> &write)
{
    struct Ending
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::exception_ptr error;
    } ending;
    // The UI thread's own dispatcher: the worker wakes it when it is done.
    QAbstractEventDispatcher *const dispatcher = QAbstractEventDispatcher::instance();
    std::thread worker([&] {
        try {
            write();
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over to the caller.
            ending.error = std::current_exception();
        }
        {
            std::lock_guard lock(ending.mutex);
            // Set before the wake-up, so that the loop finds the write ended when it is woken.
            ending.done = true;
        }
        ending.ended.notify_all();
        if (dispatcher)
            dispatcher->wakeUp();
    });
    // Joined on every way out: a worker left running would end the process.
    struct Joined
    {
        std::thread &thread;
        ~Joined()
        {
            if (thread.joinable())
                thread.join();
        }
    } joined{worker};
    const auto isDone = [&] {
        std::lock_guard lock(ending.mutex);
        return ending.done;
    };
    bool done = false;
    {
        std::unique_lock lock(ending.mutex);
        // For 100 ms on the line this waits up to 150 ms; for a second it stops at 250 ms.
        done = ending.ended.wait_for(lock, std::min(onTheLine + kQuietMargin, kQuietAtMost),
                                     [&] { return ending.done; });
    }
    if (!done) {
        // The write waits for the device: the loop turns until it ends. Not a
        // QEventLoop, which an application that is quitting would end at
        // once, before the write has.
        struct Filter
        {
            WriteWait &wait;
            explicit Filter(WriteWait &w) : wait(w)
            {
                // Writes can nest through the event loop: the first installs the filter and only
                // the last to leave removes it.
                if (wait.m_depth++ == 0)
                    QCoreApplication::instance()->installEventFilter(&wait);
            }
            ~Filter()
            {
                if (--wait.m_depth == 0)
                    QCoreApplication::instance()->removeEventFilter(&wait);
            }
        } filter(*this);
        while (!isDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // After the join the worker can no longer touch the error, so it is read without the lock.
    worker.join();
    if (ending.error)
        std::rethrow_exception(ending.error);
}

bool WriteWait::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    // Objects that are not widgets, and widgets of other windows, get their events untouched.
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != &m_window)
        return false;
    // Returning true drops the event. The exempt widget's children are let through with it.
    return widget != &m_stillTakesInput && !m_stillTakesInput.isAncestorOf(widget);
}

} // namespace lumaport
