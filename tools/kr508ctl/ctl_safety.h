// kr508ctl's side of the safe-output gate: the channel map option (--channels FILE, or
// KR508_CHANNELS), volts given instead of codes, and `kr508ctl state`.
#ifndef CTL_SAFETY_H
#define CTL_SAFETY_H

#include "channelmap.h"
#include "ctl.h"

#include <QCommandLineParser>
#include <QStringList>

namespace ctl {

// The environment variable naming the channel map when --channels is not given.
constexpr const char *kChannelsVariable = "KR508_CHANNELS";

// --channels FILE.
void addChannelsOption(QCommandLineParser &parser);
// The map --channels names, else the one KR508_CHANNELS names, else the map without limits.
// False with the map's own "FILE: channel N: reason" when it is refused.
bool takeChannelMap(const QCommandLineParser &parser, kr508::ChannelMap *map, QString *reason);

// "--channels FILE" (or "--channels=FILE") before the subcommand's name moves after it, so the
// option reads the same before or after the subcommand. arguments: as main() gets them.
QStringList moveGlobalChannels(const QStringList &arguments);

int cmdState(const QStringList &args, Console &c);

} // namespace ctl

#endif
