// One picture as a video source gave it.
#pragma once

#include <QImage>

#include <cstdint>

namespace lumaport::video {

struct Frame
{
    QImage image;            // Format_Grayscale8, as the source gives it: any size
    std::int64_t ptsNs = -1; // the buffer's presentation time, -1 when none
    bool interlaced = false; // the caps say interlaced (both fields woven in one image)
};

} // namespace lumaport::video
