#include "Messages.h"

#include <cstdio>

namespace lumaport {
namespace {

class StderrPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override
    {
        std::fprintf(stderr, "[%s] %s\n", message.caption.c_str(), message.text.c_str());
    }
};

StderrPresenter g_stderrPresenter;
MessagePresenter *g_presenter = &g_stderrPresenter;

class ForwardingPresenter final : public MessagePresenter
{
public:
    void present(const Message &message) override { g_presenter->present(message); }
};

ForwardingPresenter g_forwardingPresenter;
std::string g_title = "Lumaport";

void present(MessageKind kind, std::string caption, std::string text)
{
    g_presenter->present(Message{kind, std::move(caption), std::move(text)});
}

} // namespace

void setMessagePresenter(MessagePresenter *presenter)
{
    g_presenter = presenter ? presenter : &g_stderrPresenter;
}

MessagePresenter &processPresenter()
{
    return g_forwardingPresenter;
}

void setApplicationTitle(const std::string &title)
{
    g_title = title;
}

const std::string &applicationTitle()
{
    return g_title;
}

void showApplicationMessage(const std::string &text, const std::string &caption)
{
    present(MessageKind::Application, caption, text);
}

void showPlainMessage(const std::string &text)
{
    present(MessageKind::Plain, g_title, text);
}

void showErrorMessage(const std::string &errorText)
{
    present(MessageKind::Error, g_title, errorText + ".");
}

} // namespace lumaport
