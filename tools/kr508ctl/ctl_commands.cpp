/*
 * Carries out the list, send and regs commands, with the parsing, failure and wording helpers they
 * use. A command parses its options, opens a session if it needs the board, does its work and
 * reports it as text or as JSON. Helpers that may end a command return its exit status, or -1 to
 * carry on, so callers test for 0 or more. send and regs judge their options before they open the
 * port, so a usage error never touches the board.
 */
#include "ctl_commands.h"

#include "app_icd.h"
#include "controltext.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "ctl_words.h"
#include "devicewatch.h"
#include "drv_uart.h"
#include "recorddecoder.h"

namespace ctl {

namespace {

const QCommandLineOption kJson(
    QStringLiteral("json"), QStringLiteral("machine output: one JSON object per line"));
const QCommandLineOption kVerbose(QStringLiteral("verbose"),
    QStringLiteral("show every line the drivers and the service log (on stderr)"));

// Takes the object by value, so the caller's own stays without the file name.
QJsonObject withRecordFile(QJsonObject object, const kr508::Session &s)
{
    object.insert(QStringLiteral("record_file"), recordName(s));
    return object;
}

} // namespace

// Returns kExitUsage for a bad command line, kExitOk once the help is written, and -1 when the
// command should go on. The caller adds its own options to p first; the common ones are added
// here.
int parseCommandLine(QCommandLineParser &p, const QString &synopsis, const QString &description,
    const QStringList &args, Console &c)
{
    p.setApplicationDescription(description);
    const QCommandLineOption help = p.addHelpOption();
    p.addOption(kJson);
    p.addOption(kVerbose);
    QString repeated;
    // parse() rather than process(), which would write to the real streams and end the program by
    // itself. If parsing fails, the second test is skipped and repeated stays empty, which is how
    // the message below picks its text.
    if (!p.parse(args) || !eachValueOnce(p, &repeated)) {
        *c.err << args.first() << ": " << (repeated.isEmpty() ? p.errorText() : repeated) << '\n'
               << "Try '" << args.first() << " --help'.\n";
        return kExitUsage;
    }
    // Looked at after the check above, so a wrong option beside --help is still a usage error.
    if (p.isSet(help)) {
        QStringList lines = p.helpText().split(QLatin1Char('\n'));
        // Qt's first help line is its own usage line; it gives way to one with this command's name
        // and synopsis.
        lines[0] = QStringLiteral("Usage: %1 %2").arg(args.first(), synopsis);
        *c.out << lines.join(QLatin1Char('\n'));
        return kExitOk;
    }
    return -1;
}

// Leaves the session open and returns -1, or reports the session's fault and returns kExitFailure.
int openSession(
    Console &c, kr508::Session &session, const UartOptions &uart, const QString &command)
{
    // Before open(), so that what the hook sets on the driver is there when the port is opened.
    if (c.prepareUart)
        c.prepareUart(*session.service()->icd_uart);
    if (!session.open(uart.endpoint(), uart.line()))
        return fail(c, command, session.lastFault().text, kExitFailure);
    return -1;
}

// Turns the three list indexes into the frame's type and selector bytes, then sends through the
// gate. The result is the gate's; on false the callers find the reason in the session's last
// fault.
bool sendVoltageArgs(kr508::Session &session, int commandIndex, int groupIndex, int subIndex,
    int *counter, GateShow *show)
{
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    // Stands in when the caller passes no show, so the gate is given a valid object either way.
    GateShow quiet;
    return sendThroughGate(session, icd::commandForIndex(commandIndex), s.group, s.subGroup,
        counter, show ? show : &quiet);
}

int fail(Console &c, const QString &command, const QString &reason, int status)
{
    // Reasons quote file names and words from the command line and from files.
    *c.err << command << ": " << withControlsEscaped(reason) << '\n';
    return status;
}

// Two digits at least, in capitals: 10 gives 0A and 255 gives FF. A value above 255 is not cut, so
// 256 gives 100.
QString hex2(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

int CommandLine::fail(const QString &reason, int status) const
{
    // The qualifier is needed: a plain fail would find this member first, not the function of the
    // namespace.
    return ctl::fail(m_console, name(), reason, status);
}

QString voltageText(int commandIndex, int groupIndex, int subIndex, int counter)
{
    const uint8_t type = icd::commandForIndex(commandIndex);
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    // The four strings go into one arg() call, which fills %3 to %6 together, so a percent sign
    // inside a name cannot be taken for a later place.
    return QStringLiteral("sent type %1 (%2), group %3 %4, subgroup %5 %6, counter %7")
        .arg(type)
        .arg(icd::frameTypeName(type))
        .arg(hex2(s.group), icd::groupEnglishName(s.group), hex2(s.subGroup),
            icd::subGroupEnglishName(s.group, s.subGroup))
        .arg(counter);
}

QJsonObject voltageJson(int commandIndex, int groupIndex, int subIndex, int counter)
{
    // The same selectors as in voltageText(), but as plain numbers: a group shown there as 0A is
    // 10 here.
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    return QJsonObject { { QStringLiteral("type"), icd::commandForIndex(commandIndex) },
        { QStringLiteral("p0"), s.group }, { QStringLiteral("p1"), s.subGroup },
        { QStringLiteral("counter"), counter } };
}

QString regConfigText(const icd::RegConfig &config, int counter)
{
    // Packed again from the config for display, so the bytes shown are those packRegConfig() makes
    // of it, not ones read back from the board.
    const std::array<uint8_t, 4> p = icd::packRegConfig(config);
    return QStringLiteral("sent register configuration for DAC %1, channel %2: %3 %4 %5 %6, "
                          "counter %7")
        .arg(config.dacNumber)
        .arg(config.channel)
        .arg(hex2(p[0]), hex2(p[1]), hex2(p[2]), hex2(p[3]))
        .arg(counter);
}

QJsonObject regConfigJson(const icd::RegConfig &config, int counter)
{
    const std::array<uint8_t, 4> p = icd::packRegConfig(config);
    QJsonObject out { { QStringLiteral("type"), icd::kTypeRegConfig },
        { QStringLiteral("counter"), counter } };
    // Adds p0 to p3, one for each packed byte, as numbers.
    for (int i = 0; i < 4; ++i)
        out.insert(QStringLiteral("p%1").arg(i), p[size_t(i)]);
    return out;
}

QString readText(int dac, const QByteArray &reply, const ParsedData &fields)
{
    // The reply is shown in its own order, as lower-case pairs: the bytes 0A FF appear as 0a ff.
    // The decoded fields follow on the next line.
    return QStringLiteral("DAC %1 REG7..REG1: %2\n%3")
        .arg(dac)
        .arg(QString::fromLatin1(reply.toHex(' ')))
        .arg(registerFieldsText(fields));
}

QJsonObject readJson(int dac, const QByteArray &reply, const ParsedData &fields)
{
    return QJsonObject { { QStringLiteral("dac"), dac },
        { QStringLiteral("reply"), QString::fromLatin1(reply.toHex(' ')) },
        { QStringLiteral("fields"), registerFieldsObject(fields) } };
}

void writeJson(Console &c, const QJsonObject &object)
{
    *c.out << jsonLine(object) << '\n';
}

int cmdList(const QStringList &args, Console &c)
{
    QCommandLineParser p;
    const int parsed = parseCommandLine(p, QStringLiteral("[options]"),
        QStringLiteral("The UART and SPI bridges, as the window lists them: position, CH347 "
                       "index, text; then the system's serial ports, for --port."),
        args, c);
    if (parsed >= 0)
        return parsed;
    const bool json = p.isSet(kJson);

    // Made before the session and so destroyed after it, which keeps the sink in place for as long
    // as the session can log.
    MessageSink sink(c.err, p.isSet(kVerbose));
    kr508::Session session;
    if (c.prepareUart)
        c.prepareUart(*session.service()->icd_uart);
    // Comes before the listing, which is meant to include the system's ports.
    kr508::DeviceWatch(session).setSystemPorts(true);
    session.listDevices();
    session.spi().list();
    // Taken after both listings, since one collection holds the bridges of both kinds and the
    // ports; ofKind() sorts them out.
    const kr508::Devices devices = session.devices();
    using Kind = kr508::DeviceInfo::Kind;
    const auto ofKind = [&devices](Kind kind) {
        kr508::Devices listed;
        for (const kr508::DeviceInfo &device : devices) {
            // A device with a negative position is left out; the others keep the order they have
            // in the collection.
            if (device.kind == kind && device.position >= 0)
                listed << device;
        }
        return listed;
    };
    const kr508::Devices uarts = ofKind(Kind::UartBridge);
    const kr508::Devices spis = ofKind(Kind::SpiBridge);
    const kr508::Devices ports = ofKind(Kind::SerialPort);

    // Text mode writes a heading even for an empty kind, with "none" after it. JSON mode writes
    // one line a bridge and so nothing at all for an empty kind.
    const auto show = [&](const char *kind, const kr508::Devices &bridges) {
        if (!json)
            *c.out << kind << " bridges:" << (bridges.isEmpty() ? " none" : "") << '\n';
        for (const kr508::DeviceInfo &bridge : bridges) {
            if (json) {
                writeJson(c,
                    QJsonObject {
                        { QStringLiteral("interface"), QString::fromLatin1(kind).toLower() },
                        { QStringLiteral("position"), qint64(bridge.position) },
                        { QStringLiteral("index"), qint64(bridge.index) },
                        { QStringLiteral("text"), bridge.name } });
            } else {
                *c.out << "  " << bridge.position << ": CH347 index " << bridge.index << ", "
                       << bridge.name << '\n';
            }
        }
    };
    show("UART", uarts);
    show("SPI", spis);
    // The system's serial ports, for --port; no heading on a machine that has none.
    if (!json && !ports.isEmpty())
        *c.out << "Serial ports:\n";
    for (const kr508::DeviceInfo &port : ports) {
        if (json)
            writeJson(c,
                QJsonObject { { QStringLiteral("interface"), QStringLiteral("port") },
                    { QStringLiteral("port"), port.path }, { QStringLiteral("text"), port.name } });
        else
            *c.out << "  " << port.name << '\n';
    }
    // A failure only if all three lists are empty: a machine with a serial port but no bridge
    // exits 0. In text mode the two "none" headings have been written by then.
    if (uarts.isEmpty() && spis.isEmpty() && ports.isEmpty())
        return fail(c, args.first(), QStringLiteral("no CH347 bridge found"), kExitFailure);
    return kExitOk;
}

namespace {

// Everything send needs from its command line, filled in before a session exists.
struct SendArgs
{
    UartOptions uart;
    kr508::ChannelMap map;
    VoltageArgs voltage;
};

void addSendOptions(QCommandLineParser &p)
{
    addUartOptions(p);
    addCodesOptions(p);
    addSelectorOptions(p);
    addChannelsOption(p);
}

// Stops at the first option that is refused, with its reason in *reason; *a may then be partly
// filled and must not be used. The map is taken before the codes because takeCodes() is given it.
bool takeSendArgs(const QCommandLineParser &p, QTextStream *in, SendArgs *a, QString *reason)
{
    if (!takeUartOptions(p, &a->uart, reason) || !takeChannelMap(p, &a->map, reason)
        || !commandGivenWithCodes(p, reason) || !takeSelectors(p, 0, &a->voltage, reason)
        || !takeCodes(p, in, &a->voltage, reason, a->map))
        return false;
    // Checked last, so a bad option is reported before a stray word.
    if (!p.positionalArguments().isEmpty()) {
        *reason = QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first());
        return false;
    }
    return true;
}

void showSent(const Output &output, const VoltageArgs &v, int counter, int frames,
    const kr508::Session &session)
{
    QString text = voltageText(v.commandIndex, v.groupIndex, v.subIndex, counter);
    QJsonObject object = voltageJson(v.commandIndex, v.groupIndex, v.subIndex, counter);
    // A single frame is reported without a count. With 5 frames the text adds "the last of a ramp
    // of 5 frames" and the JSON gets frames 5; the counter is then the last frame's.
    if (frames > 1) {
        text += QStringLiteral(", the last of a ramp of %1 frames").arg(frames);
        object.insert(QStringLiteral("frames"), frames);
    }
    output.say(text + QStringLiteral("; recording ") + recordName(session),
        withRecordFile(object, session));
}

} // namespace

int cmdSend(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addSendOptions(cl.parser());
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("Opens the UART, loads the codes, sends one voltage command, records it "
                       "as the window does, closes.\nCodes (--value, --codes, --volts, "
                       "--volts-file) need --command. Without them all codes are 0, as in a "
                       "window just started, and the command defaults to the window's first item "
                       "(zero).\nUnder a channel map a code outside a channel's limits is "
                       "refused (exit status 2) and a move larger than a channel's max step is "
                       "ramped."));
    if (parsed >= 0)
        return parsed;
    SendArgs a;
    QString reason;
    if (!takeSendArgs(cl.parser(), c.in, &a, &reason))
        return cl.fail(reason, kExitUsage);
    const VoltageArgs &v = a.voltage;
    // Volts become codes by rounding: the codes they became are said.
    if (cl.parser().isSet(QStringLiteral("volts"))
        || cl.parser().isSet(QStringLiteral("volts-file")))
        *c.err << cl.name()
               << ": volts rounded to the nearest code: " << kr508::describeCodes(codesOf(v.codes))
               << '\n';

    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    // The map and the codes are both in the session before the port opens, so they are there when
    // the gate is asked to send.
    session.setChannelMap(a.map);
    // Without codes on the command line the session keeps the table it started with.
    if (v.haveCodes)
        session.setCodes(codesOf(v.codes));
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    int counter = 0;
    GateShow show;
    show.err = c.err;
    // Drawn only on a terminal and not with --verbose, where log lines would break up the bar.
    show.progress = c.errIsTerminal && !cl.verbose();
    // A function for the gate to ask, so that Ctrl-C can stop a ramp between frames.
    show.interrupted = &CtrlCGuard::interrupted;
    bool sent = false;
    {
        // The braces limit the guard to the send: it is gone before the session is closed and the
        // result reported.
        const CtrlCGuard guard;
        sent = sendVoltageArgs(session, v.commandIndex, v.groupIndex, v.subIndex, &counter, &show);
    }
    // Copied before close(), so that closing cannot replace the reason the send failed.
    const kr508::Fault fault = session.lastFault();
    session.close();
    if (!sent) {
        // A ramp stopped part way has written frames: they are in the recording file, and its
        // fault says where the board stands.
        const QString where = show.frames > 0 ? QStringLiteral("; %1 frame%2 written; recording %3")
                                                    .arg(show.frames)
                                                    .arg(show.frames == 1 ? "" : "s")
                                                    .arg(recordName(session))
                                              : QString();
        // After 3 frames the reason ends with "; 3 frames written; recording" and the file's name;
        // with none written it is the fault's text alone. The exit status follows from the fault,
        // so a refusal and a device failure can differ.
        return cl.fail(fault.text + where, exitFor(fault));
    }
    showSent(cl.output(), v, counter, show.frames, session);
    return kExitOk;
}

