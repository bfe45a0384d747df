// lumaport-cli ports: the serial devices --port can name.
#include "Command.h"
#include "Invocation.h"

#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/SerialPorts.h"
#include "sequence/StepReport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lumaport::cli {

namespace {

// A port's JSON object: every field there, empty where it is not known.
QJsonObject portJson(const SerialPortEntry &entry)
{
    // byId is an array even for a single link, and an empty one for a port without links, so that
    // a reader need not test its type. QJsonObject keeps its keys sorted, so the order written
    // here does not matter.
    return {{QStringLiteral("device"), entry.device},
            {QStringLiteral("kind"), entry.kind},
            {QStringLiteral("byId"), QJsonArray::fromStringList(entry.byId)},
            {QStringLiteral("vendorId"), entry.vendorId},
            {QStringLiteral("productId"), entry.productId},
            {QStringLiteral("manufacturer"), entry.manufacturer},
            {QStringLiteral("product"), entry.product},
            {QStringLiteral("serial"), entry.serial}};
}

} // namespace

const CommandDeclaration kPortsDeclaration{
    .name = "ports",
    .alias = nullptr,
    .synopsis = "",
    .summary = "list the serial devices --port can name",
    .help = "Lists the serial devices --port can name: the /dev/serial/by-id\n"
            "links of USB adapters with the device each stands for, and the\n"
            "ttyUSB, ttyACM and ttyS devices that exist and answer, with the\n"
            "vendor and product ids, product name and serial number of USB\n"
            "adapters (on Windows: the COM ports the system lists). --port takes\n"
            "a by-id name, or a prefix that fits only one.\n"
            "With --json, one object a port (device, kind, byId, vendorId,\n"
            "productId, manufacturer, product, serial), and none when there\n"
            "are none.\n",
    .countMistake = "ports takes no arguments"};

// Lists the ports once and prints that one list, as JSON objects or as text. No port is opened by
// this function and the bench is used for its root path alone.
int portsCommand(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kPortsDeclaration);
    if (!line.parse(args))
        return kExitDone;
    line.arguments(); // none: throws for any
    const std::vector<SerialPortEntry> ports = listSerialPorts(Bench::portsRoot());
    // This branch comes before the test for an empty list: with --json and no ports, nothing at
    // all is printed, so that a program reading the lines never meets the sentence meant for
    // people.
    if (invocation.options().json) {
        for (const SerialPortEntry &entry : ports)
            if (!Stdout::write(jsonText(portJson(entry))))
                break;
        return kExitDone;
    }
    // Finding no ports is an answer, not a failure: the sentence goes to stdout and the status is
    // kExitDone.
    if (ports.empty()) {
        Stdout::write("No serial ports found: no USB serial adapter is plugged in and no "
                      "serial port answers.\n");
        return kExitDone;
    }
    // The text is turned into the locale's encoding for the terminal. The first write that fails
    // ends the loop, since the remaining lines would have nowhere to go.
    for (const SerialPortEntry &entry : ports)
        if (!Stdout::write(describe(entry).toLocal8Bit().toStdString()))
            break;
    return kExitDone;
}

} // namespace lumaport::cli
