/*
 * Reads DAC registers back over the UART in two ways: cmdMonitor samples a list of DACs at an
 * interval, and cmdCharacterize sends a range of codes on one channel and fits a line through the
 * ADC readings. Both follow one path: options are taken and checked, the session is opened, the
 * work runs under an InterruptGuard, the session is closed, and the exit status is chosen last.
 * The flag g_stop is shared by both; the signal handler sets it and the running loops look at it.
 * Checks that can refuse a characterize run against its channel map come before the UART is
 * opened.
 */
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
#include <functional>

namespace ctl {

namespace {

// The command list's 异值配置, frame type 3: the table as it is.
constexpr int kDifferentValueIndex = 2;

// Must spell the same name as the "csv" literal that addMonitorOptions registers, since the
// lookups go through this constant.
const QString kCsvName = QStringLiteral("csv");

// Set by SIGINT: the run ends after the sample (the code) in flight.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStop(int)
{
    // A handler can break in at almost any point, so it does no more than store to a volatile
    // sig_atomic_t; closing the UART and printing are left to the code that looks at the flag.
    g_stop = 1;
}

// SIGINT caught for its lifetime, the previous handler back after.
class InterruptGuard
{
public:
    InterruptGuard()
    {
        // Cleared before the handler goes in: the other way round, a Ctrl-C arriving between the
        // two lines would be wiped out and the run would go on.
        g_stop = 0;
        m_previous = std::signal(SIGINT, onStop);
    }
    ~InterruptGuard() { std::signal(SIGINT, m_previous); }
    // A copy would put the previous handler back as soon as it was destroyed, while the first
    // guard still counts on onStop.
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    void (*m_previous)(int) = nullptr;
};

// Splits on commas and trims spaces, so "3, 5" gives 3 and 5 in the order typed. A repeat is
// refused: "3,5,3" stops at the second 3. On failure dacs still holds the numbers read so far, so
// the caller must not use it.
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
    // The fields are printed for a failed read too, so a failure is recognised by the end of the
    // line and not by missing fields.
    if (s.fault)
        line += QStringLiteral(" FAILED (%1): %2")
                    .arg(QLatin1String(kr508::faultKindName(s.fault.kind)), s.fault.text);
    return line;
}

} // namespace