int cmdRegs(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addUartOptions(cl.parser());
    addRegsOptions(cl.parser());
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("Writes one DAC's register configuration, with the register panel's "
                       "fields and defaults; --read N reads the registers of DAC N back.\n"
                       "With only --read, no configuration is written."));
    if (parsed >= 0)
        return parsed;
    UartOptions uart;
    RegsArgs r;
    QString reason;
    // Both are judged before the session is made, so a wrong register option writes nothing.
    if (!takeUartOptions(cl.parser(), &uart, &reason) || !takeRegs(cl.parser(), &r, &reason))
        return cl.fail(reason, kExitUsage);

    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    if (const int failed = openSession(c, session, uart, cl.name()); failed >= 0)
        return failed;
    const Output output = cl.output();
    // The configuration goes first, so a read asked for in the same call comes after it. If the
    // write fails the command ends here and nothing is read.
    if (r.configure) {
        int counter = 0;
        if (!session.configureRegisters(r.config, &counter))
            return cl.fail(session.lastFault().text, kExitFailure);
        output.say(regConfigText(r.config, counter),
            withRecordFile(regConfigJson(r.config, counter), session));
    }
    // 0 or less means no read was asked for. If the read fails, the configuration has already been
    // written and reported, and the exit status is still kExitFailure.
    if (r.readDac > 0) {
        const kr508::RegisterReading reading = session.readRegisters(r.readDac);
        if (reading.fault)
            return cl.fail(reading.fault.text, kExitFailure);
        output.say(readText(r.readDac, reading.reply, reading.fields),
            readJson(r.readDac, reading.reply, reading.fields));
    }
    return kExitOk;
}

} // namespace ctl
