// The about message's lines.
#pragma once

#include <string>
#include <vector>

namespace lumaport {

// The first line as stored in the program: scrambled, never in clear.
std::string storedAboutLine();

// Undoes the scrambling in place: characters are taken in pairs from the start,
// the first of each pair is XORed with one mask and the second with another; the
// last character of an odd-length text stays as it is.
void unscrambleAboutLine(std::string &line);

// The four lines of the about holder, the first still scrambled.
std::vector<std::string> aboutHolderLines();

} // namespace lumaport
