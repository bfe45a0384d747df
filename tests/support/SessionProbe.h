// What a test looks at inside a bench session that no face ever needs: the
// open port itself and the session's reader.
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
    static Receiver &receiver(const BenchSession &session) { return *session.m_receiver; }
};

} // namespace lumaport::test