namespace {

struct MonitorArgs
{
    UartOptions uart;
    QVector<int> dacs;
    long long interval = 0, count = 0;
    qint64 durationMs = 0;
};

void addMonitorOptions(QCommandLineParser &p)
{
    addUartOptions(p);
    addOption(p, "dac", QStringLiteral("the DACs to read, 1-20: N or N,M,..."), "N[,M...]");
    addOption(p, "interval",
        QStringLiteral("between rounds of samples, ms, %1-%2")
            .arg(kr508::ReadbackPoller::kMinIntervalMs)
            .arg(kr508::ReadbackPoller::kMaxIntervalMs),
        "MS");
    addOption(p, "count", QStringLiteral("rounds to take (one sample a DAC each)"), "K");
    addOption(p, "duration",
        QStringLiteral("how long to sample: 90, 90s, 1500ms (a plain number is seconds)"), "S");
    addOption(p, "csv", QStringLiteral("CSV: a header, then one line a sample"));
}

// --duration: a plain number is seconds; more than 0.
bool takeDuration(const QCommandLineParser &p, qint64 *durationMs, QString *reason)
{
    QString text = p.value(QStringLiteral("duration")).trimmed();
    bool plain = false;
    // The conversion is tried for its success flag alone: "90" is a whole number and goes on as
    // "90s", while "1500ms" fails it and goes to parseDuration as typed.
    text.toLongLong(&plain);
    unsigned ms = 0;
    // When parseDuration accepts a duration of 0 it leaves no reason, and the empty text then
    // selects "must be more than 0". This needs reason to be empty on entry, which takeMonitorArgs
    // sees to.
    if (!parseDuration(plain ? text + QLatin1Char('s') : text, &ms, reason) || ms == 0) {
        *reason = QStringLiteral("--duration: %1")
                      .arg(reason->isEmpty() ? QStringLiteral("must be more than 0") : *reason);
        return false;
    }
    *durationMs = ms;
    return true;
}

bool takeMonitorArgs(const CommandLine &cl, MonitorArgs *a, QString *reason)
{
    const QCommandLineParser &p = cl.parser();
    if (!p.isSet(QStringLiteral("dac")) || !p.isSet(QStringLiteral("interval")))
        *reason = QStringLiteral("--dac and --interval are needed");
    else if (p.isSet(QStringLiteral("count")) && p.isSet(QStringLiteral("duration")))
        *reason = QStringLiteral("--count and --duration: give one of them");
    else if (p.isSet(kCsvName) && cl.json())
        *reason = QStringLiteral("--csv and --json: give one of them");
    // reason doubles as the verdict of the chain above, so it must come in empty: text left from
    // an earlier step would refuse a good command line.
    if (!reason->isEmpty())
        return false;
    // The links run left to right and stop at the first that fails, which has written its reason.
    // count and durationMs stay 0 when their option is absent. The upper bound of 100000000 rounds
    // lets cmdMonitor narrow count to int without loss.
    return takeUartOptions(p, &a->uart, reason)
        && takeDacList(p.value(QStringLiteral("dac")), &a->dacs, reason)
        && takeInRange(p, "interval", kr508::ReadbackPoller::kMinIntervalMs,
            kr508::ReadbackPoller::kMaxIntervalMs, &a->interval, reason)
        && (!p.isSet(QStringLiteral("count"))
            || takeInRange(p, "count", 1, 100000000, &a->count, reason))
        && (!p.isSet(QStringLiteral("duration")) || takeDuration(p, &a->durationMs, reason));
}

// One sample a line in the form asked for.
std::function<QString(const kr508::RegisterReading &)> sampleForm(const CommandLine &cl)
{
    // takeMonitorArgs has already refused --csv together with --json, so the order of these two
    // tests decides nothing.
    if (cl.json())
        return [](const kr508::RegisterReading &s) { return kr508::sampleJson(s); };
    if (cl.parser().isSet(kCsvName))
        return [](const kr508::RegisterReading &s) { return kr508::sampleCsvLine(s); };
    return sampleText;
}

} // namespace

int cmdMonitor(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addMonitorOptions(cl.parser());
    const int parsed = cl.parse(
        QStringLiteral("--dac N[,M...] --interval MS [--count K | --duration S] [--csv | --json] "
                       "[options]"),
        QStringLiteral(
            "Reads the registers of the DACs back every interval, one register read a DAC, and "
            "prints each sample: its time (ISO 8601, local, to the millisecond), the DAC and the "
            "twelve fields by name. A read that fails is a sample with its fault (exit status 1 "
            "at the end). Without --count or --duration it runs until Ctrl-C, which ends it "
            "after the sample in flight (exit status 130). Every sample is also in the journal "
            "beside the recording file."));
    if (parsed >= 0)
        return parsed;
    MonitorArgs a;
    QString reason;
    if (!takeMonitorArgs(cl, &a, &reason))
        return cl.fail(reason, kExitUsage);

    // Declared before the session and therefore destroyed after it, so the sink is still there
    // while the session is taken down.
    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    kr508::ReadbackPoller poller(&session);
    if (!poller.setPlan(a.dacs, int(a.interval), &reason))
        return cl.fail(reason, kExitUsage);

    // Written only after the UART is open and the plan accepted, so a run refused earlier leaves
    // no lone CSV header on standard output.
    if (cl.parser().isSet(kCsvName))
        *c.out << kr508::sampleCsvHeader() << '\n' << Qt::flush;
    const auto form = sampleForm(cl);
    // No receiver object is given, so the lambda runs directly in the thread that emits the
    // signal. It borrows form and c by reference; both outlive the blocking run below.
    QObject::connect(&poller, &kr508::ReadbackPoller::sampleTaken,
        // Each sample as it comes: a pipe to a plotter sees it at once.
        [&](const kr508::RegisterReading &s) { *c.out << form(s) << '\n'
                                                      << Qt::flush; });

    bool interrupted = false;
    {
        InterruptGuard guard;
        // Without --count and --duration both limits are passed as 0, and the run then goes on
        // until the handler sets g_stop.
        poller.runBlocking(int(a.count), a.durationMs, &g_stop);
        // Read before the close, so a Ctrl-C that arrives during the close, when the sampling is
        // already over, does not turn a finished run into status 130.
        interrupted = g_stop != 0;
        // Closed before the handler goes back, so a second Ctrl-C cannot cut the close short.
        session.close();
    }
    const QString summary = QStringLiteral("%1 samples, %2 failed; recording %3")
                                .arg(poller.samplesTaken())
                                .arg(poller.samplesFailed())
                                .arg(recordName(session));
    // Tested ahead of the failures: a run stopped by Ctrl-C returns 130 even when samples failed,
    // and the summary still gives their number.
    if (interrupted) {
        *c.err << cl.name() << ": stopped by Ctrl-C, the UART is closed; " << summary << '\n';
        return kExitInterrupted;
    }
    if (poller.samplesFailed() > 0)
        return cl.fail(summary, kExitFailure);
    if (cl.verbose())
        *c.err << summary << '\n';
    return kExitOk;
}

