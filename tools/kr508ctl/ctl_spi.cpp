// `spi list`, `spi send`: the same over the spibridge library, each packet through the gate.
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"

#include <algorithm>
#include <iterator>
#include <spibridge/spiapi.h>

namespace ctl {

namespace {

int spiList(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("The bridges SpiApi finds and sets up for SPI."));
    // A result of zero or more is an exit status parse has already settled on, so it goes straight
    // back; only a negative one means carry on.
    if (parsed >= 0)
        return parsed;
    SpiApi api;
    const std::vector<DevSimple> devices = api.initUsbDevice();
    const Output output = cl.output();
    for (const DevSimple &d : devices) {
        const QString product = QString::fromUtf8(d.product);
        const QString maker = QString::fromUtf8(d.manufacturer);
        // The two texts go in through one arg call, which fills both places in a single pass. With
        // chained calls, a product name containing "%3" would be taken for the maker's place.
        output.say(QStringLiteral("%1#: %2, %3").arg(int(d.index)).arg(product, maker),
            QJsonObject { { QStringLiteral("index"), int(d.index) },
                { QStringLiteral("product"), product }, { QStringLiteral("manufacturer"), maker },
                { QStringLiteral("device_id"), QString::fromUtf8(d.deviceId) },
                { QStringLiteral("interface_number"), int(d.interfaceNumber) } });
    }
    // The loop prints nothing for an empty list, so the command says so here and exits with a
    // failure status a script can test.
    if (devices.empty())
        return cl.fail(QStringLiteral("no SPI bridge found"), kExitFailure);
    return kExitOk;
}

// What takeSpiSendArgs reads from the command line; spiSend picks the bridge and builds the packet
// from it, sendPacket checks it at the gate.
struct SpiSendArgs
{
    kr508::ChannelMap map;
    VoltageArgs voltage;
    long long bridge = -1; // the CH347 index; -1: the first listed
    bool single = false; // --value: one code, not a table
};

// Must register every option takeSpiSendArgs asks about: QCommandLineParser answers isSet for an
// unknown name with a warning and false.
void addSpiSendOptions(QCommandLineParser &p)
{
    addCodesOptions(p);
    addSelectorOptions(p);
    addOption(p, "bridge", QStringLiteral("CH347 index of the bridge (default: the first listed)"),
        "INDEX");
    addChannelsOption(p);
}

// The readers run until one fails, and that one's reason is kept. Success is judged by the reason
// being empty at the end, so the caller must pass an empty string.
bool takeSpiSendArgs(const QCommandLineParser &p, QTextStream *in, SpiSendArgs *a, QString *reason)
{
    // The channel map comes first because takeCodes is given it. The bridge is read only when set,
    // so that -1 stays as the mark for "the first listed".
    if (!takeChannelMap(p, &a->map, reason)
        || !takeSelectors(p, icd::kSameValueCommandIndex, &a->voltage, reason)
        || !takeCodes(p, in, &a->voltage, reason, a->map)
        || (p.isSet(QStringLiteral("bridge"))
            && !takeInRange(p, "bridge", 0, 15, &a->bridge, reason)))
        return false;
    // Position 0 in the command list is "zero", which has no SPI form here; "same" is position 1
    // and "different" position 2.
    if (a->voltage.commandIndex == 0)
        *reason = QStringLiteral("--command: SPI packets carry same (2) or different (3)");
    else if (!a->voltage.haveCodes)
        *reason = QStringLiteral("--value or --codes is needed");
    a->single = p.isSet(QStringLiteral("value"));
    return reason->isEmpty();
}

// The bridge's device path, as the UART side names the same board.
QString devicePathOf(const DevSimple &device)
{
    // The path ends at the first zero byte, or fills the whole array when there is none, so the
    // length is searched for within the array's bounds.
    const int length
        = int(std::find(std::begin(device.devicePath), std::end(device.devicePath), uint8_t(0))
            - std::begin(device.devicePath));
    return QString::fromUtf8(reinterpret_cast<const char *>(device.devicePath), length);
}

// One packet, through the gate: false with *why and *status when it was refused or failed.
bool sendPacket(Console &c, SpiApi &api, const DevSimple &device, const SpiSendArgs &a,
    const SetCommandArg &command, const SetVotegeArg &values, QString *why, int *status)
{
    // The gate is tied to this board's path and channel map. Its calls have a fixed order: allows,
    // then sending, then the packet itself, then sent.
    PacketGate gate(devicePathOf(device), a.map);
    const kr508::Codes table = codesOf(a.voltage.codes);
    *status = kExitUsage;
    // A refusal returns with the usage status, and nothing has been recorded or sent by then. From
    // the next assignment of status on, a fault counts as a failure.
    if (!gate.allows(uint8_t(command.command), table, why))
        return false;
    if (!gate.notice().isEmpty())
        *c.err << "kr508ctl: " << gate.notice() << '\n' << Qt::flush;
    // Only the packed table sets the outputs; a single code leaves them where they were.
    const kr508::Codes applied = kr508::appliedBy(uint8_t(command.command), table);
    QString reason;
    *status = kExitFailure;
    // The record is announced before the packet leaves. If that cannot be done, the return comes
    // ahead of applyArg, so the board never holds codes nobody noted.
    if (!a.single && !gate.sending(applied, &reason)) {
        *why = QStringLiteral("the packet was not sent: what it sets cannot be recorded first: %1")
                   .arg(reason);
        return false;
    }
    const bool written = api.applyArg(device, command, values);
    // The gate is told the outcome of a failed write too, so written must not be tested before
    // this call. When saving also fails, its text is the one reported.
    if (!a.single && !gate.sent(written, applied, &reason)) {
        *why = QStringLiteral("the packet was sent but what the board holds could not be saved: %1")
                   .arg(reason);
        return false;
    }
    // On success why is left alone and status still reads kExitFailure; the caller may look at
    // either only after false.
    if (!written)
        *why = QString::fromStdString(api.getLastError());
    return written;
}

// Gives the same facts as a text line and as JSON. The count is the number of values in the
// packet, so --value prints "1 code". It is cast to qint64 because QJsonValue has no constructor
// for size_t.
void showPacket(const Output &output, int index, const SetCommandArg &command, std::size_t codes)
{
    output.say(QStringLiteral("sent command %1, group %2, subgroup %3, %4 %5 to SPI bridge %6")
                   .arg(command.command)
                   .arg(hex2(command.group), hex2(command.subGroup))
                   .arg(codes)
                   .arg(codes == 1 ? QStringLiteral("code") : QStringLiteral("codes"))
                   .arg(index),
        QJsonObject { { QStringLiteral("index"), index },
            { QStringLiteral("command"), int(command.command) },
            { QStringLiteral("group"), int(command.group) },
            { QStringLiteral("subgroup"), int(command.subGroup) },
            { QStringLiteral("codes"), qint64(codes) } });
}

// Options are checked in full before the library is touched, so a usage error is reported whether
// or not a bridge is plugged in.
int spiSend(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addSpiSendOptions(cl.parser());
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("One SPI packet through SpiApi: --value V sends one code, --codes "
                       "FILE the 256 codes; --command same|different (2|3, default same).\n"
                       "The packet passes the channel map's gate as a voltage frame does, "
                       "from what the bridge's board holds: a code outside a channel's "
                       "limits, or a move larger than its max step, is refused (exit status "
                       "2) and nothing is sent; kr508ctl send ramps such a move."));
    if (parsed >= 0)
        return parsed;
    SpiSendArgs a;
    QString reason;
    if (!takeSpiSendArgs(cl.parser(), c.in, &a, &reason))
        return cl.fail(reason, kExitUsage);

