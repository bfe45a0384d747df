/*
 * Picks the simulator's answer to a command by its caption; an event with no command set gets
 * empty bytes.
 */
#include "ChipReplies.h"

namespace lumaport::sim {

QByteArray deviceIdReply(const QByteArray &deviceId)
{
    return deviceId + '\r';
}

QByteArray chipReplyTo(const CommandEvent &command, const QByteArray &deviceId,
                       const QByteArray &versionReply)
{
    if (!command.command)
        return {};
    // The match is exact and case-sensitive, so a caption reworded elsewhere silently gets no
    // reply.
    if (command.command->caption == "Get Device ID")
        return deviceIdReply(deviceId);
    if (command.command->caption == "Show version info")
        return versionReply;
    return {};
}

} // namespace lumaport::sim
