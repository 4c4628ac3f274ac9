// The readback poller on a session over the stand-in: samples in order, a failed read as a
// sample with its fault, the journal's sample events, the session's queue keeping every sample
// out of a ramp; the sample's forms (time, CSV, JSON) and the linearity measure.
#include "app_icd.h"
#include "ch347sim.h"
#include "channelmap.h"
#include "gate.h"
#include "linearity.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "readback.h"
#include "recorddecoder.h"
#include "session.h"
#include "standin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kr508::RegisterReading;

namespace {

// Seven bytes that decode to the worked reply: CH_TEST 359, ADC_OUT 837, D_FB 18, ...
RegisterReading workedSample(const QDateTime &time)
{
    RegisterReading r;
    r.dac = 3;
    r.reply = QByteArray::fromHex("12834567A9E700");
    r.fields = ParsedData();
    icd::decodeRegisterReply(r.reply, &r.fields);
    r.time = time;
    return r;
}

// Every frame the host wrote, whole and in order: the stand-in's bytes cut at 340.
QList<QByteArray> framesWritten()
{
    const std::vector<uint8_t> bytes = standin::written(standin::Side::Uart, 0);
    QList<QByteArray> frames;
    for (std::size_t at = 0; at + 340 <= bytes.size(); at += 340)
        frames << QByteArray(reinterpret_cast<const char *>(bytes.data() + at), 340);
    return frames;
}

} // namespace

class TestReadback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sampleForms_data();
    void sampleForms();
    void plan_data();
    void plan();
    void blockingRounds();
    void failedReadIsASample();
    void samplesStayOutOfARamp();
    void linearity_data();
    void linearity();

private:
    void openSession(kr508::Session &session);

    // A directory of its own a test: recording files of one second share a name.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
    QList<unsigned> m_sleeps;
    qint64 m_virtualMs = 0; // where a test's sleeper moves the clocks to
};

void TestReadback::init()
{
    ch347sim_default();
    m_previous = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_sleeps.clear();
    platform::setSleeper([this](unsigned ms) { m_sleeps << ms; });
}

void TestReadback::cleanup()
{
    platform::setSleeper({});
    platform::setMonotonicClock({});
    platform::setClock({});
    QDir::setCurrent(m_previous);
    ch347sim_default();
}

void TestReadback::openSession(kr508::Session &session)
{
    // What the board holds is kept here, not in the user's state folder.
    session.setStateDirectory(m_dir->filePath(QStringLiteral("state")));
    QVERIFY2(
        session.open(kr508::Endpoint(), kr508::LineParams()), qPrintable(session.lastFault().text));
    // DAC 3 on channel 5, DAC 4 on channel 6; channel 5 at 700, 6 at 300.
    icd::RegConfig c;
    c.dacNumber = 3;
    c.channel = 5;
    c.enTadc = true;
    QVERIFY(session.configureRegisters(c));
    c.dacNumber = 4;
    c.channel = 6;
    QVERIFY(session.configureRegisters(c));
    kr508::Codes codes {};
    codes[4] = 700;
    codes[5] = 300;
    session.setCodes(codes);
    QVERIFY(session.sendVoltage(3, 0xAA, 0xAA));
}

void TestReadback::sampleForms_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate d(2024, 1, 2);
    const QTime t(3, 4, 5, 67);
    QTest::newRow("UTC") << QDateTime(d, t, Qt::UTC) << "2024-01-02T03:04:05.067+00:00";
    QTest::newRow("east, half hours")
        << QDateTime(d, t, Qt::OffsetFromUTC, 5 * 3600 + 1800) << "2024-01-02T03:04:05.067+05:30";
    QTest::newRow("west") << QDateTime(d, t, Qt::OffsetFromUTC, -3 * 3600)
                          << "2024-01-02T03:04:05.067-03:00";
}

