// The ramp's promise checked on what was recorded, and random maps, board states and targets,
// shared by the gate's own suite and the suite of ramps run by the session.
#ifndef RAMPCHECK_H
#define RAMPCHECK_H

#include "gate.h"
#include "recorddecoder.h"

#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace rampcheck {

using namespace kr508;

inline Codes filled(int v)
{
    Codes c;
    c.fill(v);
    return c;
}

// The board's outputs after a frame of this type and these codes.
inline Codes boardAfter(int type, const QVector<int> &codes, const Codes &before)
{
    if (type == kCommandZero)
        return filled(0);
    if (type == kCommandSame || type == kCommandDifferent) {
        Codes c;
        std::copy(codes.begin(), codes.end(), c.begin());
        return c;
    }
    return before;
}

// The ramp's promise, on what the board was told: from `held`, every frame keeps each output in
// its limits (0 allowed under command 1), moves it at most its max step (a move into the limits
// from outside them, and command 1's last drop from within a step of 0 or from its min, are the
// two moves that may be larger), and the whole recording ends at the target when complete.
inline QString checkRecording(const QVector<DecodedRecord> &frames, const Codes &held,
    uint8_t command, const Codes &target, const ChannelMap &map, bool complete)
{
    Codes prev = held;
    for (int k = 0; k < frames.size(); ++k) {
        const Codes now = boardAfter(frames[k].type, frames[k].codes, prev);
        for (int ch = 1; ch <= 256; ++ch) {
            const ChannelLimits &c = map.channel(ch);
            const int p = prev[ch - 1];
            const int v = now[ch - 1];
            const QString where = QStringLiteral("frame %1 of %2, channel %3 (%4 -> %5, min %6 "
                                                 "max %7 step %8)")
                                      .arg(k + 1)
                                      .arg(frames.size())
                                      .arg(ch)
                                      .arg(p)
                                      .arg(v)
                                      .arg(c.min)
                                      .arg(c.max)
                                      .arg(c.maxStep);
            if (!c.allows(v) && !(command == kCommandZero && v == 0))
                return QStringLiteral("outside its limits: ") + where;
            const bool entering = !c.allows(p) && v == std::clamp(p, c.min, c.max);
            const bool zeroDrop
                = command == kCommandZero && v == 0 && p <= std::max(c.min, c.maxStep);
            if (std::abs(v - p) > c.maxStep && !entering && !zeroDrop)
                return QStringLiteral("step too large: ") + where;
        }
        prev = now;
    }
    if (complete) {
        if (frames.isEmpty())
            return QStringLiteral("no frame recorded");
        if (frames.last().type != command)
            return QStringLiteral("the last frame is type %1, not %2")
                .arg(frames.last().type)
                .arg(command);
        if (prev != target)
            return QStringLiteral("the last frame is not the target: ") + describeCodes(prev);
    }
    return QString();
}

struct Case
{
    ChannelMap map;
    Codes held {};
    Codes table {};
    uint8_t command = 0;
};

// A map like an operator's: defaults for most channels, a handful of channels of their own.
inline Case randomCase(QRandomGenerator &rng)
{
    auto limitsJson = [&](bool named) {
        const int min = rng.bounded(2) ? 0 : rng.bounded(600);
        const int max = min + rng.bounded(1024 - min);
        // Steps from a twentieth of the range up, so a ramp stays short.
        const int span = std::max(1, (max - min) / 20);
        const int step = std::min(1023, span + rng.bounded(1024 - span));
        QString json = QStringLiteral("{\"min\": %1, \"max\": %2, \"max_step\": %3, "
                                      "\"step_ms\": %4")
                           .arg(min)
                           .arg(max)
                           .arg(step)
                           .arg(rng.bounded(50));
        if (named)
            json += QStringLiteral(", \"name\": \"gate\"");
        return json + QLatin1Char('}');
    };
    QString json = QStringLiteral("{\"defaults\": %1, \"channels\": {").arg(limitsJson(false));
    const int own = rng.bounded(12);
    QSet<int> used;
    for (int k = 0; k < own; ++k) {
        const int ch = 1 + rng.bounded(256);
        if (used.contains(ch))
            continue;
        used.insert(ch);
        if (!used.isEmpty() && used.size() > 1)
            json += QLatin1Char(',');
        json += QStringLiteral("\"%1\": %2").arg(ch).arg(limitsJson(true));
    }
    json += QStringLiteral("}}");
    const ChannelMap::Result r = ChannelMap::parse(json.toUtf8(), "random.json");
    if (!r.ok)
        qFatal("%s in %s", qPrintable(r.error), qPrintable(json));

    Case c;
    c.map = r.map;
    const bool powerOn = rng.bounded(4) == 0;
    for (int ch = 1; ch <= 256; ++ch) {
        const ChannelLimits &l = c.map.channel(ch);
        c.held[ch - 1]
            = powerOn || rng.bounded(10) == 0 ? 0 : l.min + rng.bounded(l.max - l.min + 1);
    }
    c.command = uint8_t(1 + rng.bounded(3));
    int low = 0;
    int high = 1023;
    for (int ch = 1; ch <= 256; ++ch) {
        low = std::max(low, c.map.channel(ch).min);
        high = std::min(high, c.map.channel(ch).max);
    }
    if (c.command == kCommandSame && low > high)
        c.command = kCommandDifferent;
    if (c.command == kCommandSame) {
        c.table.fill(low + rng.bounded(high - low + 1));
    } else {
        for (int ch = 1; ch <= 256; ++ch) {
            const ChannelLimits &l = c.map.channel(ch);
            // Command 1 carries whatever the table holds; the board does not apply it.
            c.table[ch - 1] = c.command == kCommandZero ? rng.bounded(1024)
                                                        : l.min + rng.bounded(l.max - l.min + 1);
        }
    }
    return c;
}

} // namespace rampcheck

#endif
