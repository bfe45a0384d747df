#!/usr/bin/env python3
"""The far side of COM1 for tst_serialport_win32.exe under Wine.

Opens a pseudo-terminal, links Wine's com1 to its device side, runs the test
program and answers its "ASK ..." lines (see tst_serialport_win32.cpp) from
the pseudo-terminal's other side. Exits with the program's status.
Usage: wine-serial-peer.py PROGRAM.exe   (WINEPREFIX must be set up)
"""
import os
import select
import subprocess
import sys
import tempfile
import termios
import time

SPEEDS = {getattr(termios, "B" + str(s)): str(s) for s in
          (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
CSIZES = {termios.CS5: "5", termios.CS6: "6", termios.CS7: "7", termios.CS8: "8"}


def describe(fd):
    iflag, _oflag, cflag, lflag, ispeed, ospeed, _cc = termios.tcgetattr(fd)
    return " ".join([
        "speed=" + SPEEDS.get(ospeed, "?%d" % ospeed),
        "ispeed=" + SPEEDS.get(ispeed, "?%d" % ispeed),
        "csize=" + CSIZES[cflag & termios.CSIZE],
        "parenb=%d" % bool(cflag & termios.PARENB),
        "cstopb=%d" % bool(cflag & termios.CSTOPB),
        "crtscts=%d" % bool(cflag & termios.CRTSCTS),
        "ixon=%d" % bool(iflag & termios.IXON),
        "ixoff=%d" % bool(iflag & termios.IXOFF),
        "icanon=%d" % bool(lflag & termios.ICANON),
        "echo=%d" % bool(lflag & termios.ECHO),
    ])


def read_exactly(fd, count, timeout=5.0):
    data = b""
    end = time.monotonic() + timeout
    while len(data) < count:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        data += os.read(fd, count - len(data))
    return data


def main():
    program = sys.argv[1]
    master, slave = os.openpty()
    # The line starts in settings of its own (19200 baud, two stop bits, both
    # kinds of flow control) so that the test sees the chip's settings applied
    # and these put back at close. A pseudo-terminal keeps 8 bits without
    # parity whatever it is told, so those two cannot show anything here.
    attrs = termios.tcgetattr(slave)
    attrs[0] |= termios.IXON | termios.IXOFF
    attrs[2] |= termios.CSTOPB | termios.CRTSCTS
    attrs[4] = attrs[5] = termios.B19200
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    raw = termios.tcgetattr(master)
    raw[0] = raw[1] = raw[3] = 0
    termios.tcsetattr(master, termios.TCSANOW, raw)

    # Wine's mount manager remakes the comN links when it starts: from the
    # system's serial devices, unless the registry names a device for the port.
    subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/d",
                    os.ttyname(slave), "/f"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com1")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    absent = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com42")
    if os.path.lexists(absent):
        os.remove(absent)

    # Wine's own diagnostics (its server dumps its objects when the line hangs
    # up) are shown only when the program fails.
    wine_log = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen(["wine", program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=wine_log, text=True, bufsize=1)
    for line in child.stdout:
        line = line.rstrip("\r\n")
        if not line.startswith("ASK "):
            print(line, flush=True)
            continue
        words = line.split()
        if words[1] == "settings":
            answer = describe(slave)
        elif words[1] == "read":
            answer = read_exactly(master, int(words[2])).hex()
        elif words[1] == "write":
            os.write(master, bytes.fromhex(words[2]))
            answer = "ok"
        elif words[1] == "hangup":
            os.close(master)
            answer = "ok"
        else:
            answer = "unknown request"
        child.stdin.write(answer + "\n")
        child.stdin.flush()
    status = child.wait()
    if status != 0:
        wine_log.seek(0)
        sys.stderr.write(wine_log.read()[-20000:])
    return status


if __name__ == "__main__":
    sys.exit(main())
