// A serial adapter that a test can pull out and plug back in: a fresh
// pseudo-terminal pair each time, behind one stable name (a symbolic link,
// as /dev/serial/by-id keeps one for a USB adapter that re-enumerates as
// another ttyUSB).
#pragma once

#include "support/PtyPair.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace lumaport::test {

class ReplugPort
{
public:
    // Plugged in, behind "port" in a folder of its own.
    ReplugPort() { plugIn(); }
    // Not plugged in yet, behind name (a by-id name the test makes up).
    explicit ReplugPort(std::string name) : m_name(std::move(name)) {}
    ~ReplugPort() { ::unlink(name().c_str()); }
    ReplugPort(const ReplugPort &) = delete;
    ReplugPort &operator=(const ReplugPort &) = delete;

    // The stable name to open.
    std::string name() const
    {
        return m_name.empty() ? m_dir.filePath(QStringLiteral("port")).toStdString() : m_name;
    }
    // The chip's side of the adapter plugged in now.
    PtyPair &chip() { return *m_chip; }

    // Plugged in: a new pseudo-terminal, the name renamed over to it at once;
    // beforeNamed sees the new device first, while nobody can find it yet.
    // False when the link could not be made.
    bool plugIn(const std::function<void(const std::string &device)> &beforeNamed = {})
    {
        m_chip = std::make_unique<PtyPair>();
        if (beforeNamed)
            beforeNamed(m_chip->slavePath());
        const std::string fresh = name() + ".new";
        ::unlink(fresh.c_str());
        return ::symlink(m_chip->slavePath().c_str(), fresh.c_str()) == 0 &&
               ::rename(fresh.c_str(), name().c_str()) == 0;
    }
    // Pulled out: the line hangs up under whoever reads it, and the name goes.
    void unplug()
    {
        if (m_chip)
            m_chip->closeMaster();
        ::unlink(name().c_str());
    }

private:
    std::string m_name;
    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_chip;
};

} // namespace lumaport::test
