// The Win32 serial backend against a real line: COM1 is the device side of a
// pseudo-terminal whose other side the driving script (wine-serial-peer.py)
// holds. The program asks the peer for what only that side can see with lines
// "ASK <request>" on stdout and reads the answer from stdin:
//   ASK settings      -> "speed=9600 csize=8 parenb=0 cstopb=0 crtscts=0 ixon=0 ixoff=0"
//   ASK read N        -> the next N bytes that arrived, in hex ("" if none came)
//   ASK write HEX     -> "ok" once the bytes are on their way to COM1
//   ASK hangup        -> "ok" once the peer's side is closed
// Results are "ok - name" / "FAIL - name: why" lines; the exit status is the
// number of failures.
#include "serial/PortDevices.h"
#include "serial/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace lumaport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int g_failures = 0;

// The backend's reads end on their own after a second with nothing (and look
// at the abort event then): a read that ends well before that was woken by
// the abort or by its own timeout, not by the driver. The margin is for a
// loaded machine.
constexpr long long kWellBeforeTheReadSlice = 900;

void check(bool ok, const std::string &name, const std::string &why = std::string())
{
    if (ok) {
        std::cout << "ok - " << name << std::endl;
    } else {
        ++g_failures;
        std::cout << "FAIL - " << name << (why.empty() ? "" : ": " + why) << std::endl;
    }
}

void note(const std::string &text)
{
    std::cout << "# " << text << std::endl;
}

// Wine emulates the communications functions on top of termios and cannot
// show everything Windows does; those checks report instead of failing there.
bool underWine()
{
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

void checkUnlessWine(bool ok, const std::string &name, const std::string &why = std::string())
{
    if (!ok && underWine())
        std::cout << "skip - " << name << " (not shown by Wine" << (why.empty() ? "" : ": " + why)
                  << ")" << std::endl;
    else
        check(ok, name, why);
}

std::string ask(const std::string &request)
{
    std::cout << "ASK " << request << std::endl;
    std::string answer;
    std::getline(std::cin, answer);
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    return answer;
}

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (auto b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string field(const std::string &settings, const std::string &key)
{
    std::istringstream in(settings);
    std::string word;
    while (in >> word) {
        if (word.rfind(key + "=", 0) == 0)
            return word.substr(key.size() + 1);
    }
    return "?";
}

void absentPortSaysWhichStep()
{
    auto result = SerialPort::open("COM42");
    check(!result.port && result.failedStep == SerialPort::OpenStep::Open,
          "an absent port fails at opening", result.detail);
    check(result.detail.rfind("open COM42: ", 0) == 0 && result.detail.size() > 12,
          "an absent port's reason names the port and the system's reason", result.detail);
    note("absent port: " + result.detail);
}

void fileIsNotAPort()
{
    char dir[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, dir);
    const std::string path = std::string(dir) + "lumaport-not-a-port.txt";
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(f);
    auto result = SerialPort::open(path);
    check(!result.port && result.failedStep == SerialPort::OpenStep::GetSettings,
          "a file fails at reading the settings", result.detail);
    note("file: " + result.detail);
    ::DeleteFileA(path.c_str());
}

void portSettingsSeenOnTheLine(SerialPort &)
{
    const std::string s = ask("settings");
    note("line as the peer sees it: " + s);
    check(field(s, "speed") == "9600", "9600 baud", s);
    check(field(s, "csize") == "8", "8 data bits", s);
    check(field(s, "parenb") == "0", "no parity", s);
    check(field(s, "cstopb") == "0", "one stop bit", s);
    check(field(s, "crtscts") == "0", "no hardware flow control", s);
    check(field(s, "ixon") == "0" && field(s, "ixoff") == "0", "no software flow control", s);
}

void writeIsDeliveredWhole(SerialPort &port)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 600; ++i)
        bytes.push_back(std::uint8_t(i * 7 + i / 256));
    const int callsBefore = port.writeCalls();
    const auto start = Clock::now();
    const auto status = port.write(bytes.data(), bytes.size());
    note("write of 600 bytes took " + std::to_string(msSince(start)) + " ms");
    check(status == SerialPort::WriteStatus::Written, "a write returns Written", port.error());
    check(port.writeCalls() == callsBefore + 1, "a write counts as one write action");
    const std::string arrived = ask("read 600");
    check(arrived == hex(bytes), "every byte of the write arrives, in order",
          std::to_string(arrived.size() / 2) + " bytes arrived");
}

