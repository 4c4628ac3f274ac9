// The board as the instrument server's command table sees it: a small interface, so the table
// runs against the session in kr508ctl serve and the window, and against a stand-in in tests.
// Every call but stopRamp blocks until its work has finished (frames written and recorded, or
// refused).
#ifndef KR508_REMOTE_BOARD_H
#define KR508_REMOTE_BOARD_H

#include "fault.h"
#include "icd_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

namespace kr508::remote {

using Codes = std::array<int, 256>; // channel 1 first, row by row

struct Reading
{
    QByteArray reply;
    ParsedData fields;
    Fault fault; // kind None when the reply decoded
};

class Board
{
public:
    virtual ~Board() = default;

    // What identifies the board: the open bridge's device path or the port.
    virtual QString identity() const = 0;
    // The codes the board holds: those of the last voltage frame that reached it.
    virtual Codes heldCodes() const = 0;

    // The voltage frames, to all DACs. Kind None once every frame was written and recorded.
    virtual Fault sendCodes(const Codes &codes) = 0; // different values
    virtual Fault sendSameValue(int code) = 0;
    virtual Fault sendZero() = 0;
    virtual Fault configureRegisters(const icd::RegConfig &config) = 0;
    virtual Reading readRegisters(int dac) = 0;
    // Ends a voltage ramp under way after the frame being written (the command that started it
    // then fails with Stopped); nothing when none runs. It does not block: it is called from
    // inside the wait of the command it stops.
    virtual void stopRamp() = 0;

    // Presets by name (presets.h): what the board holds saved; a preset applied through the
    // gate, a ramp like any voltage command, refused whole when a code breaks a limit; the
    // names there are; how a preset differs from what the board holds.
    struct PresetDifference
    {
        int channels = 0; // that differ
        int largestStep = 0;
        int frames = 0; // of the gate's ramp
        qint64 ms = 0; // the ramp's waits
    };
    virtual Fault savePreset(const QString &name) = 0;
    virtual Fault recallPreset(const QString &name) = 0;
    virtual QStringList presetNames() const = 0;
    virtual Fault diffPreset(const QString &name, PresetDifference *out) = 0;

    // Volts through the channel map.
    enum class Volts { Ok, NoCalibration, OutOfRange };
    virtual Volts codeForVolts(int channel, double volts, int *code, QString *why) const = 0;
    virtual Volts voltsForCode(int channel, int code, double *volts, QString *why) const = 0;
};

} // namespace kr508::remote

#endif
