/*
 * Maps each fault kind to the fixed word used for it in machine output; the results are string
 * literals, so a caller has nothing to free and may keep the pointer.
 */
#include "fault.h"

namespace kr508 {

const char *faultKindName(Fault::Kind kind)
{
    // There is no default label, so a compiler that checks enum switches can report a kind added
    // without a word here.
    switch (kind) {
    case Fault::Kind::None:
        return "none";
    case Fault::Kind::NoDevice:
        return "no-device";
    case Fault::Kind::OpenFailed:
        return "open-failed";
    case Fault::Kind::LineFailed:
        return "line-failed";
    case Fault::Kind::NotOpen:
        return "not-open";
    case Fault::Kind::WriteFailed:
        return "write-failed";
    case Fault::Kind::ReadFailed:
        return "read-failed";
    case Fault::Kind::ShortReply:
        return "short-reply";
    case Fault::Kind::RecordFailed:
        return "record-failed";
    case Fault::Kind::RecordLost:
        return "record-lost";
    case Fault::Kind::DeviceLost:
        return "device-lost";
    case Fault::Kind::Refused:
        return "refused";
    case Fault::Kind::Stopped:
        return "stopped";
    case Fault::Kind::InUse:
        return "in-use";
    }
    return "unknown";
}

} // namespace kr508
