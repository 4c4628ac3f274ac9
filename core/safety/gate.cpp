/*
 * Turns the codes a board holds and a requested table into an ordered list of frames, or into a
 * refusal, and checks recorded frames against the same channel map. Planning tests the table
 * first, then walks a working copy of the held codes toward the target, one frame a pass, and
 * closes with the command itself. When the held codes are uncertain, the plan starts from the
 * pending ones and may get a re-send in front. The audit states the planner's permitted exceptions
 * a second time, so a change to one must be matched in the other. No state is kept between calls.
 */
#include "gate.h"

#include <QStringList>
#include <algorithm>

namespace kr508 {

namespace {

// Expects a value already found outside the limits: anything not below min is worded as above max.
// more counts the further bad channels; 0 leaves that clause out.
QString refusalText(const ChannelMap &map, int channel, int value, int more)
{
    const ChannelLimits &c = map.channel(channel);
    const bool below = value < c.min;
    QString text = QStringLiteral("%1: %2 %3 its %4 %5")
                       .arg(map.channelLabel(channel))
                       .arg(value)
                       .arg(below ? QStringLiteral("below") : QStringLiteral("above"))
                       .arg(below ? QStringLiteral("min") : QStringLiteral("max"))
                       .arg(below ? c.min : c.max);
    if (c.hasVolts()) {
        text += QStringLiteral(" (%1, limit %2)")
                    .arg(formatVolts(map.volts(channel, value)),
                        formatVolts(map.volts(channel, below ? c.min : c.max)));
    }
    if (more > 0)
        text += QStringLiteral(", and %1 more channel%2 outside their limits")
                    .arg(more)
                    .arg(more == 1 ? QString() : QStringLiteral("s"));
    return text;
}

bool allEqual(const Codes &codes)
{
    return std::all_of(codes.begin(), codes.end(), [&](int c) { return c == codes[0]; });
}

} // namespace

// With max step 20, held 100, pending 120 and table 200, the plan from pending opens at 140. That
// is 40 from held, so 120 is sent again first and 140 follows.
GatePlan planFromEither(const Codes &held, const Codes &pending, const Codes &table,
    uint8_t command, const ChannelMap &map)
{
    GatePlan plan = planVoltage(pending, table, command, map);
    if (!plan.ok)
        return plan;
    const ChannelMap::Columns &col = map.columns();
    // An ok plan has at least its closing frame, so front() exists. The reference points into the
    // vector and must not be used after the insert below.
    const Codes &first = plan.frames.front().applied;
    bool reached = true;
    for (int i = 0; i < ChannelMap::kChannels; ++i)
        reached &= std::abs(first[i] - held[i]) <= col.maxStep[i];
    if (reached)
        return plan;
    PlannedFrame again;
    again.command = command == kCommandSame && allEqual(pending) ? kCommandSame : kCommandDifferent;
    again.table = pending;
    again.applied = pending;
    // The frame that was first had no wait. Now that it comes second, it needs the longest step_ms
    // among the channels it moves away from pending, and the total grows by as much.
    int wait = 0;
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        if (first[i] != pending[i])
            wait = std::max(wait, col.stepMs[i]);
    }
    plan.frames.front().delayMs = wait;
    plan.totalMs += wait;
    plan.frames.insert(plan.frames.begin(), again);
    return plan;
}

Codes appliedBy(uint8_t command, const Codes &table)
{
    if (command == kCommandZero) {
        Codes zero;
        zero.fill(0);
        return zero;
    }
    return table;
}