void TestReadback::sampleForms()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(kr508::sampleTime(time), text);

    const RegisterReading r = workedSample(time);
    QCOMPARE(kr508::sampleCsvHeader(),
        QStringLiteral("time,dac,CH_TEST,EN_TADC,FBK_EN,TEMPTEST_EN,TEST_TADC,TRIG_TADC,"
                       "N_CLKDIV18,ICON18,VCON,EOC,ADC_OUT,D_FB,fault"));
    // The worked decode of 12 83 45 67 A9 E7 00.
    QCOMPARE(kr508::sampleCsvLine(r), text + QStringLiteral(",3,359,1,1,1,1,0,3,9,1,1,837,18,"));
    const QJsonObject o = QJsonDocument::fromJson(kr508::sampleJson(r)).object();
    QCOMPARE(o.value("time").toString(), text);
    QCOMPARE(o.value("dac").toInt(), 3);
    QCOMPARE(o.value("fields").toObject().value("ADC_OUT").toInt(), 837);
    QCOMPARE(o.value("fields").toObject().size(), 12);
    QVERIFY(!o.contains("fault"));

    RegisterReading failed = r;
    failed.fault = { kr508::Fault::Kind::ReadFailed, QStringLiteral("read reg para failed!") };
    QVERIFY(kr508::sampleCsvLine(failed).endsWith(QLatin1String(",read-failed")));
    const QJsonObject f = QJsonDocument::fromJson(kr508::sampleJson(failed)).object();
    QCOMPARE(f.value("fault").toString(), QStringLiteral("read-failed"));
    QCOMPARE(f.value("fault_text").toString(), QStringLiteral("read reg para failed!"));
}

void TestReadback::plan_data()
{
    QTest::addColumn<QVector<int>>("dacs");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QVector<int>>("planned"); // empty: refused
    QTest::newRow("one DAC, the least interval") << QVector<int> { 3 } << 20 << QVector<int> { 3 };
    QTest::newRow("a DAC twice counts once")
        << QVector<int> { 3, 1, 3 } << 50 << QVector<int> { 3, 1 };
    QTest::newRow("no DAC") << QVector<int> {} << 50 << QVector<int> {};
    QTest::newRow("DAC 0") << QVector<int> { 0 } << 50 << QVector<int> {};
    QTest::newRow("DAC 21") << QVector<int> { 2, 21 } << 50 << QVector<int> {};
    QTest::newRow("19 ms") << QVector<int> { 3 } << 19 << QVector<int> {};
}

void TestReadback::plan()
{
    QFETCH(QVector<int>, dacs);
    QFETCH(int, interval);
    QFETCH(QVector<int>, planned);
    kr508::Session session;
    kr508::ReadbackPoller poller(&session);
    QString reason;
    QCOMPARE(poller.setPlan(dacs, interval, &reason), !planned.isEmpty());
    QCOMPARE(poller.dacs(), planned);
    QCOMPARE(reason.isEmpty(), !planned.isEmpty());
    // Refused without a session open, and with one when there is no plan.
    QVERIFY(!poller.start());
}

void TestReadback::blockingRounds()
{
    kr508::Session session;
    openSession(session);
    kr508::ReadbackPoller poller(&session);
    QVERIFY(poller.setPlan({ 3, 4 }, 50));
    QList<RegisterReading> samples;
    connect(&poller, &kr508::ReadbackPoller::sampleTaken,
        [&](const RegisterReading &r) { samples << r; });
    // Time moves only by the waits, as the board would see them: each read takes its 10 ms.
    const QDateTime start(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    m_virtualMs = 0;
    platform::setSleeper([this](unsigned ms) {
        m_sleeps << ms;
        m_virtualMs += ms;
    });
    platform::setMonotonicClock([this] { return m_virtualMs; });
    platform::setClock([this, start] { return start.addMSecs(m_virtualMs); });
    m_sleeps.clear();
    QCOMPARE(poller.runBlocking(3, 0), 6);
    QCOMPARE(samples.size(), 6);
    QVector<qint64> at;
    for (int i = 0; i < samples.size(); ++i) {
        QVERIFY2(!samples[i].fault, qPrintable(samples[i].fault.text));
        QCOMPARE(samples[i].dac, i % 2 ? 4 : 3);
        QCOMPARE(int(samples[i].fields.ADC_OUT), i % 2 ? 300 : 700);
        QCOMPARE(int(samples[i].fields.CH_TEST), i % 2 ? 6 : 5);
        at << start.msecsTo(samples[i].time);
    }
    // Two reads of 10 ms a round take 20 ms, so a round cannot keep to the 50 ms grid: it
    // begins as soon as its first sample comes one interval after the last round's last one.
    QCOMPARE(at, (QVector<qint64> { 10, 20, 70, 80, 130, 140 }));
    platform::setClock({});

    // The journal has every sample.
    session.close();
    QFile journal(kr508::journalNameFor(session.recordFile()));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    int sampleEvents = 0;
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == QLatin1String("sample")) {
            QCOMPARE(o.value("dac").toInt(), sampleEvents % 2 ? 4 : 3);
            ++sampleEvents;
        }
    }
    QCOMPARE(sampleEvents, 6);

    // Rounds end at a duration too, and at once on an interrupt.
    QVERIFY(session.open(kr508::Endpoint(), kr508::LineParams()));
    QCOMPARE(poller.runBlocking(0, 120), 2 * 3); // rounds due at 0, 50 and 100 ms
    volatile std::sig_atomic_t stop = 1;
    QCOMPARE(poller.runBlocking(0, 0, &stop), 0);
}

