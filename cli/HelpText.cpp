/*
 * Holds the long usage texts as constant string literals and hands them to the callers that print
 * them. The program's own help is put together from three pieces, because the lines for --port
 * differ between Windows and other systems and have to stand in the middle of the text. The help
 * for run has no such part and is returned as it stands. Nothing here is computed from the command
 * tables or the exit constants, so a change to a command, a default or a status has to be repeated
 * in these texts by hand.
 */
#include "HelpText.h"

namespace lumaport::cli {

namespace {

// The last line is the heading of the options, so the text that follows in programHelp must start
// with an option. Every line carries its own \n and is wrapped by hand to fit 80 columns. The
// count of 19 commands is plain text and does not follow the chip's table. A doubled backslash, as
// in \\r, prints as one, which is what the user has to type.
const char *const kHelpBeforePort =
    "Usage: lumaport-cli [--port PORT] [--quiet] [--json] COMMAND [ARGS]\n"
    "Drives a ZQ4800-series video chip on a serial port (9600 baud, 8N1), exactly\n"
    "as the Lumaport window does.\n"
    "\n"
    "Commands:\n"
    "  commands                   list the chip's 19 commands: caption, default code,\n"
    "                             parameters\n"
    "  send NAME|CODE [--x N] [--y N] [--pos N] [--as-window] [WAIT]\n"
    "                             send one command by its caption (any case, \"clear\n"
    "                             screen\") or as a code string (\"27,83,3,3\")\n"
    "  text STRING [WAIT]         send free text, one byte a character (Latin-1)\n"
    "  font upload 1|2|3 FILE [--pause MS] [WAIT]\n"
    "                             upload a 2048-pixel-wide BMP picture as that font\n"
    "  run FILE|- [--pause MS] [--dry-run]\n"
    "                             run a sequence of these steps (and wait MS) with\n"
    "                             the port opened once; see lumaport-cli run --help\n"
    "  font check|preview|template|from-psf ...\n"
    "                             font pictures: see lumaport-cli font --help\n"
    "  listen [--hex] [--seconds S] [--idle MS] [--until TEXT] [--reconnect]\n"
    "                             print received bytes until Ctrl+C, S seconds, MS\n"
    "                             milliseconds of silence or TEXT\n"
    "                             (--reconnect: wait for an absent or unplugged device)\n"
    "  ports                      list the serial devices --port can name\n"
    "\n"
    "WAIT: after the write, --until TEXT (as soon as TEXT has arrived; C escapes\n"
    "such as \\r), --idle MS (after MS of silence), --timeout MS (at most MS);\n"
    "--hex prints what arrived as hex pairs. --listen MS is --timeout MS.\n"
    "\n"
    "Options, before or after the command:\n";

// Goes on with the option list that the --port lines open, so its descriptions start in the same
// column, after 16 characters. The exit statuses are written as digits and must agree with the
// constants the commands return. The signal examples follow 128 + N: SIGINT is 2 and gives 130,
// SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129. The refusal of --json by the font tools
// is made in fontCommand.
const char *const kHelpAfterPort =
    "  --quiet       no progress and no port name on stderr; messages about\n"
    "                failures still come\n"
    "  --json        one JSON object a line on stdout instead of the received bytes:\n"
    "                a step's (line, step, sent, received, reply, result, reason,\n"
    "                ms), a listen's runs and events, ports and commands; a port\n"
    "                that does not open is a failed step with its reason. The\n"
    "                font tools refuse it.\n"
    "  -h, --help    this text; COMMAND --help explains a command\n"
    "  -v, --version the version\n"
    "\n"
    "Received bytes go to stdout unchanged; progress and messages go to stderr.\n"
    "The port is held, exclusively, only while a command (or a run) runs.\n"
    "\n"
    "Exit status: 0 done, 1 the port or a file failed (open, settings, write,\n"
    "read, stdout), 2 usage, 3 a refused font file, 4 a wait timed out without\n"
    "the awaited text, 128 + N stopped by signal N (130 Ctrl+C, 143 TERM, 129 a\n"
    "closed terminal).\n";

// The indented sample is meant to be copied into a sequence file, so its quoting and its \r escape
// must print just as a step line is written. The defaults named here (30 ms of pause, a probe
// every 500 ms, a 400 ms probe timeout) are text only and set nothing. The highest status wins on
// several boards: boards that end with 0, 1 and 4 make the run end with 4.
const char *const kRunHelp =
    "Usage: lumaport-cli run FILE|- [--pause MS] [--dry-run]\n"
    "                            [--each [--count N] [--next replug|enter|probe]\n"
    "                                    [--probe STEP]]\n"
    "Runs the steps of FILE (- for standard input) with the port opened once:\n"
    "DTR and RTS are raised once, and the device's settings restored once, at the\n"
    "end. One step a line, in the words of the single commands:\n"
    "    # board bring-up\n"
    "    font upload 1 fonts/main.bmp\n"
    "    send \"clear screen\"\n"
    "    send \"set cursor position\" --x 2 --y 1\n"
    "    text \"BOARD OK\"\n"
    "    send \"get device id\" --until \"\\r\" --timeout 1000\n"
    "    wait 200\n"
    "Words are quoted as in a POSIX shell; # starts a comment; paths are relative\n"
    "to FILE. The whole file is checked before the port opens: a bad step exits\n"
    "2 (3 for a refused font file), naming its line, and sends nothing. The first\n"
    "step that fails ends the run with 1 (4 for a wait that timed out), naming its\n"
    "line and how many steps were done. A mistake in FILE is told on one line.\n"
    "  --pause MS  the silence after each font block, for every font upload that\n"
    "              gives no --pause of its own: 30 (the default) or more\n"
    "  --dry-run   print each step's bytes in hex; the port is not opened\n"
    "Both may stand anywhere on the command line, as --port may.\n"
    "With several --port, or a pattern (--port 'usb-FTDI*', --port '/dev/ttyUSB*'),\n"
    "it runs on every board at once, each failing alone, and ends with a summary;\n"
    "the status is the highest of the boards' (see man lumaport-cli).\n"
    "  --each      a station loop: each board as its port appears, one at a time per\n"
    "              port, until a signal; then the tally of boards passed and failed\n"
    "  --count N   with --each: end after N boards\n"
    "  --next HOW  with --each, what says the next board is in its fixture:\n"
    "              replug  its port appears (the default; pull the last one out)\n"
    "              enter   the operator presses Enter (end of input ends the loop);\n"
    "                      for fixtures that stay plugged in, RS-232 ones too\n"
    "              probe   it answers the probe, sent every 500 ms, after the last\n"
    "                      board stopped answering; the reply names the board on\n"
    "                      its result line\n"
    "  --probe STEP  with --next probe: the step that asks, with its wait, as in\n"
    "              FILE (default: send \"get device id\" --until \"\\r\" --timeout 400)\n";

// --port's lines: the ports COM1 and COM2 stand for on this system.
const char *portHelp()
{
#ifdef _WIN32
    // The literal doubles each backslash, so the last example prints as \\.\COM10, the form
    // Windows needs for port numbers above 9.
    return "  --port PORT   COM1 (the default) or COM2, in any case, the ports named by\n"
           "                LUMAPORT_COM1 and LUMAPORT_COM2 when set; anything else is a\n"
           "                device name (COM3, \\\\.\\COM10)\n";
#else
    // Names the same variables as the Windows text, but also the devices used when they are not
    // set. Both versions must keep the 16-character indent of the other options.
    return "  --port PORT   COM1 (the default) or COM2, in any case: the devices named by\n"
           "                LUMAPORT_COM1 and LUMAPORT_COM2 (else /dev/ttyS0 and\n"
           "                /dev/ttyS1); anything else is a device path\n";
#endif
}

} // namespace

std::string programHelp()
{
    // The first piece is made a std::string because + cannot join two plain character pointers.
    // The order matters: heading, --port lines, then the remaining options.
    return std::string(kHelpBeforePort) + portHelp() + kHelpAfterPort;
}

const char *runHelp()
{
    // The pointer is to a literal that lives as long as the program, so callers neither free nor
    // copy it.
    return kRunHelp;
}

} // namespace lumaport::cli
