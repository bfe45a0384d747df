/*
 * Paints the blank font picture cell by cell, each tint chosen from the character code alone.
 */
#include "FontTemplate.h"

#include "chip/FontPicture.h"

namespace lumaport {

QImage fontTemplateImage()
{
    constexpr int kCellWidth = 8;
    QImage image(FontPicture::kWidth, FontPicture::kInkRows, QImage::Format_RGB32);
    for (int c = 0; c < 256; ++c) {
        // Group starts are tested first: code 0x10 is even and would otherwise get the plain
        // ground.
        const QRgb tint = c % 16 == 0  ? kTemplateGroupStart
                          : c % 2 == 1 ? kTemplateOddCell
                                       : kTemplateGround;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < kCellWidth; ++x)
                image.setPixel(kCellWidth * c + x, y, 0xFF000000u | tint);
    }
    return image;
}

} // namespace lumaport
