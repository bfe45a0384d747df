// The serial numbers the simulator gives the boards it plays (--serial
// 'SN%06d'): board 1 answers Get Device ID with SN000001, the board plugged in
// after it with SN000002, so a station of simulators sees distinct boards.
//
// The pattern is the operator's text and is read here, character by
// character; it never reaches printf. It holds exactly one number, %d, %Nd
// (padded with spaces to N) or %0Nd (padded with zeros), N up to kMaxWidth,
// and %% for a percent sign; every other character is itself. A serial
// number is Latin-1 text without control characters, so the pattern is too.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumaport::sim {

class SerialFormat
{
public:
    static constexpr int kMaxWidth = 20;

    // Reads pattern. A pattern it does not take gives nullopt, and fault says
    // why in a few words ("there is none", "'%s' is none of these", "'%021d' is
    // wider than 20"), to follow a sentence that names the option and what
    // it takes.
    static std::optional<SerialFormat> parse(const QString &pattern, QString &fault);

    // The serial number of board (0 or more), as Latin-1 bytes.
    QByteArray serial(qint64 board) const;

private:
    SerialFormat() = default;

    QByteArray m_before; // the text before the number and after it, %% read
    QByteArray m_after;
    int m_width = 0; // 0: as many digits as the number has
    bool m_zeros = false;
};

} // namespace lumaport::sim
