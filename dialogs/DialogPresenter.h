// Shows a program's messages as real modal message boxes: the window's and
// the font editor's, so the operator's texts look the same in both.
#pragma once

#include "base/Messages.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace lumaport {

// Once the operator has dismissed a message, its reason, if any, goes to
// stderr as lumaport-cli gives it ("lumaport: open /dev/ttyUSB0: ...").
class DialogPresenter final : public MessagePresenter
{
public:
    // The main window that owns the application's message boxes ("Problem")
    // and is disabled while one is up; none: centred on the screen like the
    // others.
    void setOwner(QWidget *owner) { m_owner = owner; }
    void present(const Message &message) override;
    // From now on the messages go to stderr, one line each, as lumaport-cli
    // tells them: the run is ending and a box would hold it up.
    void sendToStderr() { m_toStderr = true; }

private:
    QPointer<QWidget> m_owner;
    bool m_toStderr = false;
};

// The text as a message box shows it: the program's 8-bit text, with its CR LF
// and LF CR line ends as plain line breaks.
QString displayText(const std::string &text);

} // namespace lumaport
