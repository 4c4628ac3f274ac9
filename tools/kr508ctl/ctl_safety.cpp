/*
 * Puts voltage output behind the channel map and the stored record of what each board holds. UART
 * commands go through sendThroughGate, which lets the session write one frame or runs a whole
 * ramp; SPI packets go through PacketGate, which keeps the record itself and refuses what would
 * need a ramp. A packet's calls have a fixed order: allows(), then sending(), then the packet,
 * then sent(). Ctrl-C reaches a ramp through one global flag, set by the signal handler and read
 * by the queue's interrupt check. The option helpers and the state command use the same map and
 * record.
 */
#include "ctl_safety.h"

#include "boardidentity.h"
#include "boardstate.h"
#include "codesfile.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "gate.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "recorddecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryFile>
#include <csignal>

namespace ctl {

void addChannelsOption(QCommandLineParser &p)
{
    p.addOption({ QStringLiteral("channels"),
        QStringLiteral("the channel map: limits, steps and volts of each channel (JSON; default "
                       "$%1)")
            .arg(QLatin1String(kChannelsVariable)),
        QStringLiteral("FILE") });
}

// The option wins over the variable even when its value is empty, so "--channels=" switches off a
// map the environment names. On failure *map is left as it was.
bool takeChannelMap(const QCommandLineParser &p, kr508::ChannelMap *map, QString *reason)
{
    QString path = p.value(QStringLiteral("channels"));
    if (!p.isSet(QStringLiteral("channels")))
        path = qEnvironmentVariable(kChannelsVariable);
    if (path.isEmpty()) {
        *map = kr508::ChannelMap();
        return true;
    }
    const kr508::ChannelMap::Result r = kr508::ChannelMap::read(path);
    if (!r.ok) {
        *reason = r.error;
        return false;
    }
    *map = r.map;
    return true;
}

// {"kr508ctl", "--channels", "m.json", "send"} becomes {"kr508ctl", "send", "--channels",
// "m.json"}. A "--channels" with no value after it stops the loop and is not moved, and without a
// subcommand the list is returned unchanged.
QStringList moveGlobalChannels(const QStringList &arguments)
{
    QStringList args = arguments;
    QStringList moved;
    // Only what stands before the subcommand's name: after it the subcommand parses its own.
    while (args.size() > 1) {
        const QString first = args.at(1);
        if (first == QLatin1String("--channels") && args.size() > 2) {
            moved << first << args.at(2);
            args.erase(args.begin() + 1, args.begin() + 3);
        } else if (first.startsWith(QLatin1String("--channels="))) {
            moved << first;
            args.removeAt(1);
        } else {
            break;
        }
    }
    if (moved.isEmpty() || args.size() < 2)
        return arguments;
    // Straight after the subcommand's name (and "spi"'s own word), so an option given after the
    // subcommand still comes later and wins.
    const int at = args.at(1) == QLatin1String("spi") && args.size() > 2 ? 3 : 2;
    // Counting up keeps the moved words in their order, so each FILE still follows its --channels
    // and a later map still comes after an earlier one.
    for (int i = 0; i < moved.size(); ++i)
        args.insert(at + i, moved.at(i));
    return args;
}

bool stateFolderWritable(const QString &folder, QString *reason)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        *reason = QStringLiteral("it is not a folder");
        return false;
    }
    if (!info.exists() && !QDir().mkpath(folder)) {
        *reason = QStringLiteral("it cannot be made");
        return false;
    }
    // A file made and removed at once, named as no record is.
    QTemporaryFile probe(folder + QStringLiteral("/.kr508-write-check-XXXXXX"));
    // open() creates the file, and the destructor removes it on return. A folder made by mkpath
    // above stays.
    if (!probe.open()) {
        *reason = probe.errorString();
        return false;
    }
    return true;
}

