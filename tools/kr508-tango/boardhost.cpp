/*
 * Runs one board session on a thread of its own and lets other threads drive it through calls that
 * wait for the result. Public methods pack their work into a closure, and call() passes it to the
 * Carrier, which runs it on the session thread, so m_session and m_poller are used by that thread
 * alone. Session and poller signals arrive there too and change the fault, alarm and progress
 * text; publish() then turns this state into a Snapshot under m_mutex and hands out a copy. A
 * session is replaced at each opening, while the host, its thread and its claim on the recording
 * folder live on.
 */
#include "boardhost.h"

#include "app_icd.h"
#include "gate.h"
#include "readback.h"

#include <QDir>
#include <QMap>
#include <QMetaObject>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>

namespace tango508 {

using kr508::Codes;
using kr508::Fault;
using kr508::Session;
using kr508::WorkQueue;

namespace {

// A register read waits behind a poller's sample at most; never behind a ramp.
constexpr auto kReadWait = std::chrono::seconds(2);

Fault refused(const QString &text)
{
    return Fault { Fault::Kind::Refused, text };
}

// Shared by all hosts in the process, whose session threads may open boards at the same moment;
// look-up and insertion have to happen under one lock.
std::mutex g_directoriesMutex;
QMap<QString, QString> g_directories; // recording folder -> the device writing there

} // namespace

// The session thread's end of call(): the work waits in a list under a lock of ours and the
// carrier is woken by its slot's name, so what Qt queues is its own. A blocking connection would
// hand the work and its results over through Qt's posted events and semaphore, which
// ThreadSanitizer cannot see in an uninstrumented Qt.
class Carrier : public QObject
{
    Q_OBJECT

public:
    // Lives on the stack of the caller in call(), which cannot return before done is set; the raw
    // pointers to it and to the closure stay good for that long.
    struct Work
    {
        const std::function<void()> *work = nullptr;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };

    void hand(Work *work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(work);
    }

public slots:
    // Empties the whole list on each wake-up. With two works handed in quickly, the first wake-up
    // may run both, and the second then finds the list empty and returns.
    void carry()
    {
        for (;;) {
            Work *w = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_waiting.empty())
                    return;
                w = m_waiting.front();
                // The list's lock ends here, before the work runs, so other threads can hand in
                // more during a long one.
                m_waiting.pop_front();
            }
            (*w->work)();
            // Notifying with the lock held keeps the Work alive: the waiter cannot leave wait()
            // and destroy it until this lock is released, and nothing touches w afterwards.
            std::lock_guard<std::mutex> lock(w->mutex);
            w->done = true;
            w->finished.notify_one();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<Work *> m_waiting;
};

BoardHost::BoardHost(BoardSettings settings, Notify notify)
    : m_settings(std::move(settings))
    , m_notify(std::move(notify))
{
    // A map that cannot be read does not stop construction; its error is kept, and every opening
    // is refused with it.
    if (!m_settings.mapFile.isEmpty()) {
        const kr508::ChannelMap::Result r = kr508::ChannelMap::read(m_settings.mapFile);
        if (r.ok)
            m_map = r.map;
        else
            m_mapError = r.error;
    }
    // True as soon as one channel has a volts scale. The thread has not started yet, so m_snap
    // needs no lock here.
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch)
        m_snap.hasVolts = m_snap.hasVolts || m_map.channel(ch).hasVolts();
    m_snap.status = QStringLiteral("The board is closed.");
    // The folder is fixed as a clean absolute path once, so a later change of working directory
    // does not move it, and "rec" and "./rec/" give the same key in g_directories.
    m_directory = QDir::cleanPath(QDir::current().absoluteFilePath(m_settings.recordDirectory));
    m_thread.setObjectName(QStringLiteral("kr508-session"));
    m_context = new Carrier;
    m_context->moveToThread(&m_thread);
    // The carrier lives in the session thread and must be deleted there, which deleteLater on
    // finished does as the thread ends.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
    // Needs the running thread: the session is a QObject and belongs to the thread that creates
    // it. From here on m_session is never null until the destructor.
    call([this] { freshSession(); });
}

BoardHost::~BoardHost()
{
    // The session has to be destroyed on its own thread, while that thread still handles events;
    // only then may the thread be told to quit.
    call([this] {
        closeNow();
        m_session.reset();
    });
    releaseDirectory();
    m_thread.quit();
    m_thread.wait();
}