    SpiApi api;
    const std::vector<DevSimple> devices = api.initUsbDevice();
    // Without --bridge the first device matches at once. With --bridge 2 and devices at 0 and 2,
    // the second is taken. An empty list gives end() in both cases.
    const auto device = std::find_if(devices.begin(), devices.end(),
        [&a](const DevSimple &d) { return a.bridge < 0 || d.index == a.bridge; });
    if (device == devices.end()) {
        return cl.fail(a.bridge < 0
                ? QStringLiteral("no SPI bridge found")
                : QStringLiteral("no SPI bridge at CH347 index %1").arg(a.bridge),
            kExitFailure);
    }
    // The options hold list positions; here they become the command and selector values the packet
    // carries.
    const icd::Selectors s = icd::selectorsFor(a.voltage.groupIndex, a.voltage.subIndex);
    const SetCommandArg command { icd::commandForIndex(a.voltage.commandIndex), s.group,
        s.subGroup };
    // One value for --value, otherwise the table. first() relies on takeSpiSendArgs having refused
    // a command line without codes.
    SetVotegeArg values;
    if (a.single)
        values.values.assign(1, uint16_t(a.voltage.codes.first()));
    else
        values.values.assign(a.voltage.codes.begin(), a.voltage.codes.end());
    int status = kExitOk;
    if (!sendPacket(c, api, *device, a, command, values, &reason, &status))
        return cl.fail(reason, status);
    showPacket(cl.output(), int(device->index), command, values.values.size());
    return kExitOk;
}

} // namespace

int cmdSpi(const QStringList &args, Console &c)
{
    // value(1) gives an empty string when no word follows, which ends in the "expected list or
    // send" message instead of an access out of range.
    const QString what = args.value(1);
    if (what != QLatin1String("list") && what != QLatin1String("send")) {
        if (what == QLatin1String("--help") || what == QLatin1String("-h")) {
            *c.out << "Usage: " << args.first()
                   << " list|send [options]\n\nThe same over the spibridge library (SpiApi).\n";
            return kExitOk;
        }
        return fail(c, args.first(), QStringLiteral("expected list or send"), kExitUsage);
    }
    // The two command words are joined into one name for CommandLine: "spi", "send", "--bridge",
    // "2" becomes "spi send", "--bridge", "2".
    QStringList rest = args.mid(2);
    rest.prepend(args.first() + QLatin1Char(' ') + what);
    return what == QLatin1String("list") ? spiList(rest, c) : spiSend(rest, c);
}

} // namespace ctl
