#include "ctl_monitor.h"

#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "ctl_words.h"
#include "linearity.h"
#include "platform_sleep.h"
#include "readback.h"
#include "recorddecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <csignal>

namespace ctl {

namespace {

// The command list's 异值配置, frame type 3: the table as it is.
constexpr int kDifferentValueIndex = 2;

const QString kJsonName = QStringLiteral("json");
const QString kCsvName = QStringLiteral("csv");
const QString kVerboseName = QStringLiteral("verbose");

// Set by SIGINT: the run ends after the sample (the code) in flight.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStop(int)
{
    g_stop = 1;
}

// SIGINT caught for its lifetime, the previous handler back after.
class InterruptGuard
{
public:
    InterruptGuard()
    {
        g_stop = 0;
        m_previous = std::signal(SIGINT, onStop);
    }
    ~InterruptGuard() { std::signal(SIGINT, m_previous); }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    void (*m_previous)(int) = nullptr;
};

bool takeDacList(const QString &text, QVector<int> *dacs, QString *reason)
{
    dacs->clear();
    for (const QString &part : text.split(QLatin1Char(','))) {
        int dac = 0;
        if (!parseDacNumber(QStringLiteral("dac"), part.trimmed(), &dac, reason))
            return false;
        if (dacs->contains(dac)) {
            *reason = QStringLiteral("--dac: DAC %1 is listed twice").arg(dac);
            return false;
        }
        *dacs << dac;
    }
    return true;
}

QString sampleText(const kr508::RegisterReading &s)
{
    QString line = kr508::sampleTime(s.time) + QStringLiteral(" DAC %1 ").arg(s.dac)
        + registerFieldsText(s.fields);
    if (s.fault)
        line += QStringLiteral(" FAILED (%1): %2")
                    .arg(QLatin1String(kr508::faultKindName(s.fault.kind)), s.fault.text);
    return line;
}

} // namespace

int cmdMonitor(const QStringList &args, Console &c)
{
    QCommandLineParser p;
    addUartOptions(p);
    p.addOption({ QStringLiteral("dac"), QStringLiteral("the DACs to read, 1-20: N or N,M,..."),
        QStringLiteral("N[,M...]") });
    p.addOption({ QStringLiteral("interval"),
        QStringLiteral("between rounds of samples, ms, %1-%2")
            .arg(kr508::ReadbackPoller::kMinIntervalMs)
            .arg(kr508::ReadbackPoller::kMaxIntervalMs),
        QStringLiteral("MS") });
    p.addOption({ QStringLiteral("count"), QStringLiteral("rounds to take (one sample a DAC each)"),
        QStringLiteral("K") });
    p.addOption({ QStringLiteral("duration"),
        QStringLiteral("how long to sample: 90, 90s, 1500ms (a plain number is seconds)"),
        QStringLiteral("S") });
    p.addOption({ kCsvName, QStringLiteral("CSV: a header, then one line a sample") });
    const int parsed = parseCommandLine(p,
        QStringLiteral("--dac N[,M...] --interval MS [--count K | --duration S] [--csv | --json] "
                       "[options]"),
        QStringLiteral(
            "Reads the registers of the DACs back every interval, one register read a DAC, and "
            "prints each sample: its time (ISO 8601, local, to the millisecond), the DAC and the "
            "twelve fields by name. A read that fails is a sample with its fault (exit status 1 "
            "at the end). Without --count or --duration it runs until Ctrl-C, which ends it "
            "after the sample in flight (exit status 130). Every sample is also in the journal "
            "beside the recording file."),
        args, c);
    if (parsed >= 0)
        return parsed;

    UartOptions uart;
    QVector<int> dacs;
    long long interval = 0, count = 0;
    qint64 durationMs = 0;
    QString reason;
    if (!p.isSet(QStringLiteral("dac")) || !p.isSet(QStringLiteral("interval")))
        return fail(c, args.first(), QStringLiteral("--dac and --interval are needed"), kExitUsage);
    if (p.isSet(QStringLiteral("count")) && p.isSet(QStringLiteral("duration")))
        return fail(c, args.first(), QStringLiteral("--count and --duration: give one of them"),
            kExitUsage);
    if (p.isSet(kCsvName) && p.isSet(kJsonName))
        return fail(
            c, args.first(), QStringLiteral("--csv and --json: give one of them"), kExitUsage);
    if (!takeUartOptions(p, &uart, &reason)
        || !takeDacList(p.value(QStringLiteral("dac")), &dacs, &reason)
        || !parseInRange(QStringLiteral("interval"), p.value(QStringLiteral("interval")),
            kr508::ReadbackPoller::kMinIntervalMs, kr508::ReadbackPoller::kMaxIntervalMs, &interval,
            &reason)
        || (p.isSet(QStringLiteral("count"))
            && !parseInRange(QStringLiteral("count"), p.value(QStringLiteral("count")), 1,
                100000000, &count, &reason)))
        return fail(c, args.first(), reason, kExitUsage);
    if (p.isSet(QStringLiteral("duration"))) {
        QString text = p.value(QStringLiteral("duration")).trimmed();
        bool plain = false;
        text.toLongLong(&plain);
        unsigned ms = 0;
        if (!parseDuration(plain ? text + QLatin1Char('s') : text, &ms, &reason) || ms == 0)
            return fail(c, args.first(),
                QStringLiteral("--duration: %1")
                    .arg(reason.isEmpty() ? QStringLiteral("must be more than 0") : reason),
                kExitUsage);
        durationMs = ms;
    }

    MessageSink sink(c.err, p.isSet(kVerboseName));
    kr508::Session session;
    if (const int failed = openSession(c, session, uart, args.first()); failed >= 0)
        return failed;
    kr508::ReadbackPoller poller(&session);
    if (!poller.setPlan(dacs, int(interval), &reason))
        return fail(c, args.first(), reason, kExitUsage);

    const bool json = p.isSet(kJsonName);
    const bool csv = p.isSet(kCsvName);
    if (csv)
        *c.out << kr508::sampleCsvHeader() << '\n' << Qt::flush;
    QObject::connect(
        &poller, &kr508::ReadbackPoller::sampleTaken, [&](const kr508::RegisterReading &s) {
            if (json)
                *c.out << kr508::sampleJson(s) << '\n';
            else if (csv)
                *c.out << kr508::sampleCsvLine(s) << '\n';
            else
                *c.out << sampleText(s) << '\n';
            // Each sample as it comes: a pipe to a plotter sees it at once.
            *c.out << Qt::flush;
        });

    bool interrupted = false;
    {
        InterruptGuard guard;
        poller.runBlocking(int(count), durationMs, &g_stop);
        interrupted = g_stop != 0;
        // Closed before the handler goes back, so a second Ctrl-C cannot cut the close short.
        session.close();
    }
    const QString summary = QStringLiteral("%1 samples, %2 failed; recording %3")
                                .arg(poller.samplesTaken())
                                .arg(poller.samplesFailed())
                                .arg(recordName(session));
    if (interrupted) {
        *c.err << args.first() << ": stopped by Ctrl-C, the UART is closed; " << summary << '\n';
        return kExitInterrupted;
    }
    if (poller.samplesFailed() > 0)
        return fail(c, args.first(), summary, kExitFailure);
    if (p.isSet(kVerboseName))
        *c.err << summary << '\n';
    return kExitOk;
}

int cmdCharacterize(const QStringList &args, Console &c)
{
    QCommandLineParser p;
    addUartOptions(p);
    addChannelsOption(p);
    p.addOption({ QStringLiteral("dac"), QStringLiteral("the DAC whose ADC reads, 1-20"),
        QStringLiteral("N") });
    p.addOption({ QStringLiteral("channel"), QStringLiteral("the channel it reads, 1-256"),
        QStringLiteral("C") });
    p.addOption(
        { QStringLiteral("from"), QStringLiteral("first code, 0-1023"), QStringLiteral("A") });
    p.addOption({ QStringLiteral("to"), QStringLiteral("last code, 0-1023"), QStringLiteral("B") });
    p.addOption({ QStringLiteral("step"), QStringLiteral("code step, 1-1023 (default 1)"),
        QStringLiteral("S"), QStringLiteral("1") });
    p.addOption(
        { QStringLiteral("reads"), QStringLiteral("register reads a code, averaged (default 1)"),
            QStringLiteral("R"), QStringLiteral("1") });
    p.addOption({ QStringLiteral("settle"),
        QStringLiteral("wait after each code before reading, ms (default 0)"), QStringLiteral("MS"),
        QStringLiteral("0") });
    p.addOption({ QStringLiteral("value"),
        QStringLiteral("the code of every other channel meanwhile (default 0)"),
        QStringLiteral("V"), QStringLiteral("0") });
    const int parsed = parseCommandLine(p,
        QStringLiteral("--dac N --channel C --from A --to B [--step S] [options]"),
        QStringLiteral(
            "Configures DAC N to read channel C (EN_TADC and TEST_TADC on, ICON18 1000, as the "
            "register panel's defaults), then for each code from A to B sends it on channel C "
            "(different values to all DACs, every other channel at --value), reads ADC_OUT and "
            "D_FB back "
            "and prints the table, then:\n"
            "  gain, offset  the least-squares line ADC_OUT = gain * code + offset\n"
            "  INL           ADC_OUT minus the end-point line (through the first and the last "
            "point), in LSB\n"
            "  DNL           each step of ADC_OUT over the end-point line's step, minus 1, in "
            "LSB (-1: a step that did not move)\n"
            "  missing codes ADC_OUT values between the lowest and highest reading that no "
            "code gave (only with --step 1)\n"
            "Ctrl-C stops after the code in flight (exit status 130)."),
        args, c);
    if (parsed >= 0)
        return parsed;

    UartOptions uart;
    kr508::ChannelMap map;
    QString reason;
    int dac = 0;
    long long channel = 0, from = 0, to = 0, step = 0, reads = 0, settle = 0, value = 0;
    for (const char *needed : { "dac", "channel", "from", "to" })
        if (!p.isSet(QLatin1String(needed)))
            return fail(c, args.first(),
                QStringLiteral("--dac, --channel, --from and --to are needed"), kExitUsage);
    if (!takeUartOptions(p, &uart, &reason) || !takeChannelMap(p, &map, &reason)
        || !parseDacNumber(QStringLiteral("dac"), p.value(QStringLiteral("dac")), &dac, &reason)
        || !parseInRange(QStringLiteral("channel"), p.value(QStringLiteral("channel")), 1, 256,
            &channel, &reason)
        || !parseInRange(QStringLiteral("from"), p.value(QStringLiteral("from")), 0, icd::kMaxCode,
            &from, &reason)
        || !parseInRange(
            QStringLiteral("to"), p.value(QStringLiteral("to")), 0, icd::kMaxCode, &to, &reason)
        || !parseInRange(QStringLiteral("step"), p.value(QStringLiteral("step")), 1, icd::kMaxCode,
            &step, &reason)
        || !parseInRange(
            QStringLiteral("reads"), p.value(QStringLiteral("reads")), 1, 1000, &reads, &reason)
        || !parseInRange(
            QStringLiteral("settle"), p.value(QStringLiteral("settle")), 0, 60000, &settle, &reason)
        || !parseInRange(QStringLiteral("value"), p.value(QStringLiteral("value")), 0,
            icd::kMaxCode, &value, &reason))
        return fail(c, args.first(), reason, kExitUsage);
    if (from == to)
        return fail(c, args.first(), QStringLiteral("--from and --to must differ"), kExitUsage);

    QVector<int> codes;
    const int direction = to > from ? 1 : -1;
    for (long long x = from; direction > 0 ? x <= to : x >= to; x += direction * step)
        codes << int(x);
    if (codes.last() != int(to))
        codes << int(to);
    // Refused before anything is sent: every code, and the others' value, within the map.
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        const kr508::ChannelLimits &limits = map.channel(ch);
        const bool ok = ch == channel ? limits.allows(int(from)) && limits.allows(int(to))
                                      : limits.allows(int(value));
        if (!ok)
            return fail(c, args.first(),
                QStringLiteral("%1: %2 outside its limits (%3)")
                    .arg(map.channelLabel(ch),
                        ch == channel ? QStringLiteral("codes %1-%2").arg(from).arg(to)
                                      : QStringLiteral("--value %1").arg(value),
                        map.describe(ch)),
                kExitUsage);
    }