void TestReadback::failedReadIsASample()
{
    kr508::Session session;
    openSession(session);
    kr508::ReadbackPoller poller(&session);
    QVERIFY(poller.setPlan({ 3 }, 20));
    QList<RegisterReading> samples;
    connect(&poller, &kr508::ReadbackPoller::sampleTaken,
        [&](const RegisterReading &r) { samples << r; });
    // The second round's read fails.
    int reads = 0;
    connect(&session, &kr508::Session::replyReceived, [&](const RegisterReading &) {
        if (++reads == 1)
            ch347sim_fail("CH347Uart_Read", 1);
    });
    QCOMPARE(poller.runBlocking(3, 0), 3);
    QCOMPARE(samples.size(), 3);
    QVERIFY(!samples[0].fault);
    QCOMPARE(samples[1].fault.kind, kr508::Fault::Kind::ReadFailed);
    QVERIFY(samples[1].time.isValid());
    QVERIFY(!samples[2].fault);
    QCOMPARE(int(samples[2].fields.ADC_OUT), 700);
    QCOMPARE(poller.samplesFailed(), 1);
}

// A ramp of the safe-output gate runs as one item of the session's queue, its frames apart by
// their waits; a poller at 20 ms meanwhile: no sample lands between two of its frames, every
// frame is whole on the line and in the recording, every sample decodes.
void TestReadback::samplesStayOutOfARamp()
{
    platform::setSleeper({}); // the queue's timers run for real here
    kr508::Session session;
    openSession(session);
    kr508::ChannelMap map;
    kr508::ChannelLimits limits;
    limits.maxStep = 100;
    limits.stepMs = 5;
    for (int ch = 1; ch <= 256; ++ch)
        map.setChannel(ch, limits);
    session.setChannelMap(map);

    kr508::ReadbackPoller poller(&session);
    QVERIFY(poller.setPlan({ 3 }, 20));
    QList<RegisterReading> samples;
    connect(&poller, &kr508::ReadbackPoller::sampleTaken,
        [&](const RegisterReading &r) { samples << r; });
    int rampFrames = 0;
    connect(
        &session, &kr508::Session::rampStarted, [&](int frames, qint64) { rampFrames = frames; });
    const int before = framesWritten().size();
    QVERIFY(poller.start());

    // Channel 5 from 700 down to 0, 100 a frame: seven frames.
    kr508::Codes target = session.codes();
    target[4] = 0;
    session.setCodes(target);
    QVERIFY2(session.rampVoltage(3, 0xAA, 0xAA), qPrintable(session.lastFault().text));
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 8 && !session.queue().isBusy(), 5000);
    poller.stop();
    QVERIFY(session.queue().runUntilIdle(2000));
    QCOMPARE(rampFrames, 7);
    QCOMPARE(ch347sim_code(0, 5), 0);

    for (const RegisterReading &r : samples) {
        QVERIFY2(!r.fault, qPrintable(r.fault.text));
        QCOMPARE(int(r.fields.CH_TEST), 5);
    }
    // On the line: whole frames only, the ramp's in one run.
    const QList<QByteArray> written = framesWritten();
    QCOMPARE(standin::written(standin::Side::Uart, 0).size() % 340, std::size_t(0));
    QString types;
    for (int i = before; i < written.size(); ++i)
        types += written[i].at(2) == 5 ? QLatin1Char('r') : QLatin1Char('V');
    QVERIFY2(types.contains(QString(rampFrames, QLatin1Char('V'))), qPrintable(types));
    QCOMPARE(types.count(QLatin1Char('V')), rampFrames);
    // In the recording: every frame whole, every reply decoded.
    session.close();
    QFile file(session.recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(file.readAll(), file.fileName());
    int frameLines = 0, replies = 0;
    for (const DecodedRecord &r : records) {
        QVERIFY2(r.good(), qPrintable(r.error));
        frameLines += r.kind == DecodedRecord::Kind::Frame;
        replies += r.kind == DecodedRecord::Kind::RegisterReply;
    }
    QCOMPARE(frameLines, written.size());
    QCOMPARE(replies, samples.size());
}

