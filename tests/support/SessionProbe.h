// What a test looks at inside a bench session that no face ever needs: the
// open port itself. (The session's readers are watched through the watch a
// test gives in SessionSetup::receiver.)
#pragma once

#include "core/BenchSession.h"

#include <memory>

namespace lumaport::test {

struct SessionProbe
{
    // The open port, or null.
    static std::shared_ptr<SerialPort> port(const BenchSession &session)
    {
        return session.m_handle.get();
    }
};

} // namespace lumaport::test
