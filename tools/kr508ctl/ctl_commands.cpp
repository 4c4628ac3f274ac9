#include "ctl_commands.h"

#include "app_icd.h"
#include "controltext.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "ctl_words.h"
#include "drv_spi.h"
#include "drv_uart.h"
#include "gate.h"
#include "platform_file.h"
#include "platform_sleep.h"
#include "recorddecoder.h"
#include "recordstream.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <csignal>
#include <iterator>
#include <spibridge/spiapi.h>

namespace ctl {

namespace {

const QCommandLineOption kJson(
    QStringLiteral("json"), QStringLiteral("machine output: one JSON object per line"));
const QCommandLineOption kVerbose(QStringLiteral("verbose"),
    QStringLiteral("show every line the drivers and the service log (on stderr)"));

QString hex2(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

QJsonObject withRecordFile(QJsonObject object, const kr508::Session &s)
{
    object.insert(QStringLiteral("record_file"), recordName(s));
    return object;
}

// Set by SIGINT; the sweep looks at it after every frame and while it dwells.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
    platform::wake(); // a ramp's wait for its next frame
}

// The dwell in slices, so Ctrl-C is seen within one slice.
constexpr unsigned kDwellSliceMs = 50;

void dwell(unsigned ms)
{
    while (ms > 0 && !g_interrupted) {
        const unsigned slice = ms < kDwellSliceMs ? ms : kDwellSliceMs;
        platform::sleepMs(slice);
        ms -= slice;
    }
}

void showProgress(Console &c, int done, int total, int value)
{
    constexpr int kWidth = 30;
    const int filled = total > 0 ? done * kWidth / total : kWidth;
    *c.err << '\r' << '[' << QString(filled, QLatin1Char('#'))
           << QString(kWidth - filled, QLatin1Char(' ')) << "] "
           << QStringLiteral("%1% %2/%3 value %4")
                  .arg(total > 0 ? done * 100 / total : 100, 3)
                  .arg(done)
                  .arg(total)
                  .arg(value)
           << Qt::flush;
}

} // namespace

int parseCommandLine(QCommandLineParser &p, const QString &synopsis, const QString &description,
    const QStringList &args, Console &c)
{
    p.setApplicationDescription(description);
    const QCommandLineOption help = p.addHelpOption();
    p.addOption(kJson);
    p.addOption(kVerbose);
    QString repeated;
    if (!p.parse(args) || !eachValueOnce(p, &repeated)) {
        *c.err << args.first() << ": " << (repeated.isEmpty() ? p.errorText() : repeated) << '\n'
               << "Try '" << args.first() << " --help'.\n";
        return kExitUsage;
    }
    if (p.isSet(help)) {
        QStringList lines = p.helpText().split(QLatin1Char('\n'));
        lines[0] = QStringLiteral("Usage: %1 %2").arg(args.first(), synopsis);
        *c.out << lines.join(QLatin1Char('\n'));
        return kExitOk;
    }
    return -1;
}

int openSession(
    Console &c, kr508::Session &session, const UartOptions &uart, const QString &command)
{
    if (c.prepareUart)
        c.prepareUart(*session.service()->icd_uart);
    if (!session.open(uart.endpoint(), uart.line()))
        return fail(c, command, session.lastFault().text, kExitFailure);
    return -1;
}

bool sendVoltageArgs(kr508::Session &session, int commandIndex, int groupIndex, int subIndex,
    int *counter, GateShow *show)
{
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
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

int CommandLine::fail(const QString &reason, int status) const
{
    return ctl::fail(m_console, name(), reason, status);
}

QString voltageText(int commandIndex, int groupIndex, int subIndex, int counter)
{
    const uint8_t type = icd::commandForIndex(commandIndex);
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    return QStringLiteral("sent type %1 (%2), group %3 %4, subgroup %5 %6, counter %7")
        .arg(type)
        .arg(icd::frameTypeName(type))
        .arg(hex2(s.group), icd::groupEnglishName(s.group), hex2(s.subGroup),
            icd::subGroupEnglishName(s.group, s.subGroup))
        .arg(counter);
}

QJsonObject voltageJson(int commandIndex, int groupIndex, int subIndex, int counter)
{
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    return QJsonObject { { QStringLiteral("type"), icd::commandForIndex(commandIndex) },
        { QStringLiteral("p0"), s.group }, { QStringLiteral("p1"), s.subGroup },
        { QStringLiteral("counter"), counter } };
}

QString regConfigText(const icd::RegConfig &config, int counter)
{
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
    for (int i = 0; i < 4; ++i)
        out.insert(QStringLiteral("p%1").arg(i), p[size_t(i)]);
    return out;
}

QString readText(int dac, const QByteArray &reply, const ParsedData &fields)
{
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

    MessageSink sink(c.err, p.isSet(kVerbose));
    APP_Icd icd;
    DRV_Uart *uart = icd.icd_uart;
    DRV_Spi *spi = icd.icd_spi;
    if (c.prepareUart)
        c.prepareUart(*uart);
    uart->Uart_setSystemPorts(true);
    uart->Uart_enumDevice();
    const unsigned long uarts = uart->devBridgeCount;
    const unsigned long ports = uart->devCount - uart->devBridgeCount;
    const unsigned long spis = spi->spi_enumDevice();

    const auto show
        = [&](const char *kind, unsigned long count, const uint32_t *index, const auto &names) {
              if (!json)
                  *c.out << kind << " bridges:" << (count == 0 ? " none" : "") << '\n';
              for (unsigned long k = 0; k < count && k < unsigned(DRV_Uart::kMaxDevices); ++k) {
                  const QString text = QString::fromUtf8(names[k]);
                  if (json) {
                      writeJson(c,
                          QJsonObject {
                              { QStringLiteral("interface"), QString::fromLatin1(kind).toLower() },
                              { QStringLiteral("position"), qint64(k) },
                              { QStringLiteral("index"), qint64(index[k]) },
                              { QStringLiteral("text"), text } });
                  } else {
                      *c.out << "  " << k << ": CH347 index " << index[k] << ", " << text << '\n';
                  }
              }
          };
    show("UART", uarts, uart->devChIndex, uart->devName);
    show("SPI", spis, spi->devChIndex, spi->devNames);
    // The system's serial ports, for --port; no heading on a machine that has none.
    if (!json && ports > 0)
        *c.out << "Serial ports:\n";
    for (unsigned long k = 0; k < ports; ++k) {
        const QString location = uart->devPorts.value(int(k));
        const QString text = QString::fromUtf8(uart->devName[uarts + k]);
        if (json)
            writeJson(c,
                QJsonObject { { QStringLiteral("interface"), QStringLiteral("port") },
                    { QStringLiteral("port"), location }, { QStringLiteral("text"), text } });
        else
            *c.out << "  " << text << '\n';
    }
    if (uarts == 0 && spis == 0 && ports == 0)
        return fail(c, args.first(), QStringLiteral("no CH347 bridge found"), kExitFailure);
    return kExitOk;
}

namespace {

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

bool takeSendArgs(const QCommandLineParser &p, QTextStream *in, SendArgs *a, QString *reason)
{
    if (!takeUartOptions(p, &a->uart, reason) || !takeChannelMap(p, &a->map, reason)
        || !commandGivenWithCodes(p, reason) || !takeSelectors(p, 0, &a->voltage, reason)
        || !takeCodes(p, in, &a->voltage, reason, a->map))
        return false;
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
    session.setChannelMap(a.map);
    if (v.haveCodes)
        session.setCodes(codesOf(v.codes));
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    int counter = 0;
    GateShow show;
    show.err = c.err;
    show.progress = c.errIsTerminal && !cl.verbose();
    show.interrupted = &CtrlCGuard::interrupted;
    bool sent = false;
    {
        const CtrlCGuard guard;
        sent = sendVoltageArgs(session, v.commandIndex, v.groupIndex, v.subIndex, &counter, &show);
    }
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
    if (!takeUartOptions(cl.parser(), &uart, &reason) || !takeRegs(cl.parser(), &r, &reason))
        return cl.fail(reason, kExitUsage);

    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    if (const int failed = openSession(c, session, uart, cl.name()); failed >= 0)
        return failed;
    const Output output = cl.output();
    if (r.configure) {
        int counter = 0;
        if (!session.configureRegisters(r.config, &counter))
            return cl.fail(session.lastFault().text, kExitFailure);
        output.say(regConfigText(r.config, counter),
            withRecordFile(regConfigJson(r.config, counter), session));
    }
    if (r.readDac > 0) {
        const kr508::RegisterReading reading = session.readRegisters(r.readDac);
        if (reading.fault)
            return cl.fail(reading.fault.text, kExitFailure);
        output.say(readText(r.readDac, reading.reply, reading.fields),
            readJson(r.readDac, reading.reply, reading.fields));
    }
    return kExitOk;
}

namespace {

struct SweepArgs
{
    UartOptions uart;
    kr508::ChannelMap map;
    VoltageArgs voltage;
    CodeRange range;
    long long dwellMs = 0, repeat = 0;
};

void addSweepOptions(QCommandLineParser &p)
{
    addUartOptions(p);
    addSelectorOptions(p);
    addChannelsOption(p);
    addCodeRangeOptions(p);
    addOption(p, "dwell", QStringLiteral("wait after each frame, ms (default 0)"), "MS", "0");
    addOption(p, "repeat", QStringLiteral("times through the sweep (default 1)"), "N", "1");
}

bool takeSweepArgs(const QCommandLineParser &p, SweepArgs *a, QString *reason)
{
    if (!p.isSet(QStringLiteral("from")) || !p.isSet(QStringLiteral("to"))) {
        *reason = QStringLiteral("--from and --to are needed");
        return false;
    }
    return takeUartOptions(p, &a->uart, reason) && takeChannelMap(p, &a->map, reason)
        && takeSelectors(p, icd::kSameValueCommandIndex, &a->voltage, reason)
        && takeCodeRange(p, &a->range, reason)
        && takeInRange(p, "dwell", 0, 86400000, &a->dwellMs, reason)
        && takeInRange(p, "repeat", 1, 1000000, &a->repeat, reason);
}

// How far a sweep got.
struct SweepRun
{
    int total = 0; // values to send, every pass
    int sent = 0; // values
    int written = 0; // frames, a ramp's too
    bool failed = false;
    int failedStatus = kExitOk;
    QString reason; // the fault that ended it
    QString rampStop; // a ramp toward the next value stopped part way: where it stopped
};

// Each value sent as it goes: a JSON line, or nothing until the summary.
class SweepOutput
{
public:
    explicit SweepOutput(Console &c, bool json)
        : m_c(c)
        , m_json(json)
    {
    }
    void value(int pass, int value, int counter)
    {
        if (!m_json)
            return;
        writeJson(m_c,
            QJsonObject { { QStringLiteral("pass"), pass }, { QStringLiteral("value"), value },
                { QStringLiteral("counter"), counter } });
        *m_c.out << Qt::flush;
    }
    void summary(const QString &text)
    {
        if (!m_json)
            *m_c.out << text << '\n';
    }

private:
    Console &m_c;
    bool m_json;
};

// One value to all 256 codes through the gate; false, with the run's fault, when it ends the
// sweep.
bool sweepValue(kr508::Session &session, const SweepArgs &a, int value, GateShow *show,
    int *counter, SweepRun *run)
{
    kr508::Codes all;
    all.fill(value);
    session.setCodes(all);
    const VoltageArgs &v = a.voltage;
    if (sendVoltageArgs(session, v.commandIndex, v.groupIndex, v.subIndex, counter, show)) {
        ++run->sent;
        return true;
    }
    run->reason = session.lastFault().text;
    run->failedStatus = exitFor(session.lastFault());
    run->failed = run->failedStatus != kExitInterrupted;
    if (!run->failed)
        run->rampStop = run->reason; // names where the board stands
    // On the wire all the same, only its record lost: the summary counts it.
    if (session.lastFault().kind == kr508::Fault::Kind::RecordLost)
        ++run->sent;
    return false;
}

void sweep(Console &c, kr508::Session &session, const SweepArgs &a, bool progress,
    SweepOutput &output, SweepRun *run)
{
    GateShow show;
    show.err = c.err;
    show.interrupted = [] { return g_interrupted != 0; };
    const QVector<int> values = a.range.codes();
    run->total = values.size() * int(a.repeat);
    for (int pass = 1; pass <= a.repeat && !g_interrupted && !run->failed; ++pass) {
        for (int i = 0; i < values.size() && !g_interrupted; ++i) {
            int counter = 0;
            if (!sweepValue(session, a, values.at(i), &show, &counter, run))
                break;
            output.value(pass, values.at(i), counter);
            if (progress)
                showProgress(c, run->sent, run->total, values.at(i));
            if (run->sent < run->total)
                dwell(unsigned(a.dwellMs));
        }
    }
}

} // namespace

int cmdSweep(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addSweepOptions(cl.parser());
    const int parsed = cl.parse(QStringLiteral("--from A --to B [options]"),
        QStringLiteral("A same-value sweep: every step sets all 256 codes to the value and sends "
                       "one command (default same). A above B sweeps down. Ctrl-C stops after "
                       "the current frame, closes the UART and keeps every frame recorded."));
    if (parsed >= 0)
        return parsed;
    SweepArgs a;
    QString reason;
    if (!takeSweepArgs(cl.parser(), &a, &reason))
        return cl.fail(reason, kExitUsage);
    const bool progress = c.errIsTerminal && !cl.verbose();

    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    session.setChannelMap(a.map);
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    g_interrupted = 0;
    const auto previous = std::signal(SIGINT, onInterrupt);
    SweepRun run;
    QObject counting;
    QObject::connect(&session, &kr508::Session::frameWritten, &counting, [&run] { ++run.written; });
    SweepOutput output(c, cl.json());
    sweep(c, session, a, progress, output, &run);
    const bool interrupted = g_interrupted;
    // Closed before the handler goes back, so a second Ctrl-C cannot cut the close short.
    session.close();
    std::signal(SIGINT, previous);
    if (progress)
        *c.err << '\n';

    // Values sent, and the frames they took when ramps took more than one a value.
    const QString done = run.written > run.sent
        ? QStringLiteral("%1 of %2 values sent in %3 frames")
              .arg(run.sent)
              .arg(run.total)
              .arg(run.written)
        : QStringLiteral("%1 of %2 frames sent").arg(run.sent).arg(run.total);
    const QString summary = done + QStringLiteral("; recording %1").arg(recordName(session));
    if (run.failed)
        return cl.fail(run.reason + QStringLiteral("; ") + summary, run.failedStatus);
    if (interrupted) {
        // Said once: a ramp's stop says where the board stands already.
        const QString where = run.rampStop.isEmpty() ? boardStands(session) : run.rampStop;
        *c.err << cl.name() << ": stopped by Ctrl-C, the UART is closed; " << done << "; " << where
               << "; recording " << recordName(session) << '\n';
        return kExitInterrupted;
    }
    output.summary(summary);
    return kExitOk;
}

namespace {

struct DecodeArgs
{
    QStringList files;
    kr508::ChannelMap map;
    // Only a map named for it audits: an audit asked for by the environment alone would
    // change what a plain decode reports.
    bool audit = false;
    bool codes = false; // each frame's 256 codes kept in the output
    bool json = false;
};

// The output is bytes already: it goes out in whole blocks, past the text stream's encoder.
void writeBytes(QTextStream *stream, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (QIODevice *device = stream->device()) {
        *stream << Qt::flush;
        device->write(bytes);
    } else {
        *stream << QString::fromUtf8(bytes);
    }
}

// The channel map followed through one file: each good voltage frame against its limits and
// the step from the previous good frame.
struct Audit
{
    const kr508::ChannelMap &map;
    kr508::Codes previous {};
    bool havePrevious = false;
    int frameNumber = 0;

    QVector<kr508::AuditFinding> check(const DecodedRecord &record)
    {
        if (record.kind == DecodedRecord::Kind::Frame)
            ++frameNumber;
        if (record.kind != DecodedRecord::Kind::Frame || !record.good()
            || record.type < kr508::kCommandZero || record.type > kr508::kCommandDifferent)
            return {};
        kr508::Codes frameCodes;
        std::copy(record.codes.begin(), record.codes.end(), frameCodes.begin());
        const QVector<kr508::AuditFinding> broken
            = kr508::auditFrame(record.type, frameCodes, havePrevious ? &previous : nullptr, map);
        previous = kr508::appliedBy(uint8_t(record.type), frameCodes);
        havePrevious = true;
        return broken;
    }
};

// One form of the records: the formatter of a block on its thread, and an audited record with
// what it broke.
class DecodeForm
{
public:
    virtual ~DecodeForm() = default;
    virtual RecordStream::Formatter formatter() const = 0;
    virtual void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &name, int frameNumber, QByteArray *out, QByteArray *err) const = 0;
};

class DecodeText : public DecodeForm
{
public:
    RecordStream::Formatter formatter() const override
    {
        return [](const DecodedRecord &r, QByteArray *out, QByteArray *err) {
            QByteArray *to = r.wellFormed() ? out : err;
            appendRecordText(*to, r);
            *to += '\n';
        };
    }
    void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &name, int frameNumber, QByteArray *out, QByteArray *err) const override
    {
        QByteArray *to = record.wellFormed() ? out : err;
        appendRecordText(*to, record);
        *to += '\n';
        for (const kr508::AuditFinding &f : broken) {
            *out += QStringLiteral("%1:%2: frame %3 (counter %4) breaks the channel map: %5\n")
                        .arg(name)
                        .arg(record.line)
                        .arg(frameNumber)
                        .arg(record.counter)
                        .arg(f.reason)
                        .toUtf8();
        }
    }
};

class DecodeJson : public DecodeForm
{
public:
    RecordStream::Formatter formatter() const override
    {
        return [](const DecodedRecord &r, QByteArray *out, QByteArray *) {
            appendRecordJson(*out, r);
            *out += '\n';
        };
    }
    void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &, int, QByteArray *out, QByteArray *) const override
    {
        QJsonObject object = recordToJsonObject(record);
        if (!broken.isEmpty()) {
            QJsonArray list;
            for (const kr508::AuditFinding &f : broken) {
                list.append(QJsonObject { { QStringLiteral("channel"), f.channel },
                    { QStringLiteral("value"), f.value }, { QStringLiteral("reason"), f.reason } });
            }
            object.insert(QStringLiteral("audit"), list);
        }
        *out += jsonLine(object);
        *out += '\n';
    }
};

bool openRecording(QFile &file, const QString &name, QString *error)
{
    if (name == QLatin1String("-")) {
        const bool opened = file.open(stdin, QIODevice::ReadOnly);
        *error = file.errorString();
        return opened;
    }
    return platform::openForReading(file, name, error);
}

// One file's records through the form; false when a line was not well-formed, a check failed,
// the channel map was broken or the file could not be read to its end.
bool decodeFile(Console &c, const QString &command, const DecodeArgs &a, const QString &name,
    const DecodeForm &form, int *findings)
{
    QFile file;
    QString error;
    if (!openRecording(file, name, &error)) {
        fail(c, command, QStringLiteral("%1: %2").arg(name, error), 0);
        return false;
    }
    // The name as every record shows it: its controls and bytes that are not text escaped.
    RecordDecoder decoder(withControlsEscaped(name), a.codes || a.audit);
    // The journal beside the file gives millisecond times, the frames never written and
    // the openings that share the file.
    if (name != QLatin1String("-"))
        decoder.attachJournal(kr508::journalNameFor(name));
    // Without an audit every block is formatted on its own thread; the audit follows the
    // codes from frame to frame, so it takes the records here, in order.
    const auto stream = RecordStream::overFile(
        std::move(decoder), file,
        [&file](char *buffer, qint64 max) { return file.read(buffer, max); }, a.audit,
        a.audit ? RecordStream::Formatter() : form.formatter());
    bool good = true;
    Audit audit { a.map };
    RecordBlock block;
    while (stream->next(&block)) {
        good = good && block.allGood;
        QByteArray out = std::move(block.out);
        QByteArray err = std::move(block.err);
        for (DecodedRecord &record : block.records) {
            const QVector<kr508::AuditFinding> broken = audit.check(record);
            *findings += broken.size();
            good = good && broken.isEmpty();
            if (!a.codes)
                record.codes.clear();
            form.audited(record, broken, name, audit.frameNumber, &out, &err);
        }
        writeBytes(c.out, out);
        writeBytes(c.err, err);
    }
    if (stream->readFailed() || stream->cutShort()) {
        const QString why = stream->cutShort() ? stream->cutShortText() : file.errorString();
        fail(c, command, QStringLiteral("%1: %2").arg(name, why), 0);
        return false;
    }
    return good;
}

} // namespace