void TestReadback::linearity_data()
{
    QTest::addColumn<QVector<int>>("codes");
    QTest::addColumn<QVector<double>>("readings");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("inlMax");
    QTest::addColumn<double>("dnlMin");
    QTest::addColumn<double>("dnlMax");
    QTest::addColumn<QVector<int>>("missing"); // {-1}: not looked for

    QTest::newRow("ideal") << QVector<int> { 0, 1, 2, 3, 4 } << QVector<double> { 0, 1, 2, 3, 4 }
                           << 1.0 << 0.0 << 0.0 << 0.0 << 0.0 << QVector<int> {};
    QTest::newRow("gain 2, offset 3: every other reading missing")
        << QVector<int> { 0, 1, 2, 3 } << QVector<double> { 3, 5, 7, 9 } << 2.0 << 3.0 << 0.0 << 0.0
        << 0.0 << QVector<int> { 4, 6, 8 };
    // 0 1 1 3 4: the step 1 -> 1 did not move (DNL -1), the next moved two (DNL +1), 2 missing.
    QTest::newRow("a stuck step") << QVector<int> { 0, 1, 2, 3, 4 }
                                  << QVector<double> { 0, 1, 1, 3, 4 } << 1.0 << -0.2 << -1.0
                                  << -1.0 << 1.0 << QVector<int> { 2 };
    QTest::newRow("descending") << QVector<int> { 4, 3, 2, 1, 0 }
                                << QVector<double> { 4, 3, 2, 1, 0 } << 1.0 << 0.0 << 0.0 << 0.0
                                << 0.0 << QVector<int> {};
    QTest::newRow("step 2: missing not looked for")
        << QVector<int> { 0, 2, 4 } << QVector<double> { 0, 2, 4 } << 1.0 << 0.0 << 0.0 << 0.0
        << 0.0 << QVector<int> { -1 };
}

void TestReadback::linearity()
{
    QFETCH(QVector<int>, codes);
    QFETCH(QVector<double>, readings);
    QFETCH(double, gain);
    QFETCH(double, offset);
    QFETCH(double, inlMax);
    QFETCH(double, dnlMin);
    QFETCH(double, dnlMax);
    QFETCH(QVector<int>, missing);
    const kr508::Linearity l = kr508::measureLinearity(codes, readings);
    QVERIFY(l.valid);
    QVERIFY(qAbs(l.gain - gain) < 1e-9);
    QVERIFY(qAbs(l.offset - offset) < 1e-9);
    QVERIFY(qAbs(l.inlMax - inlMax) < 1e-9);
    QVERIFY(qAbs(l.dnlMin - dnlMin) < 1e-9);
    QVERIFY(qAbs(l.dnlMax - dnlMax) < 1e-9);
    QCOMPARE(l.inl.size(), codes.size());
    QCOMPARE(l.dnl.size(), codes.size() - 1);
    if (missing == QVector<int> { -1 })
        QVERIFY(!l.missingLookedFor);
    else
        QCOMPARE(l.missing, missing);
    QVERIFY(!kr508::measureLinearity({ 5 }, { 5 }).valid);
    QVERIFY(!kr508::measureLinearity({ 5, 5 }, { 5, 6 }).valid);
}

QTEST_GUILESS_MAIN(TestReadback)
#include "tst_readback.moc"
