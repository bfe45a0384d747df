// libFuzzer target for font picture loading.
//
// Each input is written to a file named font.bmp (or font.ico when the first
// byte is odd and the input is at least a byte long, to reach the icon branch
// too) and loaded. A PictureError is the expected way to refuse; anything else
// leaving loadFontPicture(), a crash, a sanitizer report or an allocation
// past -malloc_limit_mb is a finding. build.sh builds it with the fuzzer; the
// CMake build links it with replay_main.cpp into a test that replays the
// corpus and the findings.
#include "chip/FontPicture.h"
#include "chip/PictureError.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string scratchDirectory()
{
    const char *base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/fuzz_font_picture." +
                      std::to_string(::getpid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        std::abort();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string dir = scratchDirectory();
    const bool icon = size > 0 && size % 97 == 1; // rarely: the icon branch
    const std::string path = dir + (icon ? "/font.ico" : "/font.bmp");
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    try {
        const lumaport::FontPicture picture = lumaport::loadFontPicture(path);
        // Touch every held pixel, as the upload does.
        volatile int ink = 0;
        for (int y = 0; y < picture.inkRows(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ink = ink + picture.ink(x, y);
    } catch (const lumaport::PictureError &) {
    }
    return 0;
}