int cmdDecode(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addOption(p, "codes", QStringLiteral("add each frame's 256 codes"));
    addChannelsOption(p);
    p.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("recording files; - for standard input"));
    const int parsed = cl.parse(QStringLiteral("[options] FILE..."),
        QStringLiteral("Reads recording files back: every line's time, direction, frame type, "
                       "selectors, counter, mode byte and checks; counter gaps; register replies "
                       "decoded. Exit status 0 only when every line was well-formed and every "
                       "check held.\nWith --channels, every voltage frame is also checked "
                       "against the map: limits, and steps from the previous good frame of the "
                       "same file; each frame and channel that breaks it is named."));
    if (parsed >= 0)
        return parsed;
    DecodeArgs a;
    a.files = p.positionalArguments();
    if (a.files.isEmpty())
        return cl.fail(QStringLiteral("no file named"), kExitUsage);
    QString reason;
    a.audit = p.isSet(QStringLiteral("channels"));
    if (a.audit && !takeChannelMap(p, &a.map, &reason))
        return cl.fail(reason, kExitUsage);
    a.json = cl.json();
    a.codes = p.isSet(QStringLiteral("codes"));

    const DecodeText text;
    const DecodeJson json;
    const DecodeForm &form = a.json ? static_cast<const DecodeForm &>(json) : text;
    int status = kExitOk;
    int findings = 0;
    for (const QString &name : qAsConst(a.files)) {
        if (!decodeFile(c, cl.name(), a, name, form, &findings))
            status = kExitFailure;
    }
    *c.out << Qt::flush;
    if (a.audit && findings > 0 && !a.json)
        *c.err << cl.name() << ": " << findings << " breach" << (findings == 1 ? "" : "es")
               << " of the channel map " << a.map.source() << '\n';
    return status;
}

