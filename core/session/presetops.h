// The presets' operations on a board, the same for every front end: save what the board holds,
// compare a preset with it, apply a preset through the session's gate. Applying is a voltage
// command of different values to all DACs: refused whole when a code breaks the map's limits
// (every such channel named), else the gate's ramp, stoppable like any ramp (requestStop, the
// interrupt check). Files and the comparison itself are presets.h.
#ifndef KR508_PRESETOPS_H
#define KR508_PRESETOPS_H

#include "fault.h"
#include "presets.h"
#include "session.h"

namespace kr508 {

// A preset of codes given (origin: now, this program, the map in force; no board).
Preset presetOfCodes(
    const Codes &codes, const QString &name, const QString &note, const ChannelMap &map);
// What the open board holds, from its record, with its identity. Fault when it is not open or
// its record cannot be read.
Fault presetFromBoard(Session &session, const QString &name, const QString &note, Preset *out);
// The preset against what the open board holds, under the session's map.
Fault diffWithBoard(Session &session, const Preset &preset, PresetDiff *out);

struct PresetApply
{
    PresetDiff diff; // from what the board held when it was asked
    QString mapNotice; // presetMapNotice, said before anything is sent; empty when none
    int frames = 0; // the frames planned
};
// Sets the session's table to the preset and gives it to the gate (Session::rampVoltage): a
// single frame is written at once, a ramp is queued, and the caller waits for it as for any
// ramp (rampEnded, runUntilIdle). Refused (nothing sent, the table kept) when a code breaks the
// map; nothing at all when the board already holds it. The journal gets a "preset" event:
// name, hash (presetHash), frames.
Fault applyPreset(Session &session, const Preset &preset, PresetApply *out = nullptr);

} // namespace kr508

#endif