// Held 0, table 50 and max step 20 give frames at 20, 40 and 50, the last being the closing push
// after the loop.
GatePlan planVoltage(const Codes &held, const Codes &table, uint8_t command, const ChannelMap &map)
{
    GatePlan plan;
    if (command < kCommandZero || command > kCommandDifferent) {
        plan.refusal = QStringLiteral("command %1 is not a voltage command (1 zero, 2 same value, "
                                      "3 different values)")
                           .arg(command);
        return plan;
    }
    if (command != kCommandZero) {
        const ChannelMap::Columns &col = map.columns();
        // One plain pass settles the usual case; the slower search below runs only when some code
        // is out, to find which.
        bool inLimits = true;
        for (int i = 0; i < ChannelMap::kChannels; ++i)
            inLimits &= table[i] >= col.min[i] && table[i] <= col.max[i];
        // Starts at -1 so that the first bad channel brings it to 0 and is the one recorded. It
        // ends as the number of others: three bad channels leave 2.
        int more = -1;
        for (int ch = 1; !inLimits && ch <= ChannelMap::kChannels; ++ch) {
            const int v = table[ch - 1];
            if (map.channel(ch).allows(v))
                continue;
            if (++more == 0) {
                plan.channel = ch;
                plan.value = v;
                plan.limit = v < map.channel(ch).min ? map.channel(ch).min : map.channel(ch).max;
            }
        }
        if (more >= 0) {
            plan.refusal = refusalText(map, plan.channel, plan.value, more);
            return plan;
        }
    }

    const Codes target = appliedBy(command, table);
    const ChannelMap::Columns &col = map.columns();
    Codes cur = held;
    // Outputs held outside their limits go to the nearest limit first. Meanwhile: the most
    // steps any channel takes, to size the plan once.
    bool entered = false;
    Codes entry = cur;
    float steps = 0; // may come out one high, which only sizes the plan
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        const int v = cur[i];
        // At or below its min, a channel waiting for command 1 is where that command puts it.
        const bool zeroWaiting = command == kCommandZero && v <= col.min[i];
        if ((v < col.min[i] || v > col.max[i]) && !zeroWaiting) {
            entry[i] = std::clamp(v, col.min[i], col.max[i]);
            plan.entering.append(i + 1);
            entered = true;
        }
        steps = std::max(steps, float(std::abs(target[i] - entry[i])) * col.perStep[i]);
    }
    // Room for a part step, an entry frame and the closing command. This is capacity only: a wrong
    // estimate costs a regrowth, not a frame.
    plan.frames.reserve(size_t(steps) + 3);

    // Also moves cur on to the codes just planned, which the next pass and waitFor measure from.
    // The first frame gets no delay whatever wait is passed.
    auto push = [&](const Codes &next, int wait, uint8_t type, const Codes &carried) {
        plan.frames.emplace_back();
        PlannedFrame &frame = plan.frames.back();
        frame.command = type;
        frame.table = carried;
        frame.applied = next;
        frame.delayMs = plan.frames.size() == 1 ? 0 : wait;
        plan.totalMs += frame.delayMs;
        cur = next;
    };
    // Under command 1 this gives command 3, since a command 1 sent midway would drop every output
    // to 0 at once.
    auto between = [&](const Codes &next) {
        return command == kCommandSame && allEqual(next) ? kCommandSame : kCommandDifferent;
    };
    // The slowest moving channel sets the wait; channels that stay put don't count. It compares
    // with cur, so it has to run before push advances it.
    auto waitFor = [&](const Codes &next) {
        int wait = 0;
        for (int i = 0; i < ChannelMap::kChannels; ++i) {
            if (next[i] != cur[i])
                wait = std::max(wait, col.stepMs[i]);
        }
        return wait;
    };

    if (entered && (command == kCommandZero || entry != target))
        push(entry, 0, between(entry), entry);

    Codes next;
    int lastWait = -1; // the wait of the frame that reaches the target, once found
    // Each output moves by its own max step, so those with less way to go arrive early and hold
    // still. The loop ends because a max step is at least 1 and every move brings an output nearer
    // its end point.
    for (;;) {
        bool moved = false;
        int wait = 0;
        for (int i = 0; i < ChannelMap::kChannels; ++i) {
            const int step = col.maxStep[i];
            int n = cur[i];
            // With min 100 and max step 20, a held 150 goes 130, 110, 100, and the closing command
            // takes it to 0. With min 0, a held 50 goes 30, 10, then 0.
            if (command == kCommandZero) {
                // Down toward 0 but not below min; from within one step of 0 (or at or below min)
                // the command itself takes it there.
                if (n > std::max(step, col.min[i]))
                    n = std::max(n - step, col.min[i]);
            } else {
                // The last move is cut to what remains: from 190 toward 200 with step 20, it adds
                // 10.
                n += std::clamp(target[i] - n, -step, step);
            }
            next[i] = n;
            const bool moves = n != cur[i];
            moved |= moves;
            wait = std::max(wait, moves ? col.stepMs[i] : 0);
        }
        // Under command 1, every output is now within reach of the final drop. Under 2 and 3, the
        // board already holds the target.
        if (!moved)
            break;
        // The arriving frame is left to the push after the loop, so that it carries the command
        // asked for and not the type between() would choose. Its wait is already known and is
        // kept.
        if (command != kCommandZero && next == target) {
            lastWait = wait;
            break;
        }
        push(next, wait, between(next), next);
    }
    // Sent even when no output moves, so an accepted plan is never empty.
    push(target, lastWait >= 0 ? lastWait : waitFor(target), command,
        command == kCommandZero ? table : target);
    plan.ok = true;
    return plan;
}

