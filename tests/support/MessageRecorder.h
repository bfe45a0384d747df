// Records every message the program shows, instead of opening a dialog: the
// presenter a test gives the window or a session.
#pragma once

#include "base/Messages.h"

#include <functional>
#include <vector>

namespace lumaport::test {

class MessageRecorder final : public MessagePresenter
{
public:
    void present(const Message &message) override
    {
        messages.push_back(message);
        if (onMessage)
            onMessage(message);
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto &m : messages)
            out.push_back(m.text);
        return out;
    }

    std::vector<Message> messages;
    // Runs while the "dialog" is up, as an operator would act meanwhile.
    std::function<void(const Message &)> onMessage;
};

} // namespace lumaport::test