// Must not be called from the session thread, nor from m_notify, which runs there: the thread
// would wait for work that only it can carry out. Because it blocks, closures may capture the
// caller's locals by reference.
void BoardHost::call(const std::function<void()> &work)
{
    Carrier::Work handed;
    handed.work = &work;
    auto *carrier = static_cast<Carrier *>(m_context);
    // The work goes into the list before the wake-up is queued; the other way round, carry() could
    // find the list empty and leave this caller waiting.
    carrier->hand(&handed);
    QMetaObject::invokeMethod(carrier, "carry", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(handed.mutex);
    // The predicate covers work that finished before the wait began, as well as spurious wake-ups.
    handed.finished.wait(lock, [&handed] { return handed.done; });
}

// Gives the state as last stored and does not refresh it, since a refresh reads m_session, which
// belongs to the session thread.
Snapshot BoardHost::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snap;
}

// A board already open is left as it is and gives no fault.
Fault BoardHost::on()
{
    Fault out;
    call([&] { out = m_session->isOpen() ? Fault() : openNow(); });
    return out;
}

Fault BoardHost::off()
{
    call([this] { closeNow(); });
    return {};
}

Fault BoardHost::reset()
{
    Fault out;
    call([&] {
        closeNow();
        out = openNow();
    });
    return out;
}

Fault BoardHost::writeCodes(const Codes &codes)
{
    Fault out;
    call([&] { out = voltageNow(codes); });
    return out;
}

// All 256 voltages are converted before anything is sent, so a single one that does not convert
// refuses the whole table and the board keeps its codes. m_map is filled only in the constructor,
// so the caller's thread can read it without a lock.
Fault BoardHost::writeVolts(const std::array<double, 256> &volts)
{
    Codes codes {};
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        QString why;
        if (!m_map.codeForVolts(ch, volts[size_t(ch - 1)], &codes[size_t(ch - 1)], &why))
            return refused(why);
    }
    return writeCodes(codes);
}

Fault BoardHost::setChannel(int channel, int code)
{
    if (channel < 1 || channel > kr508::ChannelMap::kChannels)
        return refused(QStringLiteral("channel %1 is not 1 to 256").arg(channel));
    Fault out;
    call([&] {
        // Starts from the target table, not from the codes held, so two channels set one after the
        // other during a ramp both keep their new targets. Channel 1 is index 0, channel 256 index
        // 255.
        Codes codes = m_session->codes();
        codes[size_t(channel - 1)] = code;
        out = voltageNow(codes);
    });
    return out;
}

Fault BoardHost::stop()
{
    call([this] {
        m_session->queue().requestStop();
        m_session->queue().clearPending();
    });
    return {};
}

Fault BoardHost::configureRegisters(const icd::RegConfig &config)
{
    if (!icd::isValid(config))
        return refused(QStringLiteral("a register field is out of its range"));
    Fault out;
    call([&] {
        if (!m_session->isOpen())
            out = Fault { Fault::Kind::NotOpen, QStringLiteral("the board is not open") };
        else if (m_session->rampActive())
            out = refused(QStringLiteral("a ramp is running: stop it or wait for its end"));
        else if (!m_session->configureRegisters(config))
            out = m_session->lastFault();
    });
    return out;
}

kr508::RegisterReading BoardHost::readRegisters(int dac)
{
    // Shared, because the queued work may outlive this call: after a timeout it still sets its
    // value, into a promise nobody reads any more.
    auto result = std::make_shared<std::promise<kr508::RegisterReading>>();
    std::future<kr508::RegisterReading> reading = result->get_future();
    call([&] {
        kr508::RegisterReading early;
        early.dac = dac;
        if (!m_session->isOpen())
            early.fault = Fault { Fault::Kind::NotOpen, QStringLiteral("the board is not open") };
        else if (m_session->rampActive())
            early.fault = refused(QStringLiteral("a ramp is running: stop it or wait for its end"));
        if (early.fault) {
            result->set_value(early);
            return;
        }
        // On the queue, so the read never lands between two frames of other work.
        Session *session = m_session.get();
        // These closures run after call() may have returned, so they capture by value. One of the
        // two must set the promise, the first with a reading, the second with Stopped; done() then
        // hands the queue on.
        session->queue().enqueue(
            [session, dac, result](const WorkQueue::Done &done) {
                result->set_value(session->readRegisters(dac));
                done();
            },
            [dac, result](const WorkQueue::Done &done) {
                kr508::RegisterReading stopped;
                stopped.dac = dac;
                stopped.fault = Fault { Fault::Kind::Stopped, QStringLiteral("stopped") };
                result->set_value(stopped);
                done();
            });
    });
    // The wait stands outside call(), because inside it would hold up the very thread that has to
    // do the read. The text below repeats kReadWait as "2 s"; change both together.
    if (reading.wait_for(kReadWait) != std::future_status::ready) {
        kr508::RegisterReading late;
        late.dac = dac;
        late.fault = Fault { Fault::Kind::ReadFailed,
            QStringLiteral("the read did not come back within 2 s: the queue is busy") };
        return late;
    }
    return reading.get();
}

