/*
 * Builds presets from codes and runs them against the open board through a Session. The functions
 * that need the board call loadHeld() first, directly or through diffWithBoard(), and hand on the
 * session's own fault when that fails. applyPreset() is a chain of difference, refusal, table,
 * plan, journal event and ramp, where a failing step ends the chain.
 */
#include "presetops.h"

#include "app_icd.h"
#include "platform_clock.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace kr508 {

namespace {

PresetOrigin originNow(const QString &note, const ChannelMap &map)
{
    PresetOrigin o;
    o.time = platform::now().toUTC();
    o.program = QCoreApplication::applicationName();
    o.version = QCoreApplication::applicationVersion();
    o.note = note;
    // This preset is used only to let setPresetMap() fill in the map's file and hash, which are
    // then copied over.
    Preset p;
    setPresetMap(&p, map);
    o.mapFile = p.origin.mapFile;
    o.mapHash = p.origin.mapHash;
    return o;
}

} // namespace

Preset presetOfCodes(
    const Codes &codes, const QString &name, const QString &note, const ChannelMap &map)
{
    Preset p;
    p.name = name;
    p.codes = codes;
    p.origin = originNow(note, map);
    return p;
}

Fault presetFromBoard(Session &session, const QString &name, const QString &note, Preset *out)
{
    if (!session.loadHeld())
        return session.lastFault();
    *out = presetOfCodes(session.heldCodes(), name, note, session.channelMap());
    out->origin.board = session.boardKey();
    return Fault();
}

Fault diffWithBoard(Session &session, const Preset &preset, PresetDiff *out)
{
    if (!session.loadHeld())
        return session.lastFault();
    *out = diffCodes(session.heldCodes(), preset.codes, session.channelMap());
    return Fault();
}

Fault applyPreset(Session &session, const Preset &preset, PresetApply *out)
{
    // Takes the results when the caller passes null, so the steps below write to a without testing
    // out.
    PresetApply local;
    PresetApply &a = out ? *out : local;
    a = PresetApply();
    if (const Fault f = diffWithBoard(session, preset, &a.diff))
        return f;
    a.mapNotice = presetMapNotice(preset, session.channelMap());
    if (!a.diff.refused.isEmpty())
        return { Fault::Kind::Refused,
            QStringLiteral("preset '%1': %2").arg(preset.name, a.diff.refusal) };
    // Leaves before setCodes(), so the session's table stays untouched, frames stays 0 and the
    // journal gets no event.
    if (a.diff.equal())
        return Fault();
    if (!session.setCodes(preset.codes))
        return session.lastFault();
    // The plan is made from the session's current table, so this has to follow setCodes().
    const GatePlan plan = session.planVoltage(kCommandDifferent);
    a.frames = plan.ok ? int(plan.frames.size()) : 0;
    if (!plan.ok)
        return { Fault::Kind::Refused, plan.refusal };
    session.service()->ICD_journalEvent(QStringLiteral("preset"),
        QJsonObject { { QStringLiteral("name"), preset.name },
            { QStringLiteral("hash"), presetHash(preset) },
            { QStringLiteral("frames"), a.frames } });
    if (!session.rampVoltage(kCommandDifferent, icd::kSelectAll, icd::kSelectAll))
        return session.lastFault();
    return Fault();
}

} // namespace kr508
