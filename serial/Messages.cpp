/*
 * Prints only a message's text to stderr, without carriage returns, and flushes it at once.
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
    std::fflush(stderr);
}

} // namespace lumaport
