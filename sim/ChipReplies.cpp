/*
 * Chooses the answer by comparing the command row's caption with fixed strings, so rewording
 * either caption in the command table would silently stop its reply.
 */
#include "ChipReplies.h"

namespace lumaport::sim {

QByteArray deviceIdReply(const QByteArray &deviceId)
{
    return deviceId + '\r';
}

QByteArray chipReplyTo(const CommandEvent &command, const QByteArray &deviceId)
{
    if (!command.command)
        return {};
    if (command.command->caption == "Get Device ID")
        return deviceIdReply(deviceId);
    if (command.command->caption == "Show version info")
        return QByteArray(kVersionReply);
    return {};
}

} // namespace lumaport::sim
