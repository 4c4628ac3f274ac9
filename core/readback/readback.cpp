#include "readback.h"

#include "app_icd.h"
#include "loghandler.h"
#include "platform_clock.h"
#include "platform_sleep.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QStringList>

namespace kr508 {

namespace {

// Waits between rounds are cut into slices this long, so an interrupt ends them soon.
constexpr qint64 kSliceMs = 20;

} // namespace

QString sampleTime(const QDateTime &time)
{
    // The sign is written apart from the digits, so the division works on a positive number:
    // -12600 s is 210 minutes and prints as "-03:30".
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString sampleCsvHeader()
{
    QStringList names { QStringLiteral("time"), QStringLiteral("dac") };
    // An empty record serves just to list the field names; the lines take their cells from the
    // same function, which keeps columns and header in step.
    for (const icd::RegisterField &f : icd::registerFields(ParsedData()))
        names << QLatin1String(f.name);
    names << QStringLiteral("fault");
    return names.join(QLatin1Char(','));
}

QString sampleCsvLine(const RegisterReading &s)
{
    QStringList cells { sampleTime(s.time), QString::number(s.dac) };
    for (const icd::RegisterField &f : icd::registerFields(s.fields))
        cells << QString::number(f.value);
    // The cell is written even without a fault, so each line has as many columns as the header.
    cells << QString::fromLatin1(s.fault ? faultKindName(s.fault.kind) : "");
    return cells.join(QLatin1Char(','));
}

QByteArray sampleJson(const RegisterReading &s)
{
    QJsonObject fields;
    for (const icd::RegisterField &f : icd::registerFields(s.fields))
        fields.insert(QLatin1String(f.name), int(f.value));
    QJsonObject o {
        { QStringLiteral("time"), sampleTime(s.time) },
        { QStringLiteral("dac"), s.dac },
        { QStringLiteral("fields"), fields },
        { QStringLiteral("reply"), QString::fromLatin1(s.reply.toHex(' ')) },
    };
    if (s.fault) {
        o.insert(QStringLiteral("fault"), QLatin1String(faultKindName(s.fault.kind)));
        o.insert(QStringLiteral("fault_text"), s.fault.text);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ReadbackPoller::ReadbackPoller(Session *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReadbackPoller::round);
    connect(&m_session->queue(), &WorkQueue::workFinished, this,
        [this](quint64 item, const Fault &) { m_waiting.remove(item); });
}

ReadbackPoller::~ReadbackPoller()
{
    stop();
}

bool ReadbackPoller::setPlan(const QVector<int> &dacs, int intervalMs, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (dacs.isEmpty())
        return refuse(QStringLiteral("no DAC to read"));
    // Built aside, so a refused plan leaves the one in use untouched. Repeats are dropped and the
    // order kept: 3, 1, 3 becomes 3, 1.
    QVector<int> plan;
    for (int dac : dacs) {
        if (dac < 1 || dac > icd::kMaxDacNumber)
            return refuse(
                QStringLiteral("DAC %1 is outside 1-%2").arg(dac).arg(icd::kMaxDacNumber));
        if (!plan.contains(dac))
            plan << dac;
    }
    if (intervalMs < kMinIntervalMs || intervalMs > kMaxIntervalMs)
        return refuse(QStringLiteral("interval %1 ms is outside %2-%3 ms")
                          .arg(intervalMs)
                          .arg(kMinIntervalMs)
                          .arg(kMaxIntervalMs));
    m_dacs = plan;
    m_intervalMs = intervalMs;
    // A running timer takes the new interval at once; otherwise start() passes it on.
    if (m_timer.isActive())
        m_timer.setInterval(m_intervalMs);
    return true;
}

bool ReadbackPoller::start()
{
    if (m_dacs.isEmpty() || !m_session->isOpen())
        return false;
    // Must be cleared before round(), or the items queued there would end without reading.
    m_stopping = false;
    m_timer.start(m_intervalMs);
    emit started();
    // The first round goes out now rather than one interval later.
    round();
    return true;
}

void ReadbackPoller::stop()
{
    const bool wasRunning = m_timer.isActive();
    m_timer.stop();
    // Waiting samples see this and end without reading.
    m_stopping = true;
    // Stopping twice, or from the destructor after a stop, emits the signal once.
    if (wasRunning)
        emit stopped();
}

void ReadbackPoller::round()
{
    if (!m_waiting.isEmpty()) {
        ++m_skipped;
        return;
    }
    for (int dac : qAsConst(m_dacs)) {
        // The item may outlive the poller in the queue: it then ends without reading.
        const QPointer<ReadbackPoller> self(this);
        const quint64 item = m_session->queue().enqueue([self, dac](WorkQueue::Done done) {
            if (!self || self->m_stopping || !self->m_session->isOpen()) {
                done();
                return;
            }
            self->sampleNow(dac);
            done();
        });
        // An item may have run and ended within enqueue().
        if (m_session->queue().isBusy())
            m_waiting.insert(item);
    }
}

void ReadbackPoller::sampleNow(int dac)
{
    const RegisterReading r = [this, dac] {
        // The read's own lines, many a second, are routine; what the sample meant is not.
        const LogHandler::Routine routine;
        return m_session->readRegisters(dac);
    }();
    ++m_samples;
    m_failed += r.fault ? 1 : 0;
    QJsonObject event { { QStringLiteral("dac"), dac } };
    QJsonObject fields;
    for (const icd::RegisterField &f : icd::registerFields(r.fields))
        fields.insert(QLatin1String(f.name), int(f.value));
    event.insert(QStringLiteral("fields"), fields);
    event.insert(QStringLiteral("read_time"), sampleTime(r.time));
    if (r.fault) {
        event.insert(QStringLiteral("fault"), QLatin1String(faultKindName(r.fault.kind)));
        event.insert(QStringLiteral("fault_text"), r.fault.text);
    }
    if (APP_Icd *icd = m_session->service())
        icd->ICD_journalEvent(QStringLiteral("sample"), event);
    emit sampleTaken(r);
}

int ReadbackPoller::runBlocking(
    int rounds, qint64 durationMs, const volatile std::sig_atomic_t *interrupted)
{
    if (m_dacs.isEmpty())
        return 0;
    m_stopping = false;
    const int before = m_samples;
    // Time since the start: the monotonic clock's, or the sleeps asked for when they ran ahead
    // of it (a test's sleeper that returns at once), so the waits always end.
    const qint64 start = platform::monotonicMs();
    qint64 slept = 0;
    const auto elapsed = [&] { return qMax(platform::monotonicMs() - start, slept); };
    const auto stopNow = [&] { return interrupted && *interrupted; };
    qint64 lastEnd = -1;
    for (int n = 0; rounds <= 0 || n < rounds; ++n) {
        // Rounds keep to the start's grid. One that falls due while the last still ran waits
        // until its samples cannot come sooner than an interval after the last round's: a read
        // takes the board's wait at least, so it starts that much before.
        qint64 due = qint64(n) * m_intervalMs;
        if (durationMs > 0 && due >= durationMs)
            break;
        if (lastEnd >= 0)
            due = qMax(due, lastEnd + m_intervalMs - qint64(icd::kRegReplyWaitMs));
        for (qint64 left = due - elapsed(); left > 0 && !stopNow(); left = due - elapsed()) {
            const qint64 slice = qMin(left, kSliceMs);
            platform::sleepMs(unsigned(slice));
            slept += slice;
        }
        if (stopNow())
            break;
        for (int dac : qAsConst(m_dacs)) {
            m_session->queue().enqueue([this, dac](WorkQueue::Done done) {
                sampleNow(dac);
                done();
            });
            m_session->queue().runUntilIdle();
            if (stopNow())
                break;
        }
        lastEnd = elapsed();
        if (stopNow())
            break;
    }
    return m_samples - before;
}

} // namespace kr508