    MessageSink sink(c.err, p.isSet(kVerboseName));
    kr508::Session session;
    // Every code goes through the gate: a move larger than a channel's step is ramped.
    session.setChannelMap(map);
    if (const int failed = openSession(c, session, uart, args.first()); failed >= 0)
        return failed;
    GateShow show;
    show.err = c.err;
    show.interrupted = [] { return g_stop != 0; };
    icd::RegConfig config;
    config.dacNumber = dac;
    config.channel = int(channel);
    config.enTadc = true;
    config.testTadc = true;
    config.icon18 = 0x8;
    if (!session.configureRegisters(config))
        return fail(c, args.first(), session.lastFault().text, kExitFailure);

    const bool json = p.isSet(kJsonName);
    if (!json)
        *c.out << QStringLiteral("%1 %2 %3\n")
                      .arg(QStringLiteral("code"), 5)
                      .arg(QStringLiteral("ADC_OUT"), 9)
                      .arg(QStringLiteral("D_FB"), 5)
               << Qt::flush;
    QVector<int> done;
    QVector<double> readings;
    QVector<int> feedback;
    QString failure;
    bool interrupted = false;
    {
        InterruptGuard guard;
        kr508::Codes table;
        table.fill(int(value));
        for (int code : qAsConst(codes)) {
            if (g_stop)
                break;
            table[std::size_t(channel - 1)] = code;
            session.setCodes(table);
            if (!sendVoltageArgs(session, kDifferentValueIndex, 0, 0, nullptr, &show)) {
                if (session.lastFault().kind == kr508::Fault::Kind::Stopped)
                    break;
                failure = session.lastFault().text;
                break;
            }
            if (settle > 0)
                platform::sleepMs(unsigned(settle));
            double sum = 0;
            int lastFb = 0;
            for (int r = 0; r < reads && failure.isEmpty(); ++r) {
                const kr508::RegisterReading reading = session.readRegisters(dac);
                if (reading.fault)
                    failure = QStringLiteral("code %1: %2").arg(code).arg(reading.fault.text);
                sum += reading.fields.ADC_OUT;
                lastFb = reading.fields.D_FB;
            }
            if (!failure.isEmpty())
                break;
            const double mean = sum / double(reads);
            done << code;
            readings << mean;
            feedback << lastFb;
            if (json)
                *c.out << QJsonDocument(
                    QJsonObject { { "code", code }, { "ADC_OUT", mean }, { "D_FB", lastFb } })
                              .toJson(QJsonDocument::Compact)
                       << '\n';
            else
                *c.out << QStringLiteral("%1 %2 %3\n")
                              .arg(code, 5)
                              .arg(
                                  reads > 1 ? QString::number(mean, 'f', 2) : QString::number(mean),
                                  9)
                              .arg(lastFb, 5);
            *c.out << Qt::flush;
        }
        interrupted = g_stop != 0;
        session.close();
    }

