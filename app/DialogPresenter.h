// Shows the program's messages as real modal message boxes.
#pragma once

#include "serial/Messages.h"

#include <QString>

namespace lumaport {

class DialogPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override;
};

// The text as a message box shows it: the program's 8-bit text, with its CR LF
// and LF CR line ends as plain line breaks.
QString displayText(const std::string &text);

} // namespace lumaport