namespace {

struct CharacterizeArgs
{
    UartOptions uart;
    kr508::ChannelMap map;
    int dac = 0;
    // Kept as long long because takeInRange stores that type. The ranges checked in
    // takeCharacterizeArgs are what make the later casts of channel, settle and value lossless.
    long long channel = 0, reads = 0, settle = 0, value = 0;
    CodeRange range;
    QVector<int> codes; // the range's, in the order they are sent
};

void addCharacterizeOptions(QCommandLineParser &p)
{
    addUartOptions(p);
    addChannelsOption(p);
    addOption(p, "dac", QStringLiteral("the DAC whose ADC reads, 1-20"), "N");
    addOption(p, "channel", QStringLiteral("the channel it reads, 1-256"), "C");
    addCodeRangeOptions(p);
    addOption(p, "reads", QStringLiteral("register reads a code, averaged (default 1)"), "R", "1");
    addOption(p, "settle", QStringLiteral("wait after each code before reading, ms (default 0)"),
        "MS", "0");
    addOption(p, "value", QStringLiteral("the code of every other channel meanwhile (default 0)"),
        "V", "0");
}

// Refused before anything is sent: every code, and the others' value, within the map.
bool withinMap(const CharacterizeArgs &a, QString *reason)
{
    // The measured channel is tested with both ends of the code range, the others with --value.
    // With --channel 5 --from 100 --to 200 --value 0, channel 5 must allow 100 and 200, and the
    // rest must allow 0; channel 5 itself is not tested with 0. The first channel that refuses is
    // the one named.
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        const kr508::ChannelLimits &limits = a.map.channel(ch);
        const bool measured = ch == a.channel;
        if (measured ? limits.allows(int(a.range.from)) && limits.allows(int(a.range.to))
                     : limits.allows(int(a.value)))
            continue;
        *reason = QStringLiteral("%1: %2 outside its limits (%3)")
                      .arg(a.map.channelLabel(ch),
                          measured ? QStringLiteral("codes %1-%2").arg(a.range.from).arg(a.range.to)
                                   : QStringLiteral("--value %1").arg(a.value),
                          a.map.describe(ch));
        return false;
    }
    return true;
}

