// How Lumaport tells the operator something.
//
// Every message the program shows goes through a MessagePresenter that its
// face gives it: the window shows real modal message boxes, lumaport-cli
// prints them on stderr, and tests record them. The system's reason behind a
// failure travels with its message, and the presenter decides where it goes
// (both real presenters put it on stderr). Operations never count messages
// to learn how they ended; they return their outcome (Outcome.h). The texts
// themselves are looked up in OperatorTexts.h.
#pragma once

#include "OperatorTexts.h"

#include <string>

namespace lumaport {

enum class MessageKind
{
    // Exclamation icon, OK, caption "Problem", owned by the main window:
    // the port-open failures.
    Application,
    // No icon, one OK answering Enter and Esc, centred on the screen,
    // captioned with the application title: "Data not send", font file
    // complaints, the about text.
    Plain,
    // Stop icon, OK, application title as caption; the text is the error's
    // message followed by ".": errors that leave an event handler or start-up.
    Error,
};

struct Message
{
    MessageKind kind = MessageKind::Plain;
    std::string caption;
    std::string text; // 8-bit text, exactly as it is shown
    // The system's reason behind a failure ("open /dev/ttyUSB0: Permission
    // denied"), bytes as the system gave them; empty for none. The operator
    // sees the fixed text; the reason is for whoever started the program
    // from a terminal.
    std::string reason = {};
    // Names the program on the reason's line ("lumaport").
    std::string program = {};
};

// Puts the message's reason, if it has one, on stderr as one line
// "<program>: <reason>", byte for byte.
void writeReasonLine(const Message &message);

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    // Shows the message and returns when the operator has dismissed it.
    virtual void present(const Message &message) = 0;
};

// The command line's presenter: each message on stderr, in the window's own
// words, one line each (the carriage return of "\n\r" left out, which a
// terminal would not show anyway), followed by its reason's line.
class StderrPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override;
};

// The three kinds of message with the captions they carry.
inline Message applicationMessage(std::string text, std::string caption)
{
    return {
        .kind = MessageKind::Application, .caption = std::move(caption), .text = std::move(text)};
}
inline Message plainMessage(std::string text, std::string title)
{
    return {.kind = MessageKind::Plain, .caption = std::move(title), .text = std::move(text)};
}
// Appends the "." itself: pass the error's own message.
inline Message errorMessage(const std::string &errorText, std::string title)
{
    return {.kind = MessageKind::Error, .caption = std::move(title), .text = errorText + "."};
}

} // namespace lumaport
