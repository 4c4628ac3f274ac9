// Voltages instead of codes: one value typed ("1.25", "1.25V", "1.25 V") or a file of 256, laid
// out as a codes file (a 16 x 16 grid, or one value a line, channel 1 first; '#' comments, blank
// lines, a byte order mark and CRLF are fine), each turned into its channel's nearest code
// through the channel map and refused as that code would be.
#ifndef KR508_VOLTSFILE_H
#define KR508_VOLTSFILE_H

#include "channelmap.h"

#include <QByteArray>
#include <QString>

namespace kr508 {

// "1.25", "-0.5V", "1.25 V", "1.25 v" -> volts; false for anything else.
bool parseVoltsText(const QString &text, double *volts);

struct VoltsResult
{
    bool ok = false;
    QString error; // "NAME:LINE: reason"
    Codes codes {};
};

// One voltage for all 256 channels, each to its own nearest code.
VoltsResult codesForVolts(double volts, const ChannelMap &map);
VoltsResult parseVoltsFile(const QByteArray &text, const QString &name, const ChannelMap &map);
VoltsResult readVoltsFile(const QString &path, const ChannelMap &map);

} // namespace kr508

#endif
