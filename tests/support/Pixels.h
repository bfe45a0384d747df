// Looking at pictures the programs drew.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace lumaport::test {

// "x,y" of the first pixel of rect in image that is not colour, or "".
inline QString firstPixelNot(const QImage &image, const QRect &rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != colour)
                return QStringLiteral("%1,%2").arg(x).arg(y);
    return {};
}

} // namespace lumaport::test
