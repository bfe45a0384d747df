// Builds the bytes a font upload puts on the line, straight from the packet
// layout, so the virtual chip's decoder is checked against an independent
// encoder rather than against itself.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

namespace lumaport::test {

// Row packet and block-number packet of block (r, q) of font (0..2) drawn in
// image: a bit is set where the pixel's red component is zero.
inline QByteArray fontBlockPackets(const QImage &image, int font, int r, int q)
{
    QByteArray packets("\x1b\x40", 2);
    for (int k = 0; k < 64; ++k) {
        int byte = 0;
        for (int l = 0; l < 8; ++l)
            if (qRed(image.pixel(512 * q + 8 * k + l, r)) == 0)
                byte |= 0x80 >> l;
        packets.append(char(byte));
    }
    packets.append('\0');
    const char number = char(48 * font + 4 * r + q);
    packets.append("\x1b\x23", 2).append(number).append(number);
    return packets;
}

// A 2048 x 12 picture of black ink on white, random but repeatable.
inline QImage randomFontImage(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(2048, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 2048; ++x)
            image.setPixel(x, y, random.bounded(2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Positions where the two pictures differ in ink (red zero or not), or -1.
inline int firstInkDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((qRed(a.pixel(x, y)) == 0) != (qRed(b.pixel(x, y)) == 0))
                return y * a.width() + x;
    return -1;
}

} // namespace lumaport::test