bool takeCharacterizeArgs(const QCommandLineParser &p, CharacterizeArgs *a, QString *reason)
{
    for (const char *needed : { "dac", "channel", "from", "to" }) {
        if (!p.isSet(QLatin1String(needed))) {
            *reason = QStringLiteral("--dac, --channel, --from and --to are needed");
            return false;
        }
    }
    // The map and the range must both be taken before withinMap compares them at the end.
    if (!takeUartOptions(p, &a->uart, reason) || !takeChannelMap(p, &a->map, reason)
        || !parseDacNumber(QStringLiteral("dac"), p.value(QStringLiteral("dac")), &a->dac, reason)
        || !takeInRange(p, "channel", 1, 256, &a->channel, reason)
        || !takeCodeRange(p, &a->range, reason)
        || !takeInRange(p, "reads", 1, 1000, &a->reads, reason)
        || !takeInRange(p, "settle", 0, 60000, &a->settle, reason)
        || !takeInRange(p, "value", 0, icd::kMaxCode, &a->value, reason))
        return false;
    // INL and DNL are measured from a line through the first and the last point, and equal ends
    // would give a single code with no such line.
    if (a->range.from == a->range.to) {
        *reason = QStringLiteral("--from and --to must differ");
        return false;
    }
    a->codes = a->range.codes();
    return withinMap(*a, reason);
}

// One code measured: ADC_OUT averaged over the reads, D_FB of the last.
struct Point
{
    int code = 0;
    double mean = 0;
    int feedback = 0;
};

// The figures over the points measured; valid once there are enough of them.
struct Fit
{
    kr508::Linearity line;
    int points = 0, first = 0, last = 0;
    int feedbackOff = 0; // points whose D_FB is not the code sent
    QString recording;
};

// Splits the points into the two parallel lists measureLinearity takes and counts the readbacks
// that disagree: codes 10, 20, 30 with D_FB 10, 21, 30 give feedbackOff 1. With no points, value()
// yields 0 for first and last instead of reading out of bounds.
Fit fitOf(const QVector<Point> &points, const QString &recording)
{
    QVector<int> codes;
    QVector<double> readings;
    Fit f;
    for (const Point &point : points) {
        codes << point.code;
        readings << point.mean;
        f.feedbackOff += point.feedback != point.code ? 1 : 0;
    }
    f.line = kr508::measureLinearity(codes, readings);
    f.points = points.size();
    f.first = codes.value(0);
    f.last = codes.value(codes.size() - 1);
    f.recording = recording;
    return f;
}

// The calls come in a fixed order: header once, point after each code measured, and fit at the end
// if the line is valid. header does nothing by default because JSON objects carry their own key
// names.
class CharacterizeOutput
{
public:
    virtual ~CharacterizeOutput() = default;
    virtual void header() { }
    virtual void point(const Point &p) = 0;
    virtual void fit(const Fit &f) = 0;
};

class CharacterizeText : public CharacterizeOutput
{
public:
    CharacterizeText(QTextStream *out, long long reads)
        : m_out(out)
        , m_reads(reads)
    {
    }
    void header() override
    {
        *m_out << QStringLiteral("%1 %2 %3\n")
                      .arg(QStringLiteral("code"), 5)
                      .arg(QStringLiteral("ADC_OUT"), 9)
                      .arg(QStringLiteral("D_FB"), 5)
               << Qt::flush;
    }
    // The widths 5, 9 and 5 must match those in header or the columns drift apart. Two decimals
    // appear only for averages: four reads averaging 511.25 print as 511.25, a single read of 512
    // as 512.
    void point(const Point &p) override
    {
        *m_out << QStringLiteral("%1 %2 %3\n")
                      .arg(p.code, 5)
                      .arg(m_reads > 1 ? QString::number(p.mean, 'f', 2) : QString::number(p.mean),
                          9)
                      .arg(p.feedback, 5);
    }
    void fit(const Fit &f) override
    {
        const kr508::Linearity &l = f.line;
        // The last line has three outcomes: a list such as "101 104", "none" when the search found
        // nothing, and "not looked for" when no search was made. An empty list alone would not
        // tell the last two apart.
        QStringList missing;
        for (int m : l.missing)
            missing << QString::number(m);
        *m_out << QStringLiteral("gain %1, offset %2 LSB (least squares over %3 points)\n")
                      .arg(l.gain, 0, 'f', 5)
                      .arg(l.offset, 0, 'f', 3)
                      .arg(f.points)
               << QStringLiteral("INL max %1 LSB at code %2; DNL from %3 to %4 LSB (end "
                                 "points %5 and %6)\n")
                      .arg(l.inlMax, 0, 'f', 3)
                      .arg(l.inlMaxAt)
                      .arg(l.dnlMin, 0, 'f', 3)
                      .arg(l.dnlMax, 0, 'f', 3)
                      .arg(f.first)
                      .arg(f.last)
               << (l.missingLookedFor
                          ? QStringLiteral("missing codes: %1\n")
                                .arg(missing.isEmpty() ? QStringLiteral("none")
                                                       : missing.join(QLatin1Char(' ')))
                          : QStringLiteral("missing codes: not looked for (step above 1)\n"));
        if (f.feedbackOff > 0)
            *m_out << QStringLiteral("D_FB differs from the code sent at %1 codes\n")
                          .arg(f.feedbackOff);
        *m_out << QStringLiteral("recording %1\n").arg(f.recording);
    }

private:
    QTextStream *m_out;
    long long m_reads;
};

