// lumaport-cli ports: the serial devices --port can name.
#include "Command.h"

#include "Bench.h"
#include "CliTerminal.h"
#include "SerialPorts.h"

namespace lumaport::cli {

int portsCommand(Invocation &, const QStringList &args)
{
    CommandParser line;
    if (!line.parse(args, "Usage: lumaport-cli ports\n"
                          "Lists the serial devices --port can name: the /dev/serial/by-id\n"
                          "links of USB adapters with the device each stands for, and the\n"
                          "ttyUSB, ttyACM and ttyS devices that exist and answer, with the\n"
                          "vendor and product ids, product name and serial number of USB\n"
                          "adapters (on Windows: the COM ports the system lists). --port takes\n"
                          "a by-id name, or a prefix that fits only one.\n"))
        return kExitDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw UsageError("ports takes no arguments");
    const std::vector<SerialPortEntry> ports = listSerialPorts(Bench::portsRoot());
    if (ports.empty()) {
        Stdout::write("No serial ports found: no USB serial adapter is plugged in and no "
                      "serial port answers.\n");
        return kExitDone;
    }
    for (const SerialPortEntry &entry : ports)
        if (!Stdout::write(describe(entry).toLocal8Bit().toStdString()))
            break;
    return kExitDone;
}

} // namespace lumaport::cli
