#include "settingsfile.h"

#include <QSettings>
#include <QStringList>
#include <exception>

bool settingsDecodable(QSettings &settings)
{
    try {
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
            settings.value(key);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

QString settingsQuoted(const QString &value, int maxChars)
{
    if (value.size() <= maxChars)
        return QLatin1Char('"') + value + QLatin1Char('"');
    // Never half of a character outside the first plane.
    const int kept = value.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars;
    // Joined, not formatted: the value may hold "%2" of its own.
    return QLatin1Char('"') + value.left(kept)
        + QStringLiteral("…\" (%1 characters)").arg(value.size());
}
