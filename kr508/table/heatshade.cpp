#include "heatshade.h"

#include <QtMath>
#include <algorithm>

namespace {

constexpr int kMaxCode = 1023;
// A pale and a deep blue: far apart in lightness, and the same hue, so that the shade reads as
// "more" rather than as a category.
const QColor kLight(0xF7, 0xFB, 0xFF);
const QColor kDark(0x08, 0x30, 0x6B);

double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green())
        + 0.0722 * channel(color.blue());
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

int mix(int light, int dark, int code)
{
    return light + (dark - light) * code / kMaxCode;
}

} // namespace

QColor heatBackground(int code)
{
    code = std::clamp(code, 0, kMaxCode);
    return QColor(mix(kLight.red(), kDark.red(), code), mix(kLight.green(), kDark.green(), code),
        mix(kLight.blue(), kDark.blue(), code));
}

QColor heatText(const QColor &background)
{
    const double shade = luminance(background);
    return contrast(shade, 0.0) >= contrast(shade, 1.0) ? QColor(Qt::black) : QColor(Qt::white);
}