class CharacterizeJson : public CharacterizeOutput
{
public:
    explicit CharacterizeJson(QTextStream *out)
        : m_out(out)
    {
    }
    void point(const Point &p) override
    {
        line(QJsonObject { { "code", p.code }, { "ADC_OUT", p.mean }, { "D_FB", p.feedback } });
    }
    void fit(const Fit &f) override
    {
        const kr508::Linearity &l = f.line;
        QJsonArray missing;
        for (int m : l.missing)
            missing.append(m);
        QJsonObject fit { { "points", f.points }, { "gain", l.gain }, { "offset", l.offset },
            { "end_gain", l.endGain }, { "inl_max", l.inlMax }, { "inl_max_at", l.inlMaxAt },
            { "dnl_max", l.dnlMax }, { "dnl_min", l.dnlMin }, { "d_fb_differs", f.feedbackOff },
            { "record_file", f.recording } };
        // The key is left out when no search was made, so a reader can tell that from an empty
        // array, which means nothing was missing.
        if (l.missingLookedFor)
            fit.insert(QStringLiteral("missing_codes"), missing);
        line(fit);
    }

private:
    // Compact form keeps the object on one line. Nothing is flushed here: measure flushes after
    // each point, and run flushes what is left once the command returns.
    void line(const QJsonObject &object)
    {
        *m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    }
    QTextStream *m_out;
};

// DAC N set to read the channel: EN_TADC and TEST_TADC on, ICON18 1000, as the panel's defaults.
icd::RegConfig readingConfig(const CharacterizeArgs &a)
{
    // The DAC set up here must be the one readPoint reads, so both take a.dac. Fields not assigned
    // keep the defaults of RegConfig.
    icd::RegConfig config;
    config.dacNumber = a.dac;
    config.channel = int(a.channel);
    config.enTadc = true;
    config.testTadc = true;
    config.icon18 = 0x8;
    return config;
}

// The register reads of one code; empty, else why they failed.
QString readPoint(kr508::Session &session, const CharacterizeArgs &a, Point *point)
{
    // Four reads of 100, 101, 101 and 102 sum to 404 and give a mean of 101. The first fault ends
    // the code without setting mean, so the caller must drop the point. reads is at least 1 by
    // takeCharacterizeArgs, which keeps the division valid.
    double sum = 0;
    for (int r = 0; r < a.reads; ++r) {
        const kr508::RegisterReading reading = session.readRegisters(a.dac);
        if (reading.fault)
            return QStringLiteral("code %1: %2").arg(point->code).arg(reading.fault.text);
        sum += reading.fields.ADC_OUT;
        point->feedback = reading.fields.D_FB;
    }
    point->mean = sum / double(a.reads);
    return QString();
}

