// The parts of lumaport-cli that need no port: how a sequence file splits into
// steps, what --until's escapes mean, what a step sends, and which serial
// devices a made-up /dev and /sys hold.
#include "sequence/SerialPorts.h"
#include "sequence/StepText.h"
#include "sequence/Steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::cli;

namespace {

// The build supplies this directory. The tests use it both to write full paths and as the base
// directory for a relative font name.
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

// Makes the parent directories first, so a test can name a deep path at once. Empty text counts as
// success, since 0 bytes written equals its size; the made-up device files rely on that.
bool write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The target is stored as given and need not exist. A relative one is read from the link's own
// directory: ../../ttyUSB0 in dev/serial/by-id leads to dev/ttyUSB0.
bool link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return QFile::link(target, path);
}

} // namespace

// The tests run from the text of a file to its steps, then to what a step sends, and last to the
// ports. The port tests build a small /dev and /sys under a temporary directory, so the machine's
// own devices do not matter.
class TstCliSteps : public QObject
{
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << "send clear" << QStringList{"send", "clear"};
        QTest::newRow("double quotes keep spaces")
            << "send \"clear screen\"  --x 2" << QStringList{"send", "clear screen", "--x", "2"};
        // The C++ literal hides it, but the line holds a backslash followed by the letter n, and
        // the word keeps both characters.
        QTest::newRow("single quotes take all literally")
            << "text 'a \"b\" \\n'" << QStringList{"text", "a \"b\" \\n"};
        // The backslash in \r has to survive the splitting, because the escapes of --until are
        // read later, by unescape. Before a quote or another backslash it is dropped.
        QTest::newRow("a backslash in double quotes stays unless it escapes")
            << "x \"\\r\" \"\\\"\" \"\\\\\"" << QStringList{"x", "\\r", "\"", "\\"};
        // Here the backslash goes away and the next character loses its meaning: the space no
        // longer ends the word and the # no longer starts a comment.
        QTest::newRow("a backslash outside quotes escapes one character")
            << "text a\\ b \\#c" << QStringList{"text", "a b", "#c"};
        QTest::newRow("a comment") << "wait 200  # settle" << QStringList{"wait", "200"};
        QTest::newRow("# inside a word is no comment") << "text a#b" << QStringList{"text", "a#b"};
        // The quotes alone make a word, so an option can be given an empty value and be refused
        // for it, as --until is further down.
        QTest::newRow("an empty quoted word") << "text \"\"" << QStringList{"text", ""};
        // An empty list is a good result, different from the missing value that a failed split
        // returns.
        QTest::newRow("a line that is only a comment") << "  # nothing" << QStringList{};
        QTest::newRow("CR LF line ends") << "wait 5\r" << QStringList{"wait", "5"};
    }
    void words()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        const auto split = splitWords(line);
        QVERIFY(split);
        QCOMPARE(*split, words);
    }

    void sequenceLinesAndMistakes()
    {
        const SplitResult ok = splitSequence(
            "# board\n\nsend \"clear screen\"\n  wait 10\ntext \"A\" --until \"OK\"  # done\r\n");
        QVERIFY(ok.error.isEmpty());
        QCOMPARE(ok.steps.size(), std::size_t(3));
        QCOMPARE(ok.steps[0].line, 3);
        QCOMPARE(ok.steps[1].line, 4);
        // The extra parentheses keep the comma inside the braces from being read as one more
        // argument of the macro.
        QCOMPARE(ok.steps[1].words, (QStringList{"wait", "10"}));
        // Each step as the file has it, to be found there again.
        QCOMPARE(ok.steps[0].text, QStringLiteral("send \"clear screen\""));
        // The step's text ends before the comment, without the spaces in front of it and without
        // the CR of the line end.
        QCOMPARE(ok.steps[2].text, QStringLiteral("text \"A\" --until \"OK\""));
        const SplitResult bad = splitSequence("wait 1\ntext \"open\nwait 2\n");
        QCOMPARE(bad.error, QStringLiteral("line 2: a \" quote is not closed"));
        QVERIFY(bad.steps.empty());
    }

    // Every line end a file can have ends a step's line, so that a # ends
    // only its own line and each step keeps its line number.
    void sequenceLineEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QString>("error");
        const QString steps = QStringLiteral("# board@send \"clear screen\"@@wait 10  # settle@"
                                             "text \"OK\"@");
        QTest::newRow("LF") << QString(steps).replace(u'@', u'\n') << QList<int>{2, 4, 5}
                            << QString();
        // The pair has to count as one line end. Counted as two, line n would become 2n - 1, and
        // the steps would be found on 3, 7 and 9.
        QTest::newRow("CR LF") << QString(steps).replace(QStringLiteral("@"),
                                                         QStringLiteral("\r\n"))
                               << QList<int>{2, 4, 5} << QString();
        // A CR by itself ends a line just as LF does. The first comment therefore stops at the
        // first CR, and the same three steps are expected on the same lines.
        QTest::newRow("a lone CR: one step, the rest swallowed by the first #")
            << QString(steps).replace(u'@', u'\r') << QList<int>{2, 4, 5} << QString();
        QTest::newRow("mixed line ends") << QStringLiteral("wait 1\rwait 2\r\nwait 3\nwait 4")
                                         << QList<int>{1, 2, 3, 4} << QString();
        // The second line ends at the CR after the a, so its quote stays open. As with other
        // mistakes, no step comes back, not even the wait before it.
        QTest::newRow("a lone CR inside quotes ends the line, and the quote is open")
            << QStringLiteral("wait 1\rtext \"a\rb\"\r") << QList<int>{}
            << QStringLiteral("line 2: a \" quote is not closed");
    }
    void sequenceLineEnds()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, lines);
        QFETCH(QString, error);
        const SplitResult split = splitSequence(text);
        QCOMPARE(split.error, error);
        QList<int> found;
        for (const StepLine &step : split.steps) {
            found << step.line;
            // Holds because no row has a # outside a comment. A new row with a quoted # in a step
            // would fail here although the split was right.
            QVERIFY2(!step.text.contains(u'\r') && !step.text.contains(u'#'),
                     qPrintable(step.text));
        }
        QCOMPARE(found, lines);
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("carriage return") << "\\r" << QByteArray("\r");
        QTest::newRow("text and line end") << "OK\\r\\n" << QByteArray("OK\r\n");
        // The literal for the expected bytes is cut in two because a hex escape in C++ takes in
        // every hex digit that follows, and A is one.
        QTest::newRow("escape and hex") << "\\e\\x1B\\x41"
                                        << QByteArray("\x1b\x1b"
                                                      "A");
        QTest::newRow("one hex digit") << "\\x7" << QByteArray("\x07");
        // The length is given because the constructor would otherwise stop at the NUL and lose the
        // second byte. Octal 101 is 65, the letter A.
        QTest::newRow("octal and NUL") << "\\101\\0" << QByteArray("A\0", 2);
        QTest::newRow("quotes and backslash") << "\\\"\\\\" << QByteArray("\"\\");
        // Two bytes of UTF-8 make the one character U+00E9, which goes out as the single byte
        // 0xe9.
        QTest::newRow("Latin-1") << QString::fromUtf8("\xc3\xa9") << QByteArray("\xe9");
        // From here on an empty result marks a text that must be refused.
        QTest::newRow("not an escape") << "\\q" << QByteArray();
        QTest::newRow("a lone backslash") << "ab\\" << QByteArray();
        QTest::newRow("\\x without digits") << "\\xg" << QByteArray();
        // Octal 777 is 511, which does not fit into one byte, so it is refused and not cut down.
        QTest::newRow("octal over 255") << "\\777" << QByteArray();
        QTest::newRow("outside Latin-1") << QString::fromUtf8("\xe2\x82\xac") << QByteArray();
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QString why;
        const auto parsed = unescape(text, &why);
        // The empty array doubles as the sign for a refusal, so a text that rightly gives no bytes
        // cannot be a row of this table. A refusal must also say why.
        if (bytes.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY(!why.isEmpty());
        } else {
            QVERIFY2(parsed, qPrintable(why));
            QCOMPARE(*parsed, bytes);
        }
    }

    // What a step sends and waits for, judged before any port opens.
    void steps_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // the start of Usage's text
        // Names are matched without regard to case. The expected literal is split because C is a
        // hex digit and would be drawn into the escape before it.
        QTest::newRow("a command by name") << QStringList{"send", "CLEAR screen"}
                                           << QByteArray("\x1b"
                                                         "C")
                                           << "";
        // The values follow the command as raw bytes, 2 and then 1, not as digits in text.
        QTest::newRow("with parameters")
            << QStringList{"send", "set cursor position", "--x", "2", "--y", "1"}
            << QByteArray("\x1bS\x02\x01") << "";
        // The decimal values 27 and 67 are 0x1b and 0x43, the same two bytes that the command's
        // name gives above.
        QTest::newRow("a strict code string") << QStringList{"send", "27,67"}
                                              << QByteArray("\x1b"
                                                            "C")
                                              << "";
        // The same digits give one byte here. 0xcf is 207, the low byte of 2767, the number that
        // 27 and 67 make when the space is ignored: 2767 - 10 * 256 = 207.
        QTest::newRow("the window's reading")
            << QStringList{"send", "27 67", "--as-window"} << QByteArray("\xcf") << "";
        QTest::newRow("text") << QStringList{"text", "BOARD OK"} << QByteArray("BOARD OK") << "";
        // No bytes and no error together mean that the step is accepted and silent. It is the
        // error column that tells a refusal, not the empty bytes.
        QTest::newRow("a wait sends nothing") << QStringList{"wait", "200"} << QByteArray() << "";
        QTest::newRow("an ask sends nothing")
            << QStringList{"ask", "Is the screen lit?", "--timeout", "60"} << QByteArray() << "";
        // A question of nothing but a space counts as empty.
        QTest::newRow("an ask with no question")
            << QStringList{"ask", " "} << QByteArray() << "ask takes a QUESTION that is not empty";
        // The range ends at 86400 seconds, which is one day, and 0 falls just below its start.
        QTest::newRow("an ask's timeout taken in milliseconds")
            << QStringList{"ask", "Lit?", "--timeout", "0"} << QByteArray()
            << "ask --timeout takes a whole number of seconds, 1 to 86400, not \"0\"";
        QTest::newRow("an ask's timeout that is no number")
            << QStringList{"ask", "Lit?", "--timeout", "1.5"} << QByteArray()
            << "ask --timeout takes a whole number of seconds, 1 to 86400, not \"1.5\"";
        // The awaited text is kept for the reply and is not part of what is sent.
        QTest::newRow("until with an escape")
            << QStringList{"send", "get device id", "--until", "\\r", "--timeout", "1000"}
            << QByteArray("\x1b?") << "";
        QTest::newRow("a bad escape") << QStringList{"send", "get device id", "--until", "\\q"}
                                      << QByteArray() << "--until \"\\q\": \\q is not an escape";
        QTest::newRow("nothing to wait for") << QStringList{"text", "a", "--until", ""}
                                             << QByteArray() << "--until \"\": nothing to wait for";
        QTest::newRow("--listen and --timeout both")
            << QStringList{"text", "a", "--listen", "5", "--timeout", "5"} << QByteArray()
            << "--listen and --timeout are the same";
        QTest::newRow("a pause under 30 ms")
            << QStringList{"font", "upload", "1", kFixtures + "/font_1bit.bmp", "--pause", "29"}
            << QByteArray() << "--pause takes a whole number, 30 or more, not \"29\"";
        QTest::newRow("a pause that is no number")
            << QStringList{"font", "upload", "1", kFixtures + "/font_1bit.bmp", "--pause", "abc"}
            << QByteArray() << "--pause takes a whole number, 30 or more, not \"abc\"";
        QTest::newRow("text outside Latin-1")
            << QStringList{"text", QString::fromUtf8("h\xc3\xa9llo\xe2\x82\xac")} << QByteArray()
            << QString::fromUtf8("text \"h\xc3\xa9llo\xe2\x82\xac\": character 6, "
                                 "\"\xe2\x82\xac\" (U+20AC), is not Latin-1");
        // This character takes two units in a QString. The message has to join them into U+1F600
        // and count them as one character, the second.
        QTest::newRow("until outside Latin-1")
            << QStringList{"text", "a", "--until", QString::fromUtf8("O\xf0\x9f\x98\x80")}
            << QByteArray()
            << QString::fromUtf8(
                   "--until \"O\xf0\x9f\x98\x80\": character 2, \"\xf0\x9f\x98\x80\" (U+1F600), "
                   "is not Latin-1");
        QTest::newRow("a wait without time")
            << QStringList{"wait"} << QByteArray() << "wait takes a number of milliseconds";
        // A negative number is a value to name, not an unknown option.
        QTest::newRow("a negative wait")
            << QStringList{"wait", "-5"} << QByteArray()
            << "wait takes a whole number of milliseconds, 0 or more, not \"-5\"";
        // A word that starts with a minus and a digit must reach the code string's own check, so
        // that the message names the bad value.
        QTest::newRow("a negative code string")
            << QStringList{"send", "-1"} << QByteArray()
            << "code string \"-1\": value 1, \"-1\", is not a decimal value";
        QTest::newRow("a negative parameter")
            << QStringList{"send", "set cursor position", "--x", "-5", "--y", "1"} << QByteArray()
            << "--x \"-5\" is not a decimal value";
        // The -5 is set aside as a value, and the option that really is unknown is the one
        // reported.
        QTest::newRow("a negative number and an unknown option")
            << QStringList{"wait", "-5", "--bogus"} << QByteArray() << "unknown option '--bogus'";
        QTest::newRow("a verdict on a step that waits for nothing")
            << QStringList{"send", "get device id", "--measure", "id"} << QByteArray()
            << "--measure needs a wait for the reply: --until, --idle or --timeout";
        QTest::newRow("a verdict's bad escape")
            << QStringList{"send", "get device id", "--until", "\\r", "--expect", "OK\\q"}
            << QByteArray() << "--expect \"OK\\q\": \\q is not an escape";
        QTest::newRow("a step's time without the text that ends it")
            << QStringList{"send", "get device id", "--timeout", "50", "--measure",
                           "t",    "--of",          "time"}
            << QByteArray() << "--of time measures until the awaited text: it needs --until";
        // Both bounds are strict, so no number can be above 3 and below 3 at once, and the pair is
        // refused before anything is sent.
        QTest::newRow("verdict options that contradict each other")
            << QStringList{"send", "get device id", "--until", "\\r",     "--measure",
                           "n",    "--above",       "3",       "--below", "3"}
            << QByteArray() << "--above 3 and --below 3";
        QTest::newRow("a negative --retries")
            << QStringList{"send", "get device id", "--until", "\\r", "--retries", "-1"}
            << QByteArray() << "--retries takes a whole number, 0 or more, not \"-1\"";
        // Neither the expected reply nor the number of retries changes the bytes: they are those
        // of the plain command.
        QTest::newRow("a verdict with its wait")
            << QStringList{"send",     "get device id", "--until",   "\\r",
                           "--expect", "SN\\x31\\r",    "--retries", "2"}
            << QByteArray("\x1b?") << "";
        QTest::newRow("not a step")
            << QStringList{"listen"} << QByteArray() << "\"listen\" is not a step";
        QTest::newRow("a screen without its check")
            << QStringList{"screen"} << QByteArray() << "\"screen\" is not a step";
    }
    void steps()
    {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            const std::optional<Step> step = parseStep(words, QDir::currentPath());
            QVERIFY(step);
            // Reached when the parser took the words, so a row that expects a mistake fails here
            // and does not pass by silence.
            QVERIFY2(error.isEmpty(), "no Usage thrown");
            const std::vector<std::uint8_t> sent = step->bytes();
            QCOMPARE(
                QByteArray(reinterpret_cast<const char *>(sent.data()), qsizetype(sent.size())),
                bytes);
        } catch (const Usage &usage) {
            // Needed beside the next check, because every text starts with the empty one and an
            // unexpected refusal would pass it.
            QVERIFY2(!error.isEmpty(), usage.what());
            QVERIFY2(QString::fromStdString(usage.what()).startsWith(error), usage.what());
        }
    }

    // A screen check's options, judged before any port opens: each
    // mistake is refused naming the option.
    void screenCheckMistakes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("error");
        // Without --pal-rows the grid has 16 rows counted from 0, so 15 is the last and the range
        // reaches one too far.
        QTest::newRow("a row beyond the grid")
            << QStringList{"--only-rows", "0-16"} << "--only-rows \"0-16\": numbers from 0 to 15";
        // With 20 rows the last is 19. The bound comes from the geometry given with the check, not
        // from a fixed 16.
        QTest::newRow("a row beyond a taller grid's is taken")
            << QStringList{"--pal-rows", "20", "--only-rows", "19"} << "";
        QTest::newRow("a range backwards")
            << QStringList{"--only-columns", "5-2"} << "--only-columns \"5-2\"";
        QTest::newRow("a cell without its column")
            << QStringList{"--skip-cells", "3"} << "--skip-cells \"3\": cells ROW:COLUMN";
        // Columns count from 0 as well, so a grid of 20 ends at 19.
        QTest::newRow("a cell beyond the columns")
            << QStringList{"--columns", "20", "--only-cells", "0:20"} << "--only-cells \"0:20\"";
        // This row and the next two spoil one part of NAME:KIND=VALUE each. The expected text ends
        // after the quoted limit, so the rest of the message is not tested.
        QTest::newRow("a limit of no measurement")
            << QStringList{"--limit", "sharpness:min=3"} << "--limit \"sharpness:min=3\"";
        QTest::newRow("a limit of no kind")
            << QStringList{"--limit", "contrast:least=3"} << "--limit \"contrast:least=3\"";
        QTest::newRow("a limit that is no number")
            << QStringList{"--limit", "contrast:min=high"} << "--limit \"contrast:min=high\"";
        QTest::newRow("columns beyond the chip's most")
            << QStringList{"--columns", "81"} << "--columns takes a whole number from 1 to 80";
        QTest::newRow("no time to wait")
            << QStringList{"--timeout", "0"} << "--timeout takes a whole number, 1 or more";
        // The path is repeated as written, and the text after the colon is left open.
        QTest::newRow("a calibration that is not there")
            << QStringList{"--calibration", "no-such-grid.json"}
            << "--calibration no-such-grid.json: ";
        QTest::newRow("a word") << QStringList{"now"}
                                << "screen check takes no words but its options";
    }
    void screenCheckMistakes()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, error);
        try {
            const std::optional<Step> step =
                parseStep(QStringList{"screen", "check"} + words, QDir::currentPath());
            QVERIFY(step);
            QVERIFY2(error.isEmpty(), "no Usage thrown");
            QCOMPARE(step->kind, Step::Kind::ScreenCheck);
        } catch (const Usage &usage) {
            QVERIFY2(!error.isEmpty(), usage.what());
            QVERIFY2(QString::fromStdString(usage.what()).startsWith(error), usage.what());
        }
    }

    void screenCheckOptions()
    {
        QTemporaryDir dir;
        QFile grid(dir.filePath("grid.json"));
        QVERIFY(grid.open(QIODevice::WriteOnly));
        grid.write(R"({"scaleX": 2.25, "scaleY": 2, "offsetX": 45.5, "offsetY": 40})");
        // Closing writes the buffered text to disk, which has to happen before the parser opens
        // the file.
        grid.close();
        // The calibration is given as a bare file name and found through the directory in the last
        // argument, where the file was just written.
        const std::optional<Step> step =
            parseStep({"screen", "check", "--columns", "24", "--ntsc-rows", "11", "--only-rows",
                       "0-2,5", "--skip-cells", "1:3,2:0", "--limit", "contrast:min=120", "--limit",
                       "worst_cell_similarity:marginal-min=0.8", "--settle-ms", "80",
                       "--calibration", "grid.json", "--keep-pictures"},
                      dir.path());
        QVERIFY(step);
        const ScreenCheck &check = step->screen;
        QCOMPARE(check.geometry.columns, 24);
        // Not given on the line, so it keeps its default while the NTSC rows beside it change.
        QCOMPARE(check.geometry.palRows, 16);
        QCOMPARE(check.geometry.ntscRows, 11);
        // The range 0-2 is spread out into 0, 1 and 2, and the single 5 follows.
        QCOMPARE(check.onlyRows, (std::vector<int>{0, 1, 2, 5}));
        QCOMPARE(check.skipCells, (std::vector<GridCell>{{1, 3}, {2, 0}}));
        QCOMPARE(check.limits,
                 (std::vector<PictureLimit>{{"contrast", "min", 120},
                                            {"worst_cell_similarity", "marginal-min", 0.8}}));
        QCOMPARE(check.settleMs, 80);
        QCOMPARE(check.timeoutMs, kDefaultPictureTimeoutMs);
        QVERIFY(check.calibration);
        QCOMPARE(*check.calibration, (lumaport::picture::GridFit{2.25, 2, 45.5, 40}));
        QVERIFY(check.keepPictures);
        QVERIFY(step->bytes().empty());
    }

    void awaitAndPause()
    {
        const auto until = parseStep({"send", "get device id", "--until", "\\r"}, ".");
        QCOMPARE(*until->await.until, QByteArray("\r"));
        // With --until and no time of its own, a step gets the default limit, so the wait still
        // ends if the text never comes.
        QCOMPARE(until->await.limitMs(), kDefaultUntilTimeoutMs);
        const auto listen = parseStep({"text", "a", "--listen", "800", "--hex"}, ".");
        QCOMPARE(listen->await.limitMs(), 800);
        QVERIFY(listen->await.hex);
        // A step with no wait option has nothing to await, and any() is how that is told.
        QVERIFY(!parseStep({"text", "a"}, ".")->await.any());
        // A font path is taken from the sequence file's directory; a slow hub
        // may have a longer pause.
        const auto font =
            parseStep({"font", "upload", "2", "font_1bit.bmp", "--pause", "120"}, kFixtures);
        QCOMPARE(font->pauseMs, 120);
        QCOMPARE(font->font, 2);
        // An upload is 48 blocks of 71 bytes, 3408 in all. Index 69 on the next line is thus still
        // inside the first block.
        QCOMPARE(font->bytes().size(), std::size_t(48 * 71));
        QCOMPARE(int(font->bytes()[69]), 48); // font 2's first block number
        // run's --pause stands for the steps that give none.
        QCOMPARE(
            parseStep({"font", "upload", "2", "font_1bit.bmp"}, kFixtures, nullptr, 80)->pauseMs,
            80);
        // The step's own pause wins over the one given for the whole run: 120 stays although 80 is
        // passed.
        QCOMPARE(parseStep({"font", "upload", "2", "font_1bit.bmp", "--pause", "120"}, kFixtures,
                           nullptr, 80)
                     ->pauseMs,
                 120);
        // The font is read while the step is parsed, so a missing file shows up here and not in
        // the middle of a run. It has its own exception type, apart from Usage.
        try {
            parseStep({"font", "upload", "1", "missing.bmp"}, kFixtures);
            QFAIL("a missing font file was taken");
        } catch (const FileRefused &refused) {
            // The file as written, the window's text, the system's reason.
            QCOMPARE(QString::fromUtf8(refused.what()),
                     "missing.bmp: Cannot open file " + kFixtures +
                         "/missing.bmp: No such file or directory");
        }
    }

    // A made-up machine: an FTDI adapter with its by-id link, a CDC ACM
    // device, a ttyS with a UART behind it and one without.
    void portsOfAMadeUpMachine()
    {
        QTemporaryDir root;
        const QString r = root.path();
        const QString usb = r + "/sys/devices/pci0000:00/usb1/1-2";
        // Each value ends with a line feed, which must not turn up in the description compared
        // below.
        QVERIFY(write(usb + "/idVendor", "0403\n") && write(usb + "/idProduct", "6001\n") &&
                write(usb + "/manufacturer", "FTDI\n") &&
                write(usb + "/product", "FT232R USB UART\n") &&
                write(usb + "/serial", "A9XYZ01\n"));
        // This device link leads to a directory two levels below the one with the USB ids, while
        // the link for ttyACM0 leads just one level below. The search has to find the ids from
        // either depth.
        QVERIFY(QDir().mkpath(usb + "/1-2:1.0/ttyUSB0"));
        QVERIFY(link(usb + "/1-2:1.0/ttyUSB0", r + "/sys/class/tty/ttyUSB0/device"));
        const QString acm = r + "/sys/devices/pci0000:00/usb1/1-3";
        // No manufacturer, product or serial number is written for this one, so its description
        // has to do without them.
        QVERIFY(write(acm + "/idVendor", "2341\n") && write(acm + "/idProduct", "0043\n"));
        QVERIFY(QDir().mkpath(acm + "/1-3:1.0"));
        QVERIFY(link(acm + "/1-3:1.0", r + "/sys/class/tty/ttyACM0/device"));
        // For these two ports the type decides: 4 is listed, and 0 means there is no UART behind
        // the name, so ttyS1 is left out.
        QVERIFY(write(r + "/sys/class/tty/ttyS0/type", "4\n"));
        QVERIFY(write(r + "/sys/class/tty/ttyS1/type", "0\n"));
        // A virtual console, with neither a device link nor a type, must not be listed.
        QVERIFY(write(r + "/sys/class/tty/tty1/dev", "4:1\n"));
        // Plain empty files stand in for the device nodes, since nothing is opened here.
        for (const char *device : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "tty1"})
            QVERIFY(write(r + "/dev/" + device, ""));
        const QString byId = "usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0";
        QVERIFY(link("../../ttyUSB0", r + "/dev/serial/by-id/" + byId));
        QVERIFY(link("../../ttyACM0", r + "/dev/serial/by-id/usb-Arduino_Uno_1234-if00"));

        const std::vector<SerialPortEntry> ports = listSerialPorts(r);
        QStringList shown;
        for (const auto &entry : ports)
            shown << describe(entry);
        // The whole list is compared, so the order counts too, and so does the absence of ttyS1
        // and tty1. The paths are shown without the temporary root.
        QCOMPARE(
            shown,
            (QStringList{"/dev/ttyUSB0  USB  0403:6001  \"FTDI FT232R USB UART\"  serial A9XYZ01\n"
                         "    /dev/serial/by-id/" +
                             byId + "\n",
                         "/dev/ttyACM0  USB ACM  2341:0043\n"
                         "    /dev/serial/by-id/usb-Arduino_Uno_1234-if00\n",
                         "/dev/ttyS0  UART\n"}));

        // --port takes a by-id name, or a prefix that fits one link only.
        QCOMPARE(resolvePortName(byId, r).name, r + "/dev/serial/by-id/" + byId);
        QCOMPARE(resolvePortName("usb-FTDI", r).name, r + "/dev/serial/by-id/" + byId);
        // This prefix fits the FTDI and the Arduino link alike, so it is refused with the count
        // and no adapter is picked.
        const ResolvedPort both = resolvePortName("usb-", r);
        QVERIFY(both.error.startsWith("--port usb- fits 2 adapters: "));
        // A path is handed back as given, without the root in front, and so is a name like COM7
        // that matches nothing here.
        QCOMPARE(resolvePortName("/dev/ttyS0", r).name, QStringLiteral("/dev/ttyS0"));
        QCOMPARE(resolvePortName("COM7", r).name, QStringLiteral("COM7"));
    }

    // A station's --port names: patterns over by-id names and device paths,
    // each device once, a link whose device has gone left out.
    void portsOfAStation_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("shown");
        // The test also makes a link usb-FTDI_C-port0 whose device is missing. The pattern fits
        // its name, yet it must not appear.
        QTest::newRow("a pattern over by-id names, in name order")
            << QStringList{"usb-FTDI*"} << QStringList{"usb-FTDI_A-port0", "usb-FTDI_B-port0"};
        QTest::newRow("a device path pattern")
            << QStringList{"/dev/ttyUSB?"} << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"};
        // Both patterns reach ttyUSB0, the first by way of its link. The name that came first is
        // kept, and the second pattern adds just ttyUSB1.
        QTest::newRow("a device named twice is taken once")
            << QStringList{"usb-FTDI_A*", "/dev/ttyUSB*"}
            << QStringList{"usb-FTDI_A-port0", "/dev/ttyUSB1"};
        // A name without a pattern is passed on even if no such device exists yet.
        QTest::newRow("a name as it stands, present or not")
            << QStringList{"/dev/ttyUSB9", "usb-FTDI_B"}
            << QStringList{"/dev/ttyUSB9", "usb-FTDI_B"};
        // Finding nothing is no error: the test asks for an empty error text in each row.
        QTest::newRow("a pattern that fits nothing")
            << QStringList{"usb-Prolific*"} << QStringList{};
        QTest::newRow("patterns are case-sensitive") << QStringList{"USB-*"} << QStringList{};
    }
    void portsOfAStation()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, shown);
        QTemporaryDir root;
        const QString r = root.path();
        for (const char *device : {"ttyUSB0", "ttyUSB1"})
            QVERIFY(write(r + "/dev/" + device, ""));
        QVERIFY(link("../../ttyUSB0", r + "/dev/serial/by-id/usb-FTDI_A-port0"));
        QVERIFY(link("../../ttyUSB1", r + "/dev/serial/by-id/usb-FTDI_B-port0"));
        // The link points to ttyUSB7, which is never made, so it dangles on purpose.
        QVERIFY(link("../../ttyUSB7", r + "/dev/serial/by-id/usb-FTDI_C-port0"));
        const StationPorts station = matchPorts(names, r);
        QCOMPARE(station.error, QString());
        QStringList names_;
        for (const StationPort &port : station.ports)
            names_ << port.name;
        QCOMPARE(names_, shown);
        // A by-id name opens its link; a path under the made-up root.
        for (const StationPort &port : station.ports)
            if (port.name.startsWith("usb-FTDI_A"))
                QCOMPARE(port.device, r + "/dev/serial/by-id/usb-FTDI_A-port0");
        // A plain prefix is held against the link names, so the dangling C counts as well and the
        // number is 3, where the pattern usb-FTDI* gives two ports.
        QVERIFY(matchPorts({"usb-FTDI"}, r).error.startsWith("--port usb-FTDI fits 3 adapters"));
    }

    void noPortsAtAll()
    {
        QTemporaryDir root;
        // The root has neither /dev nor /sys, and the answer is an empty list, not a failure.
        QVERIFY(listSerialPorts(root.path()).empty());
    }
};

QTEST_GUILESS_MAIN(TstCliSteps)
#include "tst_steps.moc"