void readsTakeWhatArrived(SerialPort &port)
{
    ask("write a5");
    std::uint8_t byte = 0;
    auto status = port.readByte(byte, 3000ms);
    check(status == SerialPort::ReadStatus::Byte && byte == 0xa5, "a byte from the line is read");

    ask("write 010203ff");
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[16];
    const auto start = Clock::now();
    while (got.size() < 4 && msSince(start) < 3000) {
        std::size_t count = 0;
        status = port.readBytes(buffer, sizeof buffer, count, 3000ms);
        if (status != SerialPort::ReadStatus::Byte)
            break;
        got.insert(got.end(), buffer, buffer + count);
    }
    check(hex(got) == "010203ff", "readBytes takes the waiting bytes", hex(got));

    const auto waitStart = Clock::now();
    status = port.readByte(byte, 150ms);
    const auto waited = msSince(waitStart);
    note("a 150 ms read on a silent line returned after " + std::to_string(waited) + " ms");
    check(status == SerialPort::ReadStatus::TimedOut, "a silent line times out");
    check(waited >= 140 && waited < kWellBeforeTheReadSlice, "the timeout is kept",
          std::to_string(waited) + " ms");
}

// The window's reader asks for up to 4096 bytes with no timeout, lumaport-cli
// for one byte with a timeout: whatever the buffer's room and the timeout, a
// read must end as soon as bytes are there, not when its buffer is full or
// the driver's read slice is over.
void readsEndOnArrivalWhateverTheirRoom(SerialPort &port)
{
    struct Case
    {
        std::size_t capacity;
        std::chrono::milliseconds timeout;
    };
    const Case cases[] = {{1, -1ms},     {16, -1ms},   {4096, -1ms},
                          {65536, -1ms}, {16, 5000ms}, {4096, 5000ms}};
    for (const Case &c : cases) {
        const std::string name =
            "a read with room for " + std::to_string(c.capacity) +
            (c.timeout.count() < 0 ? " bytes and no timeout" : " bytes and a 5 s timeout");
        std::vector<std::uint8_t> buffer(c.capacity);
        std::size_t count = 0;
        SerialPort::ReadStatus status = SerialPort::ReadStatus::Failed;
        Clock::time_point returned;
        std::atomic<bool> ended{false};
        std::thread reader([&] {
            status = port.readBytes(buffer.data(), buffer.size(), count, c.timeout);
            returned = Clock::now();
            ended.store(true);
        });
        std::this_thread::sleep_for(200ms); // the read is pending by now
        const auto written = Clock::now();
        ask("write 4c756d61");
        // A read that never ends on its own is woken, so that the program goes
        // on to report it.
        bool late = false;
        for (int i = 0; i < 30 && !late; ++i) {
            std::this_thread::sleep_for(100ms);
            late = i == 29 && !ended.load();
        }
        if (late)
            port.abortRead();
        reader.join();
        if (late) {
            // An abort that found bytes already taken stays for the next read.
            std::uint8_t byte = 0;
            port.readByte(byte, 0ms);
        }
        const auto latency =
            std::chrono::duration_cast<std::chrono::milliseconds>(returned - written).count();
        note(name + ": returned " + std::to_string(count) + " bytes " + std::to_string(latency) +
             " ms after they were written");
        const std::string got = hex(std::vector<std::uint8_t>(
            buffer.begin(), buffer.begin() + std::min<std::size_t>(count, 4)));
        check(status == SerialPort::ReadStatus::Byte && !late && latency < kWellBeforeTheReadSlice,
              name + " ends when bytes arrive",
              late ? "it had not returned after 3 s" : std::to_string(latency) + " ms");
        // What the first read left is read now, so each case starts empty.
        std::string rest = got;
        while (rest.size() < 8) {
            std::uint8_t byte = 0;
            if (port.readByte(byte, 1000ms) != SerialPort::ReadStatus::Byte)
                break;
            rest += hex({byte});
        }
        check(rest == "4c756d61", name + " loses no byte", rest);
    }

    // Bytes that wait in the driver are taken by one read, however much room
    // it has, and at once.
    ask("write 0102030405060708");
    std::this_thread::sleep_for(300ms);
    std::vector<std::uint8_t> buffer(4096);
    std::size_t count = 0;
    const auto start = Clock::now();
    const auto status = port.readBytes(buffer.data(), buffer.size(), count);
    const auto took = msSince(start);
    buffer.resize(count);
    check(status == SerialPort::ReadStatus::Byte && hex(buffer) == "0102030405060708" &&
              took < kWellBeforeTheReadSlice,
          "one read takes every byte that waits",
          hex(buffer) + " after " + std::to_string(took) + " ms");
}