int cmdState(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addChannelsOption(p);
    addOption(p, "codes", QStringLiteral("each board's 256 codes as a grid"));
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("What each board holds: the codes of the last voltage frame written to it, "
                       "as the program keeps them in %1. A board without a record is taken to be "
                       "at 0, as after power-on.")
            .arg(kr508::BoardState::defaultDirectory()));
    if (parsed >= 0)
        return parsed;
    kr508::ChannelMap map;
    QString reason;
    if (!takeChannelMap(p, &map, &reason))
        return cl.fail(reason, kExitUsage);

    kr508::BoardState state;
    const QVector<kr508::BoardState::Loaded> records = state.all();
    const bool json = cl.json();
    // Only the text output says that nothing is recorded; with JSON an empty state prints nothing
    // and still ends with status 0.
    if (records.isEmpty() && !json) {
        *c.out << "no board recorded in " << state.directory()
               << "; a board without a record is taken to be at 0\n";
    }
    int status = kExitOk;
    for (const kr508::BoardState::Loaded &r : records) {
        if (!r.ok) {
            cl.fail(r.error, 0);
            status = kExitFailure;
            continue;
        }
        const QString time = r.record.time.toUTC().toString(Qt::ISODateWithMs);
        if (json) {
            QJsonArray codes;
            for (int v : r.record.codes)
                codes.append(v);
            writeJson(c,
                QJsonObject { { QStringLiteral("identity"), r.record.identity },
                    { QStringLiteral("time"), time }, { QStringLiteral("codes"), codes } });
            continue;
        }
        *c.out << r.record.identity << ": " << kr508::describeCodes(r.record.codes) << " (since "
               << time << ")\n";
        // Looks for a single channel with volts first; without one the map has nothing to add to
        // the grid.
        bool volts = false;
        for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch)
            volts = volts || map.channel(ch).hasVolts();
        if (volts && p.isSet(QStringLiteral("codes"))) {
            for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
                if (map.channel(ch).hasVolts())
                    *c.out << "  " << map.channelLabel(ch) << ": " << r.record.codes[ch - 1]
                           << " = " << kr508::formatVolts(map.volts(ch, r.record.codes[ch - 1]))
                           << '\n';
            }
        }
        if (p.isSet(QStringLiteral("codes")))
            *c.out << CodesFile::format(QVector<int>(r.record.codes.begin(), r.record.codes.end()));
    }
    return status;
}

// Only works out the identity. The folder, the lock and the record are not touched until the first
// allows().
PacketGate::PacketGate(const QString &location, const kr508::ChannelMap &map)
    : m_identity(kr508::boardIdentity(location))
    , m_map(map)
{
}

// The lock comes before the record is read, so the codes planned from are not being changed by
// another holder of that lock. It is kept between calls, while the record is loaded afresh on each
// one.
bool PacketGate::allows(uint8_t command, const kr508::Codes &table, QString *why)
{
    if (!m_lock.held()) {
        if (!m_state.makeDirectory(why))
            return false;
        if (!m_lock.take(m_state.lockPathFor(m_identity), m_identity)) {
            *why = m_lock.why();
            return false;
        }
    }
    const kr508::BoardState::Loaded loaded = m_state.load(m_identity);
    if (!loaded.ok) {
        *why = loaded.unknownText();
        return false;
    }
    m_held = loaded.record.codes;
    m_notice = loaded.note;
    if (!loaded.known)
        m_notice = loaded.powerOnText(m_state.directory());
    // A pending frame was begun with no known end, so the board may hold the recorded codes or the
    // pending ones. The plan is then made from both instead of trusting either.
    const kr508::GatePlan plan = loaded.pending
        ? kr508::planFromEither(m_held, loaded.pendingCodes, table, command, m_map)
        : kr508::planVoltage(m_held, table, command, m_map);
    if (!plan.ok) {
        *why = plan.refusal;
        return false;
    }
    if (plan.ramps()) {
        *why = QStringLiteral("the board would move more than a channel's max step: the command "
                              "takes a ramp of %1 frames, which kr508ctl send makes over the UART")
                   .arg(plan.frames.size());
        return false;
    }
    return true;
}

bool PacketGate::sending(const kr508::Codes &applied, QString *error)
{
    return m_state.beginFrame(m_identity, applied, error);
}

// The pending mark is ended first. A packet that did not go out stops there with true, leaving
// record and held codes as they were; otherwise m_held follows only once the new record is saved.
bool PacketGate::sent(bool written, const kr508::Codes &applied, QString *error)
{
    if (!m_state.endFrame(m_identity, written, error))
        return false;
    if (!written)
        return true;
    kr508::BoardRecord record;
    record.identity = m_identity;
    record.codes = applied;
    record.time = platform::now();
    if (!m_state.save(record, error))
        return false;
    m_held = applied;
    return true;
}

