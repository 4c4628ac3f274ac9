// A fault as a value: what kind of thing went wrong and the system's own text for it. Callers
// branch on the kind, show the text, and never read a log line to learn either.
#ifndef KR508_FAULT_H
#define KR508_FAULT_H

#include <QMetaType>
#include <QString>

namespace kr508 {

struct Fault
{
    enum class Kind {
        None,
        NoDevice, // nothing at that list position, or the port is not there
        OpenFailed, // the device or port would not open
        LineFailed, // the line parameters were refused
        NotOpen, // a frame or read on a closed UART: not sent
        WriteFailed, // the frame was not (wholly) written
        ReadFailed, // the register reply could not be read
        ShortReply, // fewer bytes than a register reply
        RecordFailed, // the recording file could not be created
        RecordLost, // a frame was written but its record line was not
        DeviceLost, // the device went away
        Refused, // refused before anything was sent (a bad argument, a limit)
        Stopped, // a ramp or a run stopped before its end
        InUse, // the board is held by another program (its lock), nothing was sent
    };

    Kind kind = Kind::None;
    QString text;

    bool ok() const { return kind == Kind::None; }
    explicit operator bool() const { return !ok(); } // true when there is a fault
};

// The kind's name in machine output ("write-failed"), stable across versions.
const char *faultKindName(Fault::Kind kind);

} // namespace kr508

Q_DECLARE_METATYPE(kr508::Fault)

#endif
