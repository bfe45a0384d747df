// The font editor's messages as modal message boxes, the system's reason
// after each on stderr, as the window tells them.
#pragma once

#include "base/Messages.h"

#include <QPointer>
#include <QWidget>

namespace lumaport::fonts {

class MessageBoxes final : public MessagePresenter
{
public:
    void setOwner(QWidget *owner) { m_owner = owner; }
    // From now on each message goes to stderr, as lumaport-cli tells it: the
    // run is ending (a stop signal) and a box would hold up its end.
    void sendToStderr() { m_toStderr = true; }
    void present(const Message &message) override;

private:
    QPointer<QWidget> m_owner;
    bool m_toStderr = false;
};

} // namespace lumaport::fonts
