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
    void present(const Message &message) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace lumaport::fonts