// ---- The session's thread.

Fault BoardHost::openNow()
{
    if (!m_mapError.isEmpty()) {
        enterFault(refused(m_mapError));
        return m_fault;
    }
    {
        // The old fault goes first, since enterFault() keeps an earlier one and would hide the
        // reason this attempt failed. The readings are zeroed so none from the last opening is
        // shown as new.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fault = {};
        m_alarm.clear();
        m_snap.adcOut.fill(0);
        m_snap.dFb.fill(0);
    }
    QString holder;
    if (!claimDirectory(&holder)) {
        enterFault(refused(QStringLiteral("RecordingDirectory %1 is where %2 records already: "
                                          "give each device a folder of its own")
                               .arg(m_directory, holder)));
        return m_fault;
    }
    // Another program may have driven the board since the last opening: a new session reads
    // its record again.
    freshSession();
    if (!m_session->open(m_settings.where, m_settings.line)) {
        enterFault(m_session->lastFault());
        return m_fault;
    }
    // The gate's plan reads the record; the table starts from it, so one channel set leaves
    // the others where they are.
    m_session->planVoltage(icd::kTypeDifferentValue);
    m_session->setCodes(m_session->heldCodes());
    if (!m_settings.readbackDacs.isEmpty()) {
        // The carrier can be the parent because it lives in the thread that runs this; Qt does not
        // allow a parent from another thread.
        m_poller = new kr508::ReadbackPoller(m_session.get(), m_context);
        QObject::connect(m_poller, &kr508::ReadbackPoller::sampleTaken, m_context,
            [this](const kr508::RegisterReading &s) { onSample(s); });
        QString why;
        if (!m_poller->setPlan(m_settings.readbackDacs, m_settings.readbackMs, &why)) {
            // Closing comes before the fault is entered, because closeNow() clears m_fault and
            // would wipe out the reason.
            closeNow();
            enterFault(refused(QStringLiteral("ReadbackDacs: %1").arg(why)));
            return m_fault;
        }
        m_poller->start();
    }
    publish(Change::State);
    publish(Change::Codes);
    return {};
}

void BoardHost::closeNow()
{
    // The poller holds a bare pointer to the session, so it goes before the session is closed or
    // replaced.
    if (m_poller) {
        m_poller->stop();
        delete m_poller;
        m_poller = nullptr;
    }
    // The frame in flight has been written by now: this runs between two steps.
    m_session->queue().requestStop();
    m_session->queue().clearPending();
    m_session->close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fault = {};
        m_alarm.clear();
        m_progress.clear();
    }
    publish(Change::State);
}

Fault BoardHost::voltageNow(const Codes &codes)
{
    if (!m_session->isOpen())
        return Fault { Fault::Kind::NotOpen, QStringLiteral("the board is not open") };
    // A refused table does not stay: the next SetChannel starts from the one before.
    const Codes before = m_session->codes();
    if (!m_session->setCodes(codes)
        || !m_session->rampVoltage(icd::kTypeDifferentValue, icd::kSelectAll, icd::kSelectAll)) {
        // Copied before the old table is put back, so that call cannot change the fault that is
        // reported.
        const Fault fault = m_session->lastFault();
        m_session->setCodes(before);
        return fault;
    }
    publish(Change::State);
    return {};
}

// The new Session has none of the old one's settings or connections, so the map, the recording
// folder and the signals are set up again each time.
void BoardHost::freshSession()
{
    if (m_poller) {
        m_poller->stop();
        delete m_poller;
        m_poller = nullptr;
    }
    m_session = std::make_unique<Session>();
    m_session->setChannelMap(m_map);
    m_session->service()->ICD_setRecordDirectory(m_directory);
    connectSession();
}

void BoardHost::connectSession()
{
    Session *s = m_session.get();
    // m_context as the receiver makes these handlers run on the session thread.
    QObject::connect(
        s, &Session::frameWritten, m_context, [this](int, int type, const QByteArray &) {
            if (type >= icd::kTypeZeroParams && type <= icd::kTypeDifferentValue)
                publish(Change::Codes);
        });
    QObject::connect(s, &Session::rampStarted, m_context, [this](int frames, qint64) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_progress = QStringLiteral("Moving to the target: %1 frames.").arg(frames);
        }
        publish(Change::State);
    });
    QObject::connect(
        s, &Session::rampProgress, m_context, [this](int frame, int frames, const Codes &) {
            // Only stores the text, without publishing; it shows with the next publish(), such as
            // the one for a written frame.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_progress
                = QStringLiteral("Moving to the target: frame %1 of %2.").arg(frame).arg(frames);
        });
    QObject::connect(s, &Session::rampEnded, m_context, [this](const Fault &, const Codes &) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_progress.clear();
        }
        publish(Change::State);
    });
    QObject::connect(s, &Session::deviceLost, m_context, [this](const Fault &f) { enterFault(f); });
    QObject::connect(
        s, &Session::frameLost, m_context, [this](int, int, const Fault &f) { enterFault(f); });
}

