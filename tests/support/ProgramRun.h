// Running one of Lumaport's programs as a test would from a shell: to its end,
// with its exit status and what it printed, or as a child that the test
// drives and that is killed if the test ends first.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumaport::test {

constexpr int kProgramTimeoutMs = 20000;

struct Run
{
    int code = -1; // -1: it did not end normally in time
    QByteArray out;
    QByteArray err;
};

// The number of lines of a program's output that contain what: a message
// said once is one line.
inline int linesWith(const QByteArray &text, const QByteArray &what)
{
    int count = 0;
    for (const QByteArray &line : text.split('\n'))
        count += line.contains(what) ? 1 : 0;
    return count;
}

inline Run
runProgram(const QString &program, const QStringList &args,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(kProgramTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Writes a file the program will read (a sequence, a font); false when it
// could not be written whole.
inline bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A child process that does not outlive its test.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    QProcess &process() { return m_process; }

protected:
    QProcess m_process;
};

} // namespace lumaport::test
