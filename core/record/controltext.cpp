/*
 * Scans the text once and hands it back as it is when isControl picks nothing; otherwise copies
 * it, writing each picked character as \xHH.
 */
#include "controltext.h"

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0xdc80 && u <= 0xdcff);
}

} // namespace

QString withControlsEscaped(const QString &text)
{
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        // The mask takes U+DCFF to its byte 0xff and leaves U+001B at 0x1b, so two digits are
        // enough.
        const ushort u = c.unicode() & 0xff;
        out += QLatin1String("\\x");
        out += QLatin1Char(kHex[u >> 4]);
        out += QLatin1Char(kHex[u & 0xf]);
    }
    return out;
}
