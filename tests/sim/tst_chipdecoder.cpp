// The virtual chip's decoder, fed bytes with chosen arrival times.
#include "screen/ChipDecoder.h"
#include "screen/UploadedPicture.h"
#include "support/FontStream.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::sim;
using namespace lumaport::test;
using namespace std::chrono_literals;

namespace {

// One hour past SimTime's default value, so times before t0, such as ms(-50) in
// silenceAsTheCallerReadIt_data, still lie after that default.
const SimTime t0 = SimTime{} + 1h;

// The returned strings appear word for word in the expected lists below, so changing one here
// breaks those rows. The switch has no default, which lets a compiler warn when Violation gains a
// value without a case.
const char *violationName(Violation kind)
{
    switch (kind) {
    case Violation::UnknownEscape:
        return "UnknownEscape";
    case Violation::CutShort:
        return "CutShort";
    case Violation::MissingTrailingZero:
        return "MissingTrailingZero";
    case Violation::RowWithoutBlockNumber:
        return "RowWithoutBlockNumber";
    case Violation::BlockNumberWithoutRow:
        return "BlockNumberWithoutRow";
    case Violation::CopiesDiffer:
        return "CopiesDiffer";
    case Violation::NoSuchBlock:
        return "NoSuchBlock";
    case Violation::OutOfOrder:
        return "OutOfOrder";
    case Violation::ShortSilence:
        return "ShortSilence";
    case Violation::FontIncomplete:
        return "FontIncomplete";
    }
    // Reached only by a value that matches no case.
    return "?";
}

// A short, wording-free summary of an event, to compare whole event lists.
QString signature(const SimEvent &event)
{
    // The alternatives are tried one after another. One that is added to the variant but not
    // handled here falls through to the std::get at the end, which throws std::bad_variant_access,
    // so it cannot pass unnoticed.
    if (const auto *e = std::get_if<CommandEvent>(&event.what)) {
        QString s = QStringLiteral("command ") + QString::fromLatin1(e->command->caption);
        // A negative x marks a command without coordinates, so x=0 is still printed. y is not
        // tested separately: it is printed whenever x is.
        if (e->x >= 0)
            s += QStringLiteral(" x=%1 y=%2").arg(e->x).arg(e->y);
        // Zero is a real position: the bytes 1b 56 00 must give "pos=0".
        if (e->pos >= 0)
            s += QStringLiteral(" pos=%1").arg(e->pos);
        return s;
    }
    // Hex keeps control and zero bytes visible in a failure message: "Hi" becomes "text 48 69".
    if (const auto *e = std::get_if<TextEvent>(&event.what))
        return QStringLiteral("text ") + QString::fromLatin1(e->bytes.toHex(' '));
    // The row's data is left out here; rebuildsEachFont checks it through the finished picture.
    if (std::get_if<RowPacketEvent>(&event.what))
        return QStringLiteral("row");
    if (const auto *e = std::get_if<BlockPacketEvent>(&event.what))
        return QStringLiteral("block %1").arg(e->number);
    // Fonts count from 0 here, while the command captions count from 1: blocks 0 to 47 give "font
    // 0", 96 to 143 give "font 2".
    if (const auto *e = std::get_if<FontEvent>(&event.what))
        return QStringLiteral("font %1").arg(e->font);
    if (std::get_if<UnmeasuredSilenceEvent>(&event.what))
        return QStringLiteral("silence not measured");
    const auto &v = std::get<ViolationEvent>(event.what);
    return QStringLiteral("violation ") + QString::fromLatin1(violationName(v.kind));
}

// Keeps the order of the events, because the tests check when a violation is reported relative to
// its packet as well as that it is reported.
QStringList signatures(const std::vector<SimEvent> &events)
{
    QStringList out;
    for (const auto &e : events)
        out << signature(e);
    return out;
}

// Takes an rvalue so that the result of feed, idle or finish can be passed straight in; its events
// are moved out, images included.
void append(std::vector<SimEvent> &to, std::vector<SimEvent> &&more)
{
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// What arrives on the line: bytes, each chunk at a time in ms after t0.
struct Chunk
{
    // Must not decrease along a Stream, because decodeAll feeds the chunks in list order. Equal
    // times are allowed and mean two reads with no pause between them.
    int atMs;
    QByteArray bytes;
};
using Stream = QList<Chunk>;

// Feeds the stream, lets the line go quiet, then ends it.
std::vector<SimEvent> decodeAll(const Stream &stream, ChipDecoder::Options options = {})
{
    ChipDecoder decoder(options);
    std::vector<SimEvent> events;
    int last = 0;
    for (const auto &chunk : stream) {
        // idle must come before feed at the same time: it lets the decoder close a text run or an
        // unfinished command before the new bytes could be taken as its continuation.
        append(events, decoder.idle(t0 + std::chrono::milliseconds(chunk.atMs)));
        append(events, decoder.feed(chunk.bytes, t0 + std::chrono::milliseconds(chunk.atMs)));
        last = chunk.atMs;
    }
    // Moves the clock exactly options.quiet past the last chunk, so the line counts as quiet
    // before finish closes whatever is left. With an empty stream, last stays 0 and both calls
    // still run.
    append(events, decoder.idle(t0 + std::chrono::milliseconds(last) + options.quiet));
    append(events, decoder.finish());
    return events;
}

// Two head bytes, 64 data bytes and one trailing byte make 67, the length at which
// silenceAsTheCallerReadIt_data cuts a block. A nonzero last gives a packet with a wrong ending.
QByteArray rowPacket(char fill = 0, char last = 0)
{
    return QByteArray("\x1b\x40", 2) + QByteArray(64, fill) + QByteArray(1, last);
}

// A negative copy repeats the number, as a correct packet does; 0 or more is sent as the second
// copy unchanged. The cast keeps the low eight bits, so 144 goes out as byte 0x90 and the decoder
// has to read it as unsigned to report "block 144".
QByteArray blockPacket(int number, int copy = -1)
{
    return QByteArray("\x1b\x23", 2) + char(number) + char(copy < 0 ? number : copy);
}

QByteArray block(int number)
{
    return rowPacket() + blockPacket(number);
}

// Blocks first..last, each 40 ms after the one before.
Stream blocks(int first, int last, int startMs = 0)
{
    Stream s;
    // 40 ms is more than the 30 ms gap most rows of reportsViolations ask for. startMs lets a
    // second call continue the rhythm: blocks(0, 1) sends at 0 and 40 ms, so blocks(3, 3, 80)
    // follows on time and only its number is wrong.
    for (int n = first; n <= last; ++n)
        s << Chunk{startMs + 40 * (n - first), block(n)};
    return s;
}

// What correct blocks produce, without the closing font event or violation; callers append that
// themselves.
QStringList blockSignatures(int first, int last)
{
    QStringList s;
    for (int n = first; n <= last; ++n)
        s << QStringLiteral("row") << QStringLiteral("block %1").arg(n);
    return s;
}

} // namespace

// Lets addColumn and QFETCH carry the type in the test tables. The macro has to stand outside any
// namespace, and before the first use of the type.
Q_DECLARE_METATYPE(Stream)
Q_DECLARE_METATYPE(lumaport::sim::ChipDecoder::Reading)

class TstChipDecoder : public QObject
{
    Q_OBJECT
private slots:
    // The bytes are written out as the chip's manual lists them, not taken
    // from the command table, so a wrong table row shows up here.
    void decodesEachCommand_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // The expected text is also the row's name, so each call needs a different one to be told
        // apart in the results.
        auto row = [](const char *hex, const char *expected) {
            QTest::newRow(expected) << QByteArray::fromHex(hex) << QString::fromLatin1(expected);
        };
        row("1b43", "command Clear Screen");
        row("1b530303", "command Set Cursor Position x=3 y=3");
        row("1b48", "command Set Cursor Home");
        row("1b54", "command Show Cursor");
        row("1b46", "command Hide Cursor");
        row("1b31", "command Select Font1");
        row("1b32", "command Select Font2");
        row("1b33", "command Select Font3");
        row("1b2a", "command Show version info");
        row("1b3f", "command Get Device ID");
        row("1b2b", "command Screen ON");
        row("1b2d", "command Screen OFF");
        row("1b2e", "command Normal Mode");
        row("1b21", "command Inverted Mode");
        row("1b3e", "command PAL/SECAM Mode");
        row("1b3c", "command NTSC Mode");
        row("1b5610", "command Set Vertical Position pos=16");
        row("1b5e", "command Save current state");
        row("1b5f", "command Restore saved state");
        // Parameters are raw bytes: ESC or a packet byte there is a value.
        row("1b531b1b", "command Set Cursor Position x=27 y=27");
        // 0x40 is the second byte of a row packet, and ff must come out as 255, not as a negative
        // number that signature would drop.
        row("1b5340ff", "command Set Cursor Position x=64 y=255");
        row("1b561b", "command Set Vertical Position pos=27");
        // 0x23, decimal 35, is the second byte of a block number packet.
        row("1b5623", "command Set Vertical Position pos=35");
        row("1b5600", "command Set Vertical Position pos=0");
    }
    void decodesEachCommand()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        // The list must hold exactly one event, so a parameter leaking out as text or a stray
        // violation also fails the row.
        QCOMPARE(signatures(decodeAll({{0, bytes}})), QStringList{expected});
    }

    void textRuns_data()
    {
        QTest::addColumn<Stream>("stream");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a run ends at ESC")
            << Stream{{0, "Hello! \x1b\x43"}}
            << QStringList{"text 48 65 6c 6c 6f 21 20", "command Clear Screen"};
        // The literal is split because a hex escape takes in all hex digits that follow: "\x43AB"
        // would be read as one escape.
        QTest::newRow("text after a command is not its parameter")
            << Stream{{0, "\x1b\x43"
                          "AB"}}
            << QStringList{"command Clear Screen", "text 41 42"};
        // The command takes two bytes, A as 65 and B as 66; only C is left to start a text run.
        QTest::newRow("cursor parameters are not text")
            << Stream{{0, "\x1b\x53"
                          "AB"
                          "C"}}
            << QStringList{"command Set Cursor Position x=65 y=66", "text 43"};
        // At 250 ms the idle call ends the first run before "cd" is fed. The next row, at 249 ms,
        // sits just under that limit and keeps one run.
        QTest::newRow("a quiet line splits two sends")
            << Stream{{0, "ab"}, {250, "cd"}} << QStringList{"text 61 62", "text 63 64"};
        QTest::newRow("reads close together make one run")
            << Stream{{0, "ab"}, {249, "cd"}} << QStringList{"text 61 62 63 64"};
        // The explicit length is needed because a plain literal would end at its zero byte.
        QTest::newRow("CR, LF and zero bytes are text")
            << Stream{{0, QByteArray("\r\n\0", 3)}} << QStringList{"text 0d 0a 00"};
        // Select Font1 takes no parameter, so the third byte starts a text run instead of being
        // swallowed.
        QTest::newRow("code string with an extra value")
            << Stream{{0, QByteArray("\x1b\x31\x00", 3)}}
            << QStringList{"command Select Font1", "text 00"};
    }
    void textRuns()
    {
        QFETCH(Stream, stream);
        QFETCH(QStringList, expected);
        QCOMPARE(signatures(decodeAll(stream)), expected);
    }

    // How the bytes are cut into reads must not change what they mean.
    void independentOfReadSizes_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("all at once") << 100000;
        QTest::newRow("byte by byte: state kept between reads") << 1;
        // A block is 67 + 4 = 71 bytes, and 71 = 10 * 7 + 1, so the cuts shift by one byte from
        // each block to the next and reach every position in a packet.
        QTest::newRow("reads of 7: packets split anywhere") << 7;
    }
    void independentOfReadSizes()
    {
        QFETCH(int, chunk);
        QByteArray all = QByteArray::fromHex("1b5303031b5610") + "Hi" + QByteArray::fromHex("1b3f");
        const QImage image = randomFontImage(7);
        for (int r = 0; r < 12; ++r)
            for (int q = 0; q < 4; ++q)
                all += fontBlockPackets(image, 1, r, q);
        all += QByteArray::fromHex("1b43");

        // The minimum gap is 0 because every read carries the same time t0; with any larger gap
        // the blocks would add silence events. idle is never called, so "Hi" has to be ended by
        // the ESC after it.
        ChipDecoder decoder(ChipDecoder::Options{0ms, 250ms});
        std::vector<SimEvent> events;
        for (qsizetype i = 0; i < all.size(); i += chunk)
            append(events, decoder.feed(all.mid(i, chunk), t0));
        append(events, decoder.finish());

        QStringList expected{"command Set Cursor Position x=3 y=3",
                             "command Set Vertical Position pos=16", "text 48 69",
                             "command Get Device ID"};
        // Font index 1 covers blocks 48 to 95. The font event must come after the last of them and
        // before the Clear Screen that follows in the stream.
        expected += blockSignatures(48, 95);
        expected << "font 1"
                 << "command Clear Screen";
        QCOMPARE(signatures(events), expected);
    }

    void rebuildsEachFont_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<QImage>("image");
        QTest::newRow("Font1, random ink") << 0 << randomFontImage(1);
        QTest::newRow("Font2, random ink") << 1 << randomFontImage(2);
        QTest::newRow("Font3, random ink") << 2 << randomFontImage(3);
        // 2048 pixels are 256 characters of 8 pixels side by side, 12 rows high. Each row is sent
        // as 4 blocks of 64 bytes, one byte per character.
        QImage black(2048, 12, QImage::Format_RGB32);
        black.fill(Qt::black); // every data byte FF
        QTest::newRow("all ink") << 0 << black;
        QImage white(2048, 12, QImage::Format_RGB32);
        white.fill(Qt::white); // every data byte 00, like the trailing byte
        QTest::newRow("no ink") << 2 << white;
        // 1B, 40 and 23 as data: the row packet must be taken by length.
        QImage packetBytes(2048, 12, QImage::Format_RGB32);
        packetBytes.fill(Qt::white);
        // Character c holds pattern[(c + y) % 4] in row y, so row 0 starts 1b 40 23 00 and row 1
        // starts 40 23 00 1b. The mask 0x80 >> (x % 8) puts the top bit leftmost: 1b blackens
        // pixels 3, 4, 6 and 7 of its character.
        const int pattern[] = {0x1b, 0x40, 0x23, 0x00};
        for (int x = 0; x < 2048; ++x)
            for (int y = 0; y < 12; ++y)
                if (pattern[(x / 8 + y) % 4] & (0x80 >> (x % 8)))
                    packetBytes.setPixel(x, y, qRgb(0, 0, 0));
        QTest::newRow("data bytes that look like ESC and packet heads") << 1 << packetBytes;
    }
    void rebuildsEachFont()
    {
        QFETCH(int, font);
        QFETCH(QImage, image);
        // Block 4 * r + q is sent 40 ms after the one before, rows outer and quarters inner; the
        // last, r=11 and q=3, is block 47 of its font, at 1880 ms.
        Stream stream;
        for (int r = 0; r < 12; ++r)
            for (int q = 0; q < 4; ++q)
                stream << Chunk{40 * (4 * r + q), fontBlockPackets(image, font, r, q)};
        const auto events = decodeAll(stream);

        QStringList expected = blockSignatures(48 * font, 48 * font + 47);
        expected << QStringLiteral("font %1").arg(font);
        // Has to come before the std::get below: a mismatch returns from the test here, so past
        // this line the last event is known to be a FontEvent.
        QCOMPARE(signatures(events), expected);
        const auto &rebuilt = std::get<FontEvent>(events.back().what).image;
        QCOMPARE(rebuilt.size(), QSize(2048, 12));
        QCOMPARE(firstInkDifference(rebuilt, image), -1);

        // Saved and read back as the simulator does, the picture is the same.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("font.bmp"));
        QVERIFY(rebuilt.save(file, "BMP"));
        QImage loaded(file);
        // Compares with the source image rather than with rebuilt, so the whole way from packets
        // to file is covered.
        QCOMPARE(firstInkDifference(loaded, image), -1);
    }

    // One black pixel pins down the bit order and the block layout.
    void placesEachBit_data()
    {
        QTest::addColumn<int>("blockIndex");
        QTest::addColumn<int>("byteIndex");
        QTest::addColumn<int>("value");
        QTest::addColumn<QPoint>("pixel");
        // A quarter is 64 * 8 = 512 pixels wide, so x=515 is quarter 1, byte 0, pixel 3: mask 0x80
        // >> 3 = 0x10. The block is 4 * 2 + 1 = 9.
        QTest::newRow("x=515 y=2 is block 9 byte 0 bit 4") << 9 << 0 << 0x10 << QPoint(515, 2);
        QTest::newRow("top bit is the leftmost pixel") << 0 << 0 << 0x80 << QPoint(0, 0);
        QTest::newRow("bottom bit is the rightmost pixel") << 0 << 0 << 0x01 << QPoint(7, 0);
        // Block 3 is row 0, quarter 3; byte 63 is character 64 * 3 + 63 = 255, whose last pixel is
        // 255 * 8 + 7 = 2047.
        QTest::newRow("byte k is character 64q+k") << 3 << 63 << 0x01 << QPoint(2047, 0);
        // 44 = 4 * 11 + 0, so row 11, quarter 0. With quarters outermost it would be 12 * 3 + 8,
        // row 8 of quarter 3, and the pixel would land elsewhere.
        QTest::newRow("rows run outer, quarters inner") << 44 << 1 << 0x80 << QPoint(8, 11);
    }
    void placesEachBit()
    {
        QFETCH(int, blockIndex);
        QFETCH(int, byteIndex);
        QFETCH(int, value);
        QFETCH(QPoint, pixel);
        // The braces zero every byte, so the one bit set below is the only ink.
        FontBlocks blocks{};
        blocks[blockIndex][byteIndex] = std::uint8_t(value);
        const QImage image = pictureFromBlocks(blocks);
        // Checks all 2048 * 12 pixels, so ink in a wrong or additional place fails as well as
        // missing ink.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 2048; ++x)
                QCOMPARE(qRed(image.pixel(x, y)) == 0, QPoint(x, y) == pixel);
    }

    void reportsViolations_data()
    {
        QTest::addColumn<Stream>("stream");
        QTest::addColumn<int>("minGapMs");
        QTest::addColumn<QStringList>("expected");
        // Closes most upload rows below: a font that was begun but not completed is reported when
        // its upload ends.
        const QString font = "violation FontIncomplete";

        // The unknown code byte 5a is consumed with its ESC; it must not reappear as the text "Z".
        QTest::newRow("unknown escape")
            << Stream{{0, "\x1b\x5a\x1b\x43"}} << 30
            << QStringList{"violation UnknownEscape", "command Clear Screen"};
        // The second ESC starts a new command instead of being taken as the code of the first.
        QTest::newRow("lone ESC before a command")
            << Stream{{0, "\x1b\x1b\x43"}} << 30
            << QStringList{"violation CutShort", "command Clear Screen"};
        // One of two parameters has come when the line goes quiet. Without that, the ESC at 1000
        // ms would be taken as y=27.
        QTest::newRow("command cut short by a quiet line")
            << Stream{{0, "\x1b\x53\x03"}, {1000, "\x1b\x43"}} << 30
            << QStringList{"violation CutShort", "command Clear Screen"};
        // The ESC of the next packet stands where 00 belongs. It must not be used up as the
        // trailing byte, or block 0 would be lost.
        QTest::newRow("row packet ends without 00, next packet follows")
            << Stream{{0, rowPacket().chopped(1) + blockPacket(0)}} << 30
            << QStringList{"row", "violation MissingTrailingZero", "block 0", font};
        // Here the wrong byte 07 is used up as the ending, so no text event follows.
        QTest::newRow("row packet ends in a wrong byte")
            << Stream{{0, rowPacket(0, 7) + blockPacket(0)}} << 30
            << QStringList{"row", "violation MissingTrailingZero", "block 0", font};
        QTest::newRow("row packet followed by a command")
            << Stream{{0, rowPacket() + "\x1b\x43"}} << 30
            << QStringList{"row", "violation RowWithoutBlockNumber", "command Clear Screen"};
        QTest::newRow("row packet followed by text")
            << Stream{{0, rowPacket() + "A"}} << 30
            << QStringList{"row", "violation RowWithoutBlockNumber", "text 41"};
        QTest::newRow("row packet followed by nothing")
            << Stream{{0, rowPacket()}} << 30
            << QStringList{"row", "violation RowWithoutBlockNumber"};
        // No FontIncomplete is expected: a number without a row does not begin an upload.
        QTest::newRow("block number without a row packet")
            << Stream{{0, blockPacket(0)}} << 30
            << QStringList{"block 0", "violation BlockNumberWithoutRow"};
        // The first copy is the one reported, and the block still begins an upload, hence the
        // closing FontIncomplete.
        QTest::newRow("copies of the block number differ")
            << Stream{{0, rowPacket() + blockPacket(0, 1)}} << 30
            << QStringList{"row", "block 0", "violation CopiesDiffer", font};
        // Three fonts of 48 blocks use 0 to 143, so 144 is the first number outside, and it begins
        // no upload.
        QTest::newRow("block number beyond the three fonts")
            << Stream{{0, block(144)}} << 30
            << QStringList{"row", "block 144", "violation NoSuchBlock"};
        QTest::newRow("font starts in the middle")
            << blocks(5, 5) << 30 << QStringList{"row", "block 5", "violation OutOfOrder", font};
        QTest::newRow("block skipped")
            << blocks(0, 1) + blocks(3, 3, 80) << 30
            << blockSignatures(0, 1) + QStringList{"row", "block 3", "violation OutOfOrder", font};
        QTest::newRow("block repeated")
            << blocks(0, 1) + blocks(1, 1, 80) << 30
            << blockSignatures(0, 1) + QStringList{"row", "block 1", "violation OutOfOrder", font};
        // FontIncomplete comes twice, once for each font begun. 49 is also out of order, since the
        // second font starts at 48.
        QTest::newRow("font switched mid-upload")
            << blocks(0, 1) + blocks(49, 49, 80) << 30
            << blockSignatures(0, 1) +
                   QStringList{"row", "block 49", "violation OutOfOrder", font, font};
        // 48 is a proper first block, so there is no OutOfOrder, but both uploads remain
        // incomplete.
        QTest::newRow("new upload before the last ended")
            << blocks(0, 1) + blocks(48, 48, 80) << 30
            << blockSignatures(0, 1) + QStringList{"row", "block 48", font, font};
        // Two separate reads at the same time give a measured silence of 0 ms. The violation comes
        // after the second block's row and before its number.
        QTest::newRow("blocks with no pause between them")
            << Stream{{0, block(0)}, {0, block(1)}} << 30
            << blockSignatures(0, 0) +
                   QStringList{"row", "violation ShortSilence", "block 1", font};
        // Read in one go, the second block had arrived at some time before
        // the read: its silence is unknown, not short.
        QTest::newRow("blocks read together: the silence is not measured")
            << Stream{{0, block(0) + block(1)}} << 30
            << blockSignatures(0, 0) + QStringList{"row", "silence not measured", "block 1", font};
        QTest::newRow("pause one ms short")
            << Stream{{0, block(0)}, {29, block(1)}} << 30
            << blockSignatures(0, 0) +
                   QStringList{"row", "violation ShortSilence", "block 1", font};
        QTest::newRow("pause exactly long enough is fine")
            << Stream{{0, block(0)}, {30, block(1)}} << 30
            << blockSignatures(0, 1) + QStringList{font};
        // 10 ms would be short against 30 but is enough against 5.
        QTest::newRow("threshold is configurable") << Stream{{0, block(0)}, {10, block(1)}} << 5
                                                   << blockSignatures(0, 1) + QStringList{font};
    }
    void reportsViolations()
    {
        QFETCH(Stream, stream);
        QFETCH(int, minGapMs);
        QFETCH(QStringList, expected);
        const auto events =
            decodeAll(stream, ChipDecoder::Options{std::chrono::milliseconds(minGapMs), 250ms});
        QCOMPARE(signatures(events), expected);
    }

    // A caller that reads the line knows only that bytes had not come when its
    // read before began, and had come when it read or (if it was waiting)
    // woke, at most the reading tolerance after the first came. The silence
    // is a violation only when even its longest possible length is short;
    // bytes that were already waiting when the caller read have no arrival
    // time, and their silence is not measured.
    void silenceAsTheCallerReadIt_data()
    {
        using R = ChipDecoder::Reading;
        const auto ms = [](int n) { return t0 + std::chrono::milliseconds(n); };
        // The first 67 bytes are the row packet, the other 4 the block number packet, so a block
        // can be handed over in two reads.
        const QByteArray row = block(0).left(67);
        const QByteArray number = block(0).mid(67);
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<R>>("readings");
        QTest::addColumn<QString>("expected");
        // Block 0 woke the caller at 0 ms, in one piece.
        const R first{ms(0), ms(-50), true};
        // Block 0 came at -2 ms at the earliest, as the caller may wake 2 ms late, and block 1 by
        // 10 ms: at most 12 ms of silence, under 30.
        QTest::newRow("a sender that leaves 10 ms")
            << QList<QByteArray>{block(0), block(1)} << QList<R>{first, {ms(10), ms(0), true}}
            << "violation ShortSilence";
        // The longest possible silence is 27 + 2 = 29 ms, still short; in the next row 28 + 2
        // reaches 30, so nothing is reported.
        QTest::newRow("short by more than the tolerance")
            << QList<QByteArray>{block(0), block(1)} << QList<R>{first, {ms(27), ms(0), true}}
            << "violation ShortSilence";
        QTest::newRow("short by the tolerance: the caller may have woken late")
            << QList<QByteArray>{block(0), block(1)} << QList<R>{first, {ms(28), ms(0), true}}
            << "";
        // Block 0's number packet was handed over 16 ms after its row: its
        // end is not known to be later than the row's read.
        QTest::newRow("a block's end handed over late")
            << QList<QByteArray>{row, number, block(1)}
            << QList<R>{first, {ms(16), ms(0), true}, {ms(30), ms(16), true}} << "";
        // Counting from the row's read at 0 ms, not from 16 ms, even 25 + 2 = 27 ms stays under
        // 30. In the row before, block 1 comes at 30 ms and passes.
        QTest::newRow("a block's end handed over late, then 9 ms")
            << QList<QByteArray>{row, number, block(1)}
            << QList<R>{first, {ms(16), ms(0), true}, {ms(25), ms(16), true}}
            << "violation ShortSilence";
        QTest::newRow("already waiting, at 10 ms")
            << QList<QByteArray>{block(0), block(1)} << QList<R>{first, {ms(10), ms(0), false}}
            << "silence not measured";
        // Although 40 ms is more than the minimum, the bytes could have come at any moment after 0
        // ms, so the silence is not accepted as long enough either.
        QTest::newRow("already waiting, at 40 ms")
            << QList<QByteArray>{block(0), block(1)} << QList<R>{first, {ms(40), ms(0), false}}
            << "silence not measured";
    }
    void silenceAsTheCallerReadIt()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<ChipDecoder::Reading>, readings);
        QFETCH(QString, expected);
        // The third option is the 2 ms reading tolerance. Neither idle nor finish is called below,
        // so the upload stays open and no FontIncomplete is expected.
        ChipDecoder decoder(ChipDecoder::Options{30ms, 250ms, 2ms});
        std::vector<SimEvent> events;
        // The two lists run in parallel: readings[i] tells how chunks[i] was read, so they must
        // have the same length.
        for (qsizetype i = 0; i < chunks.size(); ++i)
            append(events, decoder.feed(chunks[i], readings[i]));
        QStringList wanted = blockSignatures(0, 0) + QStringList{"row"};
        // An empty expectation means no event between the row and its number; appending the empty
        // string would demand one more event.
        if (!expected.isEmpty())
            wanted << expected;
        wanted << "block 1";
        QCOMPARE(signatures(events), wanted);
    }

    // A complete upload afterwards still succeeds: a violation does not wedge
    // the decoder.
    void recoversAfterViolation()
    {
        // The "x" makes the row packet an orphan and starts a text run. Only 90 ms pass before the
        // upload, less than the quiet time, so the first block's ESC ends that run.
        Stream stream{{0, "\x1b\x5a"}, {10, rowPacket() + "x"}};
        stream += blocks(96, 143, 100);
        QStringList expected{"violation UnknownEscape", "row", "violation RowWithoutBlockNumber",
                             "text 78"};
        expected += blockSignatures(96, 143);
        // Seen only if all 48 blocks were counted from a clean start, with nothing left over from
        // the orphaned row.
        expected << "font 2";
        QCOMPARE(signatures(decodeAll(stream)), expected);
    }
};

// QImage works without a GUI application, so the test needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstChipDecoder)
#include "tst_chipdecoder.moc"
