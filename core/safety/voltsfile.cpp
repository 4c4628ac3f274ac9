/*
 * Turns typed or filed voltages into codes, leaving the conversion and the limits to
 * ChannelMap::codeForVolts(). readVoltsFile() loads the bytes and hands them to parseVoltsFile(),
 * which splits them into values, reads each with parseVoltsText() and gives them to the channels
 * in order of appearance. The first value refused ends the work with ok still false, and the codes
 * filled so far are then only a partial table.
 */
#include "voltsfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace kr508 {

bool parseVoltsText(const QString &text, double *volts)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        t = t.chopped(1).trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *volts = v;
    return true;
}

VoltsResult codesForVolts(double volts, const ChannelMap &map)
{
    VoltsResult result;
    for (int ch = 1; ch <= ChannelMap::kChannels; ++ch) {
        if (!map.codeForVolts(ch, volts, &result.codes[ch - 1], &result.error))
            return result;
    }
    result.ok = true;
    return result;
}

VoltsResult parseVoltsFile(const QByteArray &bytes, const QString &name, const ChannelMap &map)
{
    VoltsResult result;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The comma separates values, so "1,25" is two of them and not a decimal.
    static const QRegularExpression separators(QStringLiteral("[,;\\t ]+"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    int count = 0;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // Also drops the carriage return that a CRLF line leaves at its end.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // "1.25 V" keeps its unit with its number.
        line.replace(QRegularExpression(QStringLiteral("\\s+([vV])\\b")), QStringLiteral("\\1"));
        const QStringList values = line.split(separators, Qt::SkipEmptyParts);
        for (const QString &value : values) {
            auto refuse = [&](const QString &reason) {
                result.error = QStringLiteral("%1:%2: %3").arg(name).arg(n + 1).arg(reason);
                return result;
            };
            // Tested before the value is used, as count is also the index into codes and must stay
            // below 256.
            if (count == ChannelMap::kChannels)
                return refuse(QStringLiteral("more than 256 values"));
            double volts = 0;
            if (!parseVoltsText(value, &volts))
                return refuse(QStringLiteral("'%1' is not a voltage").arg(value));
            QString why;
            if (!map.codeForVolts(count + 1, volts, &result.codes[count], &why))
                return refuse(why);
            ++count;
        }
    }
    if (count != ChannelMap::kChannels) {
        result.error = QStringLiteral("%1:%2: %3 values, expected 256")
                           .arg(name)
                           .arg(lines.size())
                           .arg(count);
        return result;
    }
    result.ok = true;
    return result;
}

VoltsResult readVoltsFile(const QString &path, const ChannelMap &map)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VoltsResult result;
        result.error = QStringLiteral("%1:0: %2").arg(path, file.errorString());
        return result;
    }
    return parseVoltsFile(file.read(4 * 1024 * 1024), path, map);
}

} // namespace kr508
