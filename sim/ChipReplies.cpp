#include "ChipReplies.h"

namespace lumaport::sim {

QByteArray chipReplyTo(const CommandEvent &command)
{
    if (!command.command)
        return {};
    if (command.command->caption == "Get Device ID")
        return QByteArray(kDeviceIdReply);
    if (command.command->caption == "Show version info")
        return QByteArray(kVersionReply);
    return {};
}

} // namespace lumaport::sim