// The first fault stays until the board is closed or opened again, so the faults that follow from
// it do not cover the cause.
void BoardHost::enterFault(const Fault &fault)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_fault)
            m_fault = fault;
    }
    publish(Change::State);
}

void BoardHost::onSample(const kr508::RegisterReading &s)
{
    // A failed sample changes nothing: the last good reading of that DAC stays in the snapshot.
    if (s.dac < 1 || s.dac > kDacs || s.fault)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snap.adcOut[size_t(s.dac - 1)] = s.fields.ADC_OUT;
        m_snap.dFb[size_t(s.dac - 1)] = s.fields.D_FB;
        // As the window's readback pane: ADC_OUT against the limits of the channel it reads.
        const int ch = s.fields.CH_TEST;
        // A CH_TEST outside 1 to 256 has no limits to compare with and counts as not outside.
        const bool outside = m_map.restricts() && ch >= 1 && ch <= kr508::ChannelMap::kChannels
            && !m_map.channel(ch).allows(int(s.fields.ADC_OUT));
        if (outside) {
            m_alarm = QStringLiteral("DAC %1 reads ADC_OUT %2, outside the limits of %3 (%4).")
                          .arg(s.dac)
                          .arg(s.fields.ADC_OUT)
                          .arg(m_map.channelLabel(ch), m_map.describe(ch));
        } else if (m_alarm.startsWith(QStringLiteral("DAC %1 ").arg(s.dac))) {
            // Only the DAC that raised the alarm clears it. The space after the number matters: a
            // good sample of DAC 1 looks for "DAC 1 " and so leaves an alarm that starts with "DAC
            // 12 ".
            m_alarm.clear();
        }
    }
    publish(Change::Readback);
    publish(Change::State);
}

// A device may claim its own folder again, which happens at every reopening. The claim outlasts
// closing the board and ends with the host.
bool BoardHost::claimDirectory(QString *holder)
{
    std::lock_guard<std::mutex> lock(g_directoriesMutex);
    const QString owner = g_directories.value(m_directory);
    if (!owner.isEmpty() && owner != m_settings.name) {
        *holder = owner;
        return false;
    }
    g_directories.insert(m_directory, m_settings.name);
    return true;
}

void BoardHost::releaseDirectory()
{
    std::lock_guard<std::mutex> lock(g_directoriesMutex);
    if (g_directories.value(m_directory) == m_settings.name)
        g_directories.remove(m_directory);
}

// Runs on the session thread, as refreshLocked() reads the session. m_notify gets a copy after the
// lock is released, so it may call snapshot() without a deadlock.
void BoardHost::publish(Change change)
{
    Snapshot copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refreshLocked();
        copy = m_snap;
    }
    if (m_notify)
        m_notify(change, copy);
}

// The caller holds m_mutex. The order of the branches is the rank of the modes: a fault shows even
// while the session is open, and a ramp hides an alarm in mode and status, though readbackOutside
// still tells of it.
void BoardHost::refreshLocked()
{
    Snapshot &s = m_snap;
    const bool open = m_session && m_session->isOpen();
    s.held = m_session ? m_session->heldCodes() : Codes {};
    s.target = m_session ? m_session->codes() : Codes {};
    s.recordFile = m_session ? m_session->recordFile() : QString();
    s.boardKey = m_session ? m_session->boardKey() : QString();
    s.readbackOutside = !m_alarm.isEmpty();
    if (m_fault) {
        s.mode = Snapshot::Mode::Fault;
        s.status = QStringLiteral("%1\nThe board holds what the last frame written set: %2. "
                                  "Reset closes and opens it again.")
                       .arg(m_fault.text, kr508::describeCodes(s.held));
    } else if (!open) {
        s.mode = Snapshot::Mode::Off;
        s.status = QStringLiteral("The board is closed.");
    } else if (m_session->rampActive()) {
        s.mode = Snapshot::Mode::Moving;
        s.status = m_progress.isEmpty() ? QStringLiteral("Moving to the target.") : m_progress;
    } else if (!m_alarm.isEmpty()) {
        s.mode = Snapshot::Mode::Alarm;
        s.status = m_alarm;
    } else {
        s.mode = Snapshot::Mode::On;
        s.status
            = QStringLiteral("The board %1 is open; recording %2.").arg(s.boardKey, s.recordFile);
    }
}

} // namespace tango508

#include "boardhost.moc"