    const kr508::Linearity l = kr508::measureLinearity(done, readings);
    int feedbackOff = 0;
    for (int i = 0; i < done.size(); ++i)
        feedbackOff += feedback.at(i) != done.at(i) ? 1 : 0;
    if (l.valid) {
        if (json) {
            QJsonArray missing;
            for (int m : l.missing)
                missing.append(m);
            QJsonObject fit { { "points", done.size() }, { "gain", l.gain }, { "offset", l.offset },
                { "end_gain", l.endGain }, { "inl_max", l.inlMax }, { "inl_max_at", l.inlMaxAt },
                { "dnl_max", l.dnlMax }, { "dnl_min", l.dnlMin }, { "d_fb_differs", feedbackOff },
                { "record_file", recordName(session) } };
            if (l.missingLookedFor)
                fit.insert(QStringLiteral("missing_codes"), missing);
            *c.out << QJsonDocument(fit).toJson(QJsonDocument::Compact) << '\n';
        } else {
            QStringList missing;
            for (int m : l.missing)
                missing << QString::number(m);
            *c.out << QStringLiteral("gain %1, offset %2 LSB (least squares over %3 points)\n")
                          .arg(l.gain, 0, 'f', 5)
                          .arg(l.offset, 0, 'f', 3)
                          .arg(done.size())
                   << QStringLiteral("INL max %1 LSB at code %2; DNL from %3 to %4 LSB (end "
                                     "points %5 and %6)\n")
                          .arg(l.inlMax, 0, 'f', 3)
                          .arg(l.inlMaxAt)
                          .arg(l.dnlMin, 0, 'f', 3)
                          .arg(l.dnlMax, 0, 'f', 3)
                          .arg(done.first())
                          .arg(done.last())
                   << (l.missingLookedFor
                              ? QStringLiteral("missing codes: %1\n")
                                    .arg(missing.isEmpty() ? QStringLiteral("none")
                                                           : missing.join(QLatin1Char(' ')))
                              : QStringLiteral("missing codes: not looked for (step above 1)\n"));
            if (feedbackOff > 0)
                *c.out << QStringLiteral("D_FB differs from the code sent at %1 codes\n")
                              .arg(feedbackOff);
            *c.out << QStringLiteral("recording %1\n").arg(recordName(session));
        }
    }
    if (!failure.isEmpty())
        return fail(c, args.first(), failure, kExitFailure);
    if (interrupted) {
        *c.err << args.first() << ": stopped by Ctrl-C after " << done.size() << " of "
               << codes.size() << " codes, the UART is closed\n";
        return kExitInterrupted;
    }
    return kExitOk;
}

} // namespace ctl
