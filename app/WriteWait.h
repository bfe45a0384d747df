// How the window spends a write that waits for the device.
//
// A chip that stops reading holds a write until its deadline: seconds for a
// command, minutes for a long user string. The write then runs on a worker
// thread while the UI thread turns the event loop: the window repaints, the
// received data goes on arriving, and Stop and a close (the close button, a
// stop signal) are taken; each closes the port, which wakes the write at once
// (SerialPort::close()). Any other input to the window is dropped until the
// write has ended, so no second action starts inside the first; other
// windows (a message box, the monitor) take theirs as usual.
//
// A write that ends within what its bytes need on the line, and a little
// more, never turns the loop: a font upload still holds the UI thread, its
// progress repainted by hand, as long as the chip takes its blocks.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

namespace lumaport {

class WriteWait : public QObject
{
    Q_OBJECT
public:
    // The window whose input is held back while a write waits, but for
    // stillTakesInput (Stop).
    WriteWait(QWidget &window, QWidget &stillTakesInput);

    // Runs write, which takes about onTheLine when the device reads, and
    // returns once it has returned; what it throws is thrown here.
    void run(std::chrono::milliseconds onTheLine, const std::function<void()> &write);

    // How long a write may take beyond its time on the line before the loop
    // turns, and the most it may take at all: a long text still lets the
    // window repaint while it goes out.
    static constexpr std::chrono::milliseconds kQuietMargin{50};
    static constexpr std::chrono::milliseconds kQuietAtMost{250};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_window;
    QWidget &m_stillTakesInput;
    int m_depth = 0; // writes waiting in each other's loop
};

} // namespace lumaport
