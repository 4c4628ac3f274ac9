// kr508ctl's side of the safe-output gate: the channel map option (--channels FILE, or
// KR508_CHANNELS), volts given instead of codes, and `kr508ctl state`.
#ifndef CTL_SAFETY_H
#define CTL_SAFETY_H

#include "channelmap.h"
#include "ctl.h"
#include "session.h"

#include <QCommandLineParser>
#include <QStringList>
#include <functional>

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

// How a voltage command went through the gate.
struct GateShow
{
    QTextStream *err = nullptr; // the gate's notices ("taken to be at 0"), may be null
    bool progress = false; // draw a ramp's progress on err (a terminal)
    std::function<bool()> interrupted; // asked before each frame of a ramp
    int frames = 0; // out: the frames written for the command
};

// One voltage command through the session's gate: one frame now, or a ramp run to its end, its
// frames step_ms apart (slept through). False with the session's fault: see exitFor.
bool sendThroughGate(kr508::Session &session, uint8_t command, uint8_t group, uint8_t subGroup,
    int *counter, GateShow *show);
// The exit status of a fault: Refused (a code outside the map's limits) 2, Stopped 130, else 1.
int exitFor(const kr508::Fault &fault);

// Where the board stands, for a stop's message: "the board holds channels 1-256 at 200".
QString boardStands(const kr508::Session &session);

// Ctrl-C while it stands sets interrupted(); the handler before it comes back after.
class CtrlCGuard
{
public:
    CtrlCGuard();
    ~CtrlCGuard();
    CtrlCGuard(const CtrlCGuard &) = delete;
    CtrlCGuard &operator=(const CtrlCGuard &) = delete;
    static bool interrupted();

private:
    void (*m_previous)(int);
};

} // namespace ctl

#endif
