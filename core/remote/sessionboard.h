// The command table's board on a session: every command is an item of the session's one queue,
// so it waits behind whatever runs (a ramp, a poller's read, the window's own work) and returns
// once its frames are written and recorded. Voltage commands go through the session's gate: refused
// whole when a code breaks a limit, else ramped in the frames it plans. A client that goes
// meanwhile does not stop its ramp: the item runs to its end, unless stopRamp() ends it.
#ifndef KR508_REMOTE_SESSIONBOARD_H
#define KR508_REMOTE_SESSIONBOARD_H

#include "board.h"
#include "channelmap.h"
#include "presets.h"
#include "session.h"

#include <functional>

namespace kr508::remote {

class SessionBoard : public Board
{
public:
    explicit SessionBoard(Session &session);

    // The session's channel map: its gate refuses and ramps, and it reads volts.
    void setChannelMap(const ChannelMap &map) { m_session.setChannelMap(map); }

    QString identity() const override;
    Codes heldCodes() const override;
    Fault sendCodes(const Codes &codes) override;
    Fault sendSameValue(int code) override;
    Fault sendZero() override;
    Fault configureRegisters(const icd::RegConfig &config) override;
    Reading readRegisters(int dac) override;
    void stopRamp() override;
    // In the user's presets folder (PresetStore's default) unless set.
    void setPresetDirectory(const QString &directory) { m_presets = PresetStore(directory); }
    Fault savePreset(const QString &name) override;
    Fault recallPreset(const QString &name) override;
    QStringList presetNames() const override;
    Fault diffPreset(const QString &name, PresetDifference *out) override;
    Volts codeForVolts(int channel, double volts, int *code, QString *why) const override;
    Volts voltsForCode(int channel, int code, double *volts, QString *why) const override;

private:
    // A voltage command (frame type 1..3) of this table, to all DACs, through the gate.
    Fault voltage(uint8_t command, const Codes &table);
    // start sends a lone frame or queues a ramp through the gate (its fault when refused);
    // waits for the ramp's end.
    Fault throughGate(const std::function<Fault()> &start);
    // Runs enqueue (which queues one item and gives its number, 0 when refused at once) and
    // waits for that item's end: its fault.
    Fault waitFor(const std::function<quint64()> &enqueue);
    // NotOpen when the UART is closed, else none.
    Fault notOpen() const;
    // One synchronous piece of work as an item of the queue.
    Fault queued(const std::function<Fault()> &work);

    Session &m_session;
    PresetStore m_presets;
};

} // namespace kr508::remote

#endif
