// A serial adapter that a test can pull out and plug back in: a fresh
// pseudo-terminal pair each time, behind one stable name (a symbolic link,
// as /dev/serial/by-id keeps one for a USB adapter that re-enumerates as
// another ttyUSB).
#pragma once

#include "support/PtyPair.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <unistd.h>

namespace lumaport::test {

class ReplugPort
{
public:
    ReplugPort() { plugIn(); }
    ~ReplugPort() { ::unlink(name().c_str()); }
    ReplugPort(const ReplugPort &) = delete;
    ReplugPort &operator=(const ReplugPort &) = delete;

    // The stable name to open.
    std::string name() const { return m_dir.filePath(QStringLiteral("port")).toStdString(); }
    // The chip's side of the adapter plugged in now.
    PtyPair &chip() { return *m_chip; }

    // Plugged in: a new pseudo-terminal, the name renamed over to it at once.
    // False when the link could not be made.
    bool plugIn()
    {
        m_chip = std::make_unique<PtyPair>();
        const std::string fresh = name() + ".new";
        ::unlink(fresh.c_str());
        return ::symlink(m_chip->slavePath().c_str(), fresh.c_str()) == 0 &&
               ::rename(fresh.c_str(), name().c_str()) == 0;
    }
    // Pulled out: the line hangs up under whoever reads it, and the name goes.
    void unplug()
    {
        m_chip->closeMaster();
        ::unlink(name().c_str());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_chip;
};

} // namespace lumaport::test
