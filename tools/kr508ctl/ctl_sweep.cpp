// `sweep`: one value after another to all 256 codes, through the gate, until the end or Ctrl-C.
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "platform_sleep.h"

#include <csignal>

namespace ctl {

namespace {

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

} // namespace ctl
