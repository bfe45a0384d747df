/*
 * Prints a message's text and then its reason line to stderr, flushing once both are written.
 */
#include "Messages.h"

#include <algorithm>
#include <cstdio>

namespace lumaport {

void StderrPresenter::present(const Message &message)
{
    std::string text = message.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::fprintf(stderr, "%s\n", text.c_str());
    writeReasonLine(message);
    std::fflush(stderr);
}

void writeReasonLine(const Message &message)
{
    if (message.reason.empty())
        return;
    const std::string line = message.program + ": " + message.reason + "\n";
    // Written by length, so a zero byte in the reason cannot cut it short.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace lumaport
