// The one way Lumaport tells the operator something.
//
// Every failure the program reports goes through show*() below. The window
// installs a presenter that shows real modal message boxes; tests install a
// recorder instead, so that logic can be checked without dialogs.
#pragma once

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
};

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    // Shows the message and returns when the operator has dismissed it.
    virtual void present(const Message &message) = 0;
};

// Installs the process-wide presenter; nullptr restores the default, which
// prints to stderr. The caller keeps ownership.
void setMessagePresenter(MessagePresenter *presenter);

// A presenter that passes each message on to the process-wide one installed
// at that moment: what the window's serial link tells the operator through.
MessagePresenter &processPresenter();

// The title that captions plain messages and the error display.
void setApplicationTitle(const std::string &title);
const std::string &applicationTitle();

void showApplicationMessage(const std::string &text, const std::string &caption);
void showPlainMessage(const std::string &text);
// Appends the "." itself: pass the error's own message.
void showErrorMessage(const std::string &errorText);

} // namespace lumaport