// Each code sent and read until the end, a failure (its text returned) or Ctrl-C.
QString measure(kr508::Session &session, const CharacterizeArgs &a, CharacterizeOutput &output,
    Console &c, QVector<Point> *points)
{
    // The gate gets its own way to ask about Ctrl-C, so that a stop can be noticed inside a send
    // and not just between two codes.
    GateShow show;
    show.err = c.err;
    show.interrupted = [] { return g_stop != 0; };
    kr508::Codes table;
    table.fill(int(a.value));
    for (int code : a.codes) {
        if (g_stop)
            break;
        // Channels count from 1 and the table from 0, so channel 256 is entry 255. Just this entry
        // changes from code to code; the others keep --value from the fill above.
        table[std::size_t(a.channel - 1)] = code;
        session.setCodes(table);
        // A stop asked for by the user is no failure: the Stopped fault gives an empty text, and
        // cmdCharacterize then reports the interruption from g_stop. Other faults return their
        // text.
        if (!sendVoltageArgs(session, kDifferentValueIndex, 0, 0, nullptr, &show))
            return session.lastFault().kind == kr508::Fault::Kind::Stopped
                ? QString()
                : session.lastFault().text;
        if (a.settle > 0)
            platform::sleepMs(unsigned(a.settle));
        // g_stop is not looked at between the send and the reads, so a code already sent is still
        // measured before the loop ends.
        Point point;
        point.code = code;
        if (const QString failure = readPoint(session, a, &point); !failure.isEmpty())
            return failure;
        *points << point;
        // Reached only when all reads of the code succeeded, so the table and the fit hold no
        // half-measured point. The output writes to the same stream as c.out, which is why the
        // flush below shows the line at once.
        output.point(point);
        *c.out << Qt::flush;
    }
    return QString();
}

} // namespace

int cmdCharacterize(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addCharacterizeOptions(cl.parser());
    const int parsed
        = cl.parse(QStringLiteral("--dac N --channel C --from A --to B [--step S] [options]"),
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
                "Ctrl-C stops after the code in flight (exit status 130)."));
    if (parsed >= 0)
        return parsed;
    CharacterizeArgs a;
    QString reason;
    if (!takeCharacterizeArgs(cl.parser(), &a, &reason))
        return cl.fail(reason, kExitUsage);

    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    // Every code goes through the gate: a move larger than a channel's step is ramped.
    session.setChannelMap(a.map);
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    // Must precede the sweep, since the readings in ADC_OUT depend on this setup. The guard is not
    // in place yet, so a Ctrl-C here still meets the previous handler.
    if (!session.configureRegisters(readingConfig(a)))
        return cl.fail(session.lastFault().text, kExitFailure);

    CharacterizeText text(c.out, a.reads);
    CharacterizeJson json(c.out);
    // The cast gives both branches of the conditional one common type. Both objects exist, but
    // just the chosen one is called.
    CharacterizeOutput &output = cl.json() ? static_cast<CharacterizeOutput &>(json) : text;
    output.header();
    QVector<Point> points;
    QString failure;
    bool interrupted = false;
    {
        InterruptGuard guard;
        failure = measure(session, a, output, c, &points);
        interrupted = g_stop != 0;
        session.close();
    }
    // Reached after a failure or a Ctrl-C as well: the points measured so far still get their
    // figures, provided measureLinearity finds them enough for a valid line.
    const Fit fit = fitOf(points, recordName(session));
    if (fit.line.valid)
        output.fit(fit);
    // A failure outranks a Ctrl-C: if a read fails after the flag was set, the status is that of
    // the failure and not 130.
    if (!failure.isEmpty())
        return cl.fail(failure, kExitFailure);
    if (interrupted) {
        *c.err << cl.name() << ": stopped by Ctrl-C after " << points.size() << " of "
               << a.codes.size() << " codes, the UART is closed\n";
        return kExitInterrupted;
    }
    return kExitOk;
}

} // namespace ctl