void abortWakesABlockedRead(SerialPort &port)
{
    SerialPort::ReadStatus status = SerialPort::ReadStatus::Byte;
    Clock::time_point returned;
    std::thread reader([&] {
        std::uint8_t byte = 0;
        status = port.readByte(byte);
        returned = Clock::now();
    });
    std::this_thread::sleep_for(300ms); // the reader is inside its wait by now
    const auto aborted = Clock::now();
    port.abortRead();
    reader.join();
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(returned - aborted).count();
    note("abortRead() woke the blocked read after " + std::to_string(latency) + " ms");
    check(status == SerialPort::ReadStatus::Aborted, "an aborted read returns Aborted");
    check(latency < kWellBeforeTheReadSlice, "an aborted read returns at once",
          std::to_string(latency) + " ms");

    port.abortRead();
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    status = port.readByte(byte);
    check(status == SerialPort::ReadStatus::Aborted && msSince(start) < kWellBeforeTheReadSlice,
          "an abort with no read pending ends the next read at once");

    // The abort was used up: a byte is read normally again.
    ask("write 5a");
    status = port.readByte(byte, 3000ms);
    check(status == SerialPort::ReadStatus::Byte && byte == 0x5a, "reading goes on after an abort");
}

void closeWakesTheReaderAndRestores(std::shared_ptr<SerialPort> port)
{
    SerialPort::ReadStatus status = SerialPort::ReadStatus::Byte;
    std::thread reader([&] {
        std::uint8_t byte = 0;
        status = port->readByte(byte);
    });
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    port->close();
    const auto took = msSince(start);
    reader.join();
    note("close() with a blocked reader took " + std::to_string(took) + " ms");
    check(status == SerialPort::ReadStatus::Aborted || status == SerialPort::ReadStatus::Closed,
          "close() ends a blocked read");
    check(took < kWellBeforeTheReadSlice, "close() does not wait for a byte",
          std::to_string(took) + " ms");
    check(!port->isOpen(), "the port says it is closed");
    const std::uint8_t one = 1;
    check(port->write(&one, 1) == SerialPort::WriteStatus::DeviceGone,
          "a write after close fails as DeviceGone");
    std::uint8_t byte = 0;
    check(port->readByte(byte, 10ms) == SerialPort::ReadStatus::Closed,
          "a read after close returns Closed");

    const std::string s = ask("settings");
    note("line after close: " + s);
    check(field(s, "speed") == "19200" && field(s, "cstopb") == "1" && field(s, "crtscts") == "1",
          "the line's own speed, stop bits and hardware flow control are put back at close", s);
    checkUnlessWine(field(s, "ixon") == "1" && field(s, "ixoff") == "1",
                    "the line's own software flow control is put back at close", s);
}

} // namespace

int main()
{
    check(SerialPort::writeDeadline(0) == 2000ms && SerialPort::writeDeadline(960) == 3000ms,
          "the write deadline is the bytes' time at 9600 baud plus two seconds");
    check(devicePathFor("COM1") ==
              (std::getenv("LUMAPORT_COM1") ? std::getenv("LUMAPORT_COM1") : std::string("COM1")),
          "COM1 is the system's COM1 unless LUMAPORT_COM1 names another");
    check(devicePathFor("COM2") ==
              (std::getenv("LUMAPORT_COM2") ? std::getenv("LUMAPORT_COM2") : std::string("COM2")),
          "COM2 is the system's COM2 unless LUMAPORT_COM2 names another");

    absentPortSaysWhichStep();
    fileIsNotAPort();

    auto opened = SerialPort::open("COM1");
    check(opened.port != nullptr, "COM1 opens", opened.detail);
    if (!opened.port)
        return g_failures;
    auto port = opened.port;
    check(port->isOpen() && port->path() == "COM1", "the port knows its name");

    auto second = SerialPort::open("COM1");
    checkUnlessWine(!second.port && second.failedStep == SerialPort::OpenStep::Open,
                    "a port already open is busy", second.detail);
    note("second open: " + (second.port ? std::string("succeeded") : second.detail));
    second.port.reset();

    portSettingsSeenOnTheLine(*port);
    writeIsDeliveredWhole(*port);
    readsTakeWhatArrived(*port);
    readsEndOnArrivalWhateverTheirRoom(*port);
    abortWakesABlockedRead(*port);
    closeWakesTheReaderAndRestores(port);

    auto again = SerialPort::open("COM1");
    check(again.port != nullptr, "the port opens again after close", again.detail);
    if (again.port) {
        ask("hangup");
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        const auto status = again.port->write(bytes, sizeof bytes);
        note("write after the peer hung up: status " + std::to_string(int(status)) + ", " +
             again.port->error());
        // The hang-up under a read is the device gone, as lumaport-cli listen
        // --reconnect and the window's reconnecting need; a removed USB
        // adapter's own errors cannot be shown here.
        std::uint8_t received = 0;
        const auto read = again.port->readByte(received, std::chrono::milliseconds(500));
        check(read == SerialPort::ReadStatus::DeviceGone,
              "a read after the peer hung up finds the device gone", again.port->error());
        again.port->close();
    }

    std::cout << (g_failures ? "FAILED: " + std::to_string(g_failures) : std::string("PASSED"))
              << std::endl;
    return g_failures;
}
