// The gate every voltage frame passes before it is written: given what the board holds, the
// table to send, the command and the channel map, it refuses the whole command (naming the
// channel, the value and the limit) or gives the frames that take the board there, every output
// moving toward its target by at most its max step a frame, the last frame the command itself.
// Pure logic: nothing is written here.
#ifndef KR508_GATE_H
#define KR508_GATE_H

#include "channelmap.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

namespace kr508 {

struct PlannedFrame
{
    uint8_t command = 0; // the frame type: 1 zero, 2 same value, 3 different values
    Codes table {}; // the codes the frame carries
    Codes applied {}; // what the board holds once it is written (all 0 after command 1)
    int delayMs = 0; // the wait before writing it; 0 for the first frame
};

struct GatePlan
{
    bool ok = false;
    // When refused: the reason, naming the first channel, its value and the limit it breaks.
    QString refusal;
    int channel = 0; // 1..256, the first refused channel; 0 when the command itself is refused
    int value = 0;
    int limit = 0;

    std::vector<PlannedFrame> frames; // at least one when ok; the last is the command asked for
    qint64 totalMs = 0; // the sum of the waits
    // Channels held outside their limits (from before the map, or at power-on below a min):
    // their first frame puts them at the nearest limit, a move that may exceed their max step.
    QVector<int> entering;

    bool ramps() const { return frames.size() > 1; }
};

constexpr uint8_t kCommandZero = 1;
constexpr uint8_t kCommandSame = 2;
constexpr uint8_t kCommandDifferent = 3;

// held: what the board holds now; table: the codes the command carries. Command 1 ramps every
// output down (not below its min) and then sends the command, which the board answers by putting
// every output at 0; its table is carried unchanged and not checked, as the board does not apply
// it. Commands 2 and 3 put the board at the table: every code must lie in its channel's limits,
// (command 2 with a mixed table is sent as asked: the board applies all 256 codes of any
// frame). Frames between are command 2 when all their codes are equal and 2 was asked for, else
// command 3, so a ramp adds no same-value frame with a mixed table.
GatePlan planVoltage(const Codes &held, const Codes &table, uint8_t command, const ChannelMap &map);

// The same when the board holds either held or pending (a frame recorded as being written when
// its program ended): the first frame is within every channel's max step of both. When the plan
// from pending does not start so, re-sending pending comes first, which is within reach of both
// (it was planned from held), and the plan from pending follows.
GatePlan planFromEither(const Codes &held, const Codes &pending, const Codes &table,
    uint8_t command, const ChannelMap &map);

// What the board would hold after the command (for command 1, zeros; else the table).
Codes appliedBy(uint8_t command, const Codes &table);

// One channel of a recorded frame that breaks the map: its value and why.
struct AuditFinding
{
    int channel = 0; // 1..256; 0 for the frame as a whole
    int value = 0;
    QString reason; // "channel 17 (plunger P1): 900 above its max 800"
};

// Checks what one recorded voltage frame of this type and codes did to the board against the
// map: every output in its limits (0 allowed from command 1), and, when previous (what the
// previous good frame left) is given, no output moved more than its max step, the moves the gate
// itself makes excepted (into the limits from outside them, command 1's last drop). Frames of
// other types have no findings.
QVector<AuditFinding> auditFrame(
    int type, const Codes &codes, const Codes *previous, const ChannelMap &map);

// Codes as a person reads them, runs of equal codes together: "channels 1-16 at 500, 17 at 120,
// 18-256 at 500".
QString describeCodes(const Codes &codes);
// The channels held outside their limits before a ramp, as one sentence for the operator.
QString describeEntering(const GatePlan &plan, const Codes &held, const ChannelMap &map);

} // namespace kr508

#endif