namespace {

int spiList(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("The bridges SpiApi finds and sets up for SPI."));
    if (parsed >= 0)
        return parsed;
    SpiApi api;
    const std::vector<DevSimple> devices = api.initUsbDevice();
    const Output output = cl.output();
    for (const DevSimple &d : devices) {
        const QString product = QString::fromUtf8(d.product);
        const QString maker = QString::fromUtf8(d.manufacturer);
        output.say(QStringLiteral("%1#: %2, %3").arg(int(d.index)).arg(product, maker),
            QJsonObject { { QStringLiteral("index"), int(d.index) },
                { QStringLiteral("product"), product }, { QStringLiteral("manufacturer"), maker },
                { QStringLiteral("device_id"), QString::fromUtf8(d.deviceId) },
                { QStringLiteral("interface_number"), int(d.interfaceNumber) } });
    }
    if (devices.empty())
        return cl.fail(QStringLiteral("no SPI bridge found"), kExitFailure);
    return kExitOk;
}

struct SpiSendArgs
{
    kr508::ChannelMap map;
    VoltageArgs voltage;
    long long bridge = -1; // the CH347 index; -1: the first listed
    bool single = false; // --value: one code, not a table
};

void addSpiSendOptions(QCommandLineParser &p)
{
    addCodesOptions(p);
    addSelectorOptions(p);
    addOption(p, "bridge", QStringLiteral("CH347 index of the bridge (default: the first listed)"),
        "INDEX");
    addChannelsOption(p);
}