namespace {

// This type can be written by a signal handler and read by the code it interrupts; volatile makes
// each check read it again.
volatile std::sig_atomic_t g_gateInterrupted = 0;

extern "C" void onGateInterrupt(int)
{
    // Set before the wake, so that whoever wakes finds the flag already up.
    g_gateInterrupted = 1;
    // A ramp waiting minutes for its next frame stops now.
    platform::wake();
}

// The carriage return redraws the same line. Integer division rounds down: frame 3 of 8 fills 3 *
// 30 / 8 = 11 places and shows 37%. A total of 0 counts as finished and avoids dividing by zero.
void drawRamp(QTextStream &err, int done, int total)
{
    constexpr int kWidth = 30;
    const int filled = total > 0 ? done * kWidth / total : kWidth;
    err << '\r' << '[' << QString(filled, QLatin1Char('#'))
        << QString(kWidth - filled, QLatin1Char(' ')) << "] "
        << QStringLiteral("%1% ramp frame %2/%3")
               .arg(total > 0 ? done * 100 / total : 100, 3)
               .arg(done)
               .arg(total)
        << Qt::flush;
}

} // namespace

CtrlCGuard::CtrlCGuard()
{
    // Cleared before the handler is installed: a Ctrl-C left from an earlier guard is forgotten,
    // and one that arrives right after signal() is not wiped out. The flag is shared, so a second
    // guard would also clear the first one's.
    g_gateInterrupted = 0;
    m_previous = std::signal(SIGINT, onGateInterrupt);
}

CtrlCGuard::~CtrlCGuard()
{
    std::signal(SIGINT, m_previous);
}

bool CtrlCGuard::interrupted()
{
    return g_gateInterrupted != 0;
}

int exitFor(const kr508::Fault &fault)
{
    switch (fault.kind) {
    case kr508::Fault::Kind::None:
        return kExitOk;
    case kr508::Fault::Kind::Refused:
        return kExitUsage;
    case kr508::Fault::Kind::Stopped:
        return kExitInterrupted;
    default:
        return kExitFailure;
    }
}

QString boardStands(const kr508::Session &session)
{
    return QStringLiteral("the board holds %1").arg(kr508::describeCodes(session.heldCodes()));
}

// The plan made here only chooses the path: an open session with more than one frame to send runs
// a ramp, and everything else, a refused plan included, goes to sendVoltage. Frames are counted by
// signal on both paths.
bool sendThroughGate(kr508::Session &session, uint8_t command, uint8_t group, uint8_t subGroup,
    int *counter, GateShow *show)
{
    QObject context;
    int lastCounter = 0;
    int frames = 0;
    QObject::connect(&session, &kr508::Session::frameWritten, &context,
        [&](int written, int, const QByteArray &) {
            lastCounter = written;
            ++frames;
        });
    if (show->err) {
        QObject::connect(
            &session, &kr508::Session::gateNotice, &context, [show](const QString &text) {
                *show->err << "kr508ctl: " << text << '\n' << Qt::flush;
            });
    }
    const kr508::GatePlan plan = session.planVoltage(command);
    bool ok = false;
    if (plan.ok && plan.frames.size() > 1 && session.isOpen()) {
        // Connected only for a ramp that will run, so a single frame draws no bar.
        if (show->progress && show->err) {
            QObject::connect(&session, &kr508::Session::rampProgress, &context,
                [show](int done, int total, const kr508::Codes &) {
                    drawRamp(*show->err, done, total);
                });
        }
        session.queue().setTimersSleep(true);
        session.queue().setInterruptCheck(show->interrupted);
        kr508::Fault ended;
        QObject::connect(&session, &kr508::Session::rampEnded, &context,
            [&ended](const kr508::Fault &fault, const kr508::Codes &) { ended = fault; });
        if (session.rampVoltage(command, group, subGroup)) {
            session.queue().runUntilIdle();
            ok = ended.ok();
        }
        session.queue().setInterruptCheck({});
        // The bar is drawn without a newline; this ends its line so the next message starts on a
        // fresh one. With no frame written there may be no bar to end.
        if (show->progress && show->err && frames > 0)
            *show->err << '\n' << Qt::flush;
    } else {
        ok = session.sendVoltage(command, group, subGroup, &lastCounter);
    }
    show->frames = frames;
    if (counter)
        *counter = lastCounter;
    return ok;
}

} // namespace ctl
