// The board's model of what it was sent: a bench on a pseudo-terminal runs
// a sequence, and the model read from the bytes that left equals what the
// chip's side received, decoded as the virtual chip decodes it, for any
// geometry; a new board starts from power-up.
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/Steps.h"
#include "support/PtyPair.h"

#include "chip/ChipFont.h"
#include "screen/ChipDecoder.h"

#include <QDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::cli;

class SentScreenTest : public QObject
{
    Q_OBJECT

    static Step step(const QStringList &words)
    {
        std::optional<Step> parsed =
            parseStep(words, QStringLiteral(LUMAPORT_FONT_FIXTURES), nullptr, kMinimumPauseMs);
        if (!parsed)
            qFatal("not a step");
        return std::move(*parsed);
    }

    // The screen the chip's side makes of what reached it, as lumaport-sim
    // reads its line.
    static sim::ChipScreen asTheSimReadsIt(const QByteArray &line,
                                           const sim::ScreenGeometry &geometry)
    {
        sim::ChipScreen screen(geometry);
        sim::ChipDecoder decoder;
        for (const sim::SimEvent &event : decoder.feed(line, sim::SimClock::now()))
            screen.apply(event);
        for (const sim::SimEvent &event : decoder.finish())
            screen.apply(event);
        return screen;
    }

private slots:
    void theModelIsWhatLeft()
    {
        test::PtyPair pty;
        StopSignals stop;
        GlobalOptions options;
        options.quiet = true;
        options.json = true;
        Bench bench(options, stop,
                    BoardSetup{.device = QString::fromStdString(pty.slavePath()),
                               .messages = nullptr,
                               .uploadProgress = {}});
        const std::vector<Step> steps{
            step({"font", "upload", "1", "font_1bit.bmp"}),
            step({"send", "clear screen"}),
            step({"send", "set cursor position", "--x", "2", "--y", "1"}),
            step({"text", "HI"}),
            step({"send", "inverted mode"}),
            step({"text", "!"}),
        };
        std::size_t ended = 0;
        const SequenceEnd end = bench.runSequence(
            steps, [&](const Step &, const StepResult &, std::size_t) { ++ended; });
        QCOMPARE(end.status, kExitDone);
        QCOMPARE(ended, steps.size());
        const QByteArray line = pty.readAvailable();
        // The wire carries what the steps send, nothing more or less.
        QByteArray written;
        for (const Step &each : steps) {
            const std::vector<std::uint8_t> bytes = each.bytes();
            written.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        }
        QCOMPARE(line, written);
        QCOMPARE(bench.sentScreen().bytesSent(), std::size_t(written.size()));

        for (const sim::ScreenGeometry geometry :
             {sim::ScreenGeometry{}, sim::ScreenGeometry{.columns = 12, .palRows = 4}}) {
            const sim::ChipScreen model = bench.sentScreen().expected(geometry);
            const sim::ChipScreen chip = asTheSimReadsIt(line, geometry);
            QCOMPARE(model.columns(), geometry.columns);
            for (int y = 0; y < model.rows(); ++y)
                for (int x = 0; x < model.columns(); ++x)
                    QCOMPARE(model.cell(x, y), chip.cell(x, y));
            QCOMPARE(model.font(0), chip.font(0));
            QCOMPARE(model.settings(), chip.settings());
            QCOMPARE(model.cell(2, 1).code, std::uint8_t('H'));
            QVERIFY(model.cell(4, 1).inverted);
            QCOMPARE(model.font(0), ChipFont::fromPicture(steps[0].picture));
        }

        // The next board on the bench starts from power-up.
        const std::vector<Step> next{step({"text", "B"})};
        bench.runSequence(next, [](const Step &, const StepResult &, std::size_t) {});
        const sim::ChipScreen model = bench.sentScreen().expected({});
        QCOMPARE(model.cell(0, 0).code, std::uint8_t('B'));
        QVERIFY(!model.cell(2, 1).written);
        QCOMPARE(model.font(0), ChipFont());
    }
};

QTEST_GUILESS_MAIN(SentScreenTest)
#include "tst_sentscreen.moc"