QVector<AuditFinding> auditFrame(
    int type, const Codes &codes, const Codes *previous, const ChannelMap &map)
{
    QVector<AuditFinding> findings;
    // Must come before the narrowing to uint8_t below, where a type of 257 would turn into 1 and
    // be audited as a zero command.
    if (type < kCommandZero || type > kCommandDifferent)
        return findings;
    const Codes now = appliedBy(uint8_t(type), codes);
    for (int ch = 1; ch <= ChannelMap::kChannels; ++ch) {
        const ChannelLimits &c = map.channel(ch);
        const int v = now[ch - 1];
        // A channel out of its limits gets this finding alone; its step is not examined, so a
        // channel has at most one finding.
        if (!c.allows(v) && !(type == kCommandZero && v == 0)) {
            findings.append({ ch, v, refusalText(map, ch, v, 0) });
            continue;
        }
        if (!previous)
            continue;
        const int p = (*previous)[ch - 1];
        // Only a landing exactly on the nearest limit is excused. With min 100 and max step 20, 0
        // -> 100 passes but 0 -> 110 is reported.
        const bool entering = !c.allows(p) && v == std::clamp(p, c.min, c.max);
        // The same bound at which the planner stops ramping down. With min 100 and max step 20, a
        // drop from 100 to 0 passes, one from 120 is reported.
        const bool zeroDrop = type == kCommandZero && v == 0 && p <= std::max(c.min, c.maxStep);
        if (std::abs(v - p) > c.maxStep && !entering && !zeroDrop) {
            findings.append({ ch, v,
                QStringLiteral("%1: %2 -> %3, a step of %4 above its max step %5")
                    .arg(map.channelLabel(ch))
                    .arg(p)
                    .arg(v)
                    .arg(std::abs(v - p))
                    .arg(c.maxStep) });
        }
    }
    return findings;
}

QString describeCodes(const Codes &codes)
{
    QStringList runs;
    int start = 0;
    // Runs one past the last channel to close the final run; the bound is tested first so that
    // codes[256] is not read. i is the exclusive end counted from 0, hence also the run's last
    // channel number.
    for (int i = 1; i <= ChannelMap::kChannels; ++i) {
        if (i < ChannelMap::kChannels && codes[i] == codes[start])
            continue;
        const QString span = i - start == 1 ? QString::number(start + 1)
                                            : QStringLiteral("%1-%2").arg(start + 1).arg(i);
        runs << QStringLiteral("%1 at %2").arg(span).arg(codes[start]);
        start = i;
    }
    return QStringLiteral("channels ") + runs.join(QStringLiteral(", "));
}

QString describeEntering(const GatePlan &plan, const Codes &held, const ChannelMap &map)
{
    if (plan.entering.isEmpty())
        return QString();
    QStringList parts;
    // At most three channels are spelled out: five entering channels give three moves and "2
    // more".
    const int shown = std::min(3, plan.entering.size());
    for (int k = 0; k < shown; ++k) {
        const int ch = plan.entering[k];
        parts << QStringLiteral("%1 %2 -> %3")
                     .arg(map.channelLabel(ch))
                     .arg(held[ch - 1])
                     .arg(plan.frames.front().applied[ch - 1]);
    }
    if (plan.entering.size() > shown)
        parts << QStringLiteral("%1 more").arg(plan.entering.size() - shown);
    return QStringLiteral("%1 channel%2 held outside the map's limits move%3 to them in the first "
                          "frame: %4")
        .arg(plan.entering.size())
        .arg(plan.entering.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(plan.entering.size() == 1 ? QStringLiteral("s") : QString())
        .arg(parts.join(QStringLiteral(", ")));
}

} // namespace kr508
