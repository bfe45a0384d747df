// Writes records into a journal as fast as it can, printing each record's id
// once the journal has taken it, until it is killed: what a station does at
// the moment its power goes.
#include "line/Journal.h"

#include <QCoreApplication>

#include <cstdio>

using namespace lumaport::line;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QString error;
    std::unique_ptr<Journal> journal = Journal::open(QString::fromLocal8Bit(argv[1]), &error);
    if (!journal) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (int n = 0;; ++n) {
        BoardRecord record = BoardRecord::made();
        record.station = QStringLiteral("writer");
        record.fixture = QStringLiteral("fixture-%1").arg(n % 4);
        record.result = QStringLiteral("passed");
        StepRecord step;
        step.line = 1;
        step.text = QStringLiteral("send \"get device id\" --until \"\\r\"");
        step.outcome = QStringLiteral("ok");
        step.setReply(QByteArray(200 + n % 300, 'x'));
        record.steps.push_back(step);
        if (!journal->add(record).isEmpty())
            return 1;
        std::printf("%s\n", qPrintable(record.id));
        std::fflush(stdout);
    }
}
