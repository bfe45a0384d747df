// A step's verdict options as a sequence line writes them ("--min", "5", ...),
// read as the step's parser hands them over.
#pragma once

#include "verdict/VerdictOptions.h"

#include <QStringList>

namespace lumaport::verdict {

inline std::vector<GivenOption> givenOptions(const QStringList &words)
{
    std::vector<GivenOption> given;
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        given.push_back({words[i].mid(2), words[i + 1]});
    return given;
}

// The rule the words make; a test fails when they are refused.
inline VerdictRules rulesOf(const QStringList &words, QString *error = nullptr)
{
    QString why;
    std::optional<VerdictRules> rule = parseVerdictOptions(givenOptions(words), &why);
    if (error)
        *error = why;
    return rule ? *rule : VerdictRules{};
}

} // namespace lumaport::verdict
