/*
 * Unpacks a font's 48 blocks, bit by bit, into one two-colour image.
 */
#include "UploadedPicture.h"

namespace lumaport::sim {

QImage pictureFromBlocks(const FontBlocks &blocks)
{
    QImage image(kFontWidth, kFontHeight, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int r = 0; r < kFontHeight; ++r) {
        for (int q = 0; q < 4; ++q) {
            const auto &block = blocks[static_cast<std::size_t>(4 * r + q)];
            for (int k = 0; k < 64; ++k) {
                for (int l = 0; l < 8; ++l) {
                    // The mask walks from left to right: block 5 (r = 1, q = 1), byte 2, mask 0x40
                    // gives x = 512 + 16 + 1 = 529.
                    if (block[static_cast<std::size_t>(k)] & (0x80 >> l))
                        image.setPixel(512 * q + 8 * k + l, r, 1);
                }
            }
        }
    }
    return image;
}

} // namespace lumaport::sim