bool takeSpiSendArgs(const QCommandLineParser &p, QTextStream *in, SpiSendArgs *a, QString *reason)
{
    if (!takeChannelMap(p, &a->map, reason)
        || !takeSelectors(p, icd::kSameValueCommandIndex, &a->voltage, reason)
        || !takeCodes(p, in, &a->voltage, reason, a->map)
        || (p.isSet(QStringLiteral("bridge"))
            && !takeInRange(p, "bridge", 0, 15, &a->bridge, reason)))
        return false;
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
    const int length
        = int(std::find(std::begin(device.devicePath), std::end(device.devicePath), uint8_t(0))
            - std::begin(device.devicePath));
    return QString::fromUtf8(reinterpret_cast<const char *>(device.devicePath), length);
}

// One packet, through the gate: false with *why and *status when it was refused or failed.
bool sendPacket(Console &c, SpiApi &api, const DevSimple &device, const SpiSendArgs &a,
    const SetCommandArg &command, const SetVotegeArg &values, QString *why, int *status)
{
    PacketGate gate(devicePathOf(device), a.map);
    const kr508::Codes table = codesOf(a.voltage.codes);
    *status = kExitUsage;
    if (!gate.allows(uint8_t(command.command), table, why))
        return false;
    if (!gate.notice().isEmpty())
        *c.err << "kr508ctl: " << gate.notice() << '\n' << Qt::flush;
    // Only the packed table sets the outputs; a single code leaves them where they were.
    const kr508::Codes applied = kr508::appliedBy(uint8_t(command.command), table);
    QString reason;
    *status = kExitFailure;
    if (!a.single && !gate.sending(applied, &reason)) {
        *why = QStringLiteral("the packet was not sent: what it sets cannot be recorded first: %1")
                   .arg(reason);
        return false;
    }
    const bool written = api.applyArg(device, command, values);
    if (!a.single && !gate.sent(written, applied, &reason)) {
        *why = QStringLiteral("the packet was sent but what the board holds could not be saved: %1")
                   .arg(reason);
        return false;
    }
    if (!written)
        *why = QString::fromStdString(api.getLastError());
    return written;
}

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
    const auto device = std::find_if(devices.begin(), devices.end(),
        [&a](const DevSimple &d) { return a.bridge < 0 || d.index == a.bridge; });
    if (device == devices.end()) {
        return cl.fail(a.bridge < 0
                ? QStringLiteral("no SPI bridge found")
                : QStringLiteral("no SPI bridge at CH347 index %1").arg(a.bridge),
            kExitFailure);
    }
    const icd::Selectors s = icd::selectorsFor(a.voltage.groupIndex, a.voltage.subIndex);
    const SetCommandArg command { icd::commandForIndex(a.voltage.commandIndex), s.group,
        s.subGroup };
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
    const QString what = args.value(1);
    if (what != QLatin1String("list") && what != QLatin1String("send")) {
        if (what == QLatin1String("--help") || what == QLatin1String("-h")) {
            *c.out << "Usage: " << args.first()
                   << " list|send [options]\n\nThe same over the spibridge library (SpiApi).\n";
            return kExitOk;
        }
        return fail(c, args.first(), QStringLiteral("expected list or send"), kExitUsage);
    }
    QStringList rest = args.mid(2);
    rest.prepend(args.first() + QLatin1Char(' ') + what);
    return what == QLatin1String("list") ? spiList(rest, c) : spiSend(rest, c);
}

} // namespace ctl
