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

// Whether a file can be made in folder (made first when missing): the board-state folder of a
// program that must keep its record, asked before the board is opened. False with *reason.
bool stateFolderWritable(const QString &folder, QString *reason);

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

// An SPI packet sets the outputs a voltage frame sets, so it passes the same gate: one frame
// from what the board's record says it holds (keyed as the session keys a bridge, by its device
// path, so `send` and `spi send` share one record), refused whole for a code outside its limits
// or a move larger than a channel's max step (one packet, no ramp), and the record follows what
// the packet set.
class PacketGate
{
public:
    // location: the bridge's device path, as the UART side names the same board.
    PacketGate(const QString &location, const kr508::ChannelMap &map);
    // command 2 or 3; table: what each channel is asked to hold (a single code: all 256 at it).
    // False with *why when refused, when another program holds the board (its lock, taken
    // here and held while the gate lives) or when the record cannot be read.
    bool allows(uint8_t command, const kr508::Codes &table, QString *why);
    // Said once before the first packet: the board had no record and is taken to be at 0.
    const QString &notice() const { return m_notice; }
    // Before the packet goes: what it will set, recorded as pending. False with *error: it
    // must not go.
    bool sending(const kr508::Codes &applied, QString *error);
    // After it: whether it went out; when it did, the board holds applied now. False with
    // *error when the record could not be written.
    bool sent(bool written, const kr508::Codes &applied, QString *error);
    const kr508::Codes &held() const { return m_held; }

private:
    kr508::BoardState m_state;
    kr508::BoardLock m_lock;
    QString m_identity;
    kr508::ChannelMap m_map;
    kr508::Codes m_held {};
    QString m_notice;
};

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
