// Ramps run by the session on the stand-in, from a board state kept in the state file: over
// random maps, states and targets, stopped at random frames or not, the recording read back
// keeps the ramp's promise, and what the board, the session and the state file hold is where
// the last whole frame put it.
#include "app_icd.h"
#include "boardstate.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "platform_sleep.h"
#include "rampcheck.h"
#include "session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rampcheck;

class TestRampSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ramps();
    void afterACrashInAFrame_data();
    void afterACrashInAFrame();
    void oneOwner();
    void reopenedReadsTheRecordAgain();
};

void TestRampSession::initTestCase()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            fprintf(stderr, "%s\n", qPrintable(m));
    });
    // The waits between frames are the plan's; the wall clock is not spent on them.
    platform::setSleeper([](unsigned) {});
}

void TestRampSession::cleanupTestCase()
{
    platform::setSleeper({});
}

void TestRampSession::ramps()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString stateDir = dir.filePath("state");
    QRandomGenerator rng(508);
    int stopped = 0;
    for (int n = 0; n < 120; ++n) {
        const Case c = randomCase(rng);
        ch347sim_default();
        // What the board held, as a previous run left it: its record, and the stand-in's board
        // put there by one plain frame outside the session.
        {
            APP_Icd icd;
            icd.icd_uart->Uart_enumDevice();
            icd.icd_uart->Uart_openDevice(0);
            for (int i = 0; i < 256; ++i)
                icd.ICD_setDacValue(i / 16, i % 16, c.held[i]);
            icd.ICD_sendVolCmd(kCommandDifferent, 0xAA, 0xAA);
            icd.icd_uart->Uart_closeDevice();
        }
        BoardRecord record;
        record.identity = QStringLiteral("sim://ch347/0");
        record.codes = c.held;
        QVERIFY(BoardState(stateDir).save(record, nullptr));

        kr508::Session session;
        session.setStateDirectory(stateDir);
        session.queue().setTimersSleep(true);
        session.setChannelMap(c.map);
        QVERIFY(session.open({}, {}));
        const QString file = session.recordFile();
        const qint64 before = QFileInfo(file).size();
        session.setCodes(c.table);

        const GatePlan plan = session.planVoltage(c.command);
        QVERIFY2(plan.ok, qPrintable(plan.refusal));
        // Stopped after a random whole frame, or not at all.
        const int stopAfter = rng.bounded(2) ? int(rng.bounded(quint32(plan.frames.size()))) + 1
                                             : int(plan.frames.size());
        int written = 0;
        connect(&session, &kr508::Session::rampProgress, &session,
            [&written](int frame, int, const Codes &) { written = frame; });
        session.queue().setInterruptCheck([&written, stopAfter] { return written >= stopAfter; });
        QVERIFY(session.rampVoltage(c.command, 0xAA, 0xAA) || stopAfter < int(plan.frames.size()));
        QVERIFY(session.queue().runUntilIdle(10000));
        session.close();
        const bool complete = stopAfter == int(plan.frames.size());
        stopped += complete ? 0 : 1;

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.seek(before);
        QVector<DecodedRecord> frames;
        for (const DecodedRecord &r : RecordDecoder::decodeText(f.readAll(), "rec", true)) {
            if (r.kind == DecodedRecord::Kind::Frame && r.good())
                frames.append(r);
        }
        QCOMPARE(frames.size(), complete ? int(plan.frames.size()) : stopAfter);
        const Codes target = appliedBy(c.command, c.table);
        const QString fault = checkRecording(frames, c.held, c.command, target, c.map, complete);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("case %1: %2").arg(n).arg(fault)));

        // Where the last whole frame put it: the board, the session, the record.
        const Codes last = plan.frames[size_t(frames.size() - 1)].applied;
        Codes board;
        for (int ch = 1; ch <= 256; ++ch)
            board[ch - 1] = ch347sim_code(0, ch);
        QCOMPARE(board, last);
        QCOMPARE(session.heldCodes(), last);
        QCOMPARE(BoardState(stateDir).load(record.identity).record.codes, last);
    }
    QVERIFY(stopped > 20);
}

// A program killed while a frame was out leaves the board at the frame before or at that one:
// the next program's first frame is within max step of both.
void TestRampSession::afterACrashInAFrame_data()
{
    QTest::addColumn<int>("held"); // the record, every channel
    QTest::addColumn<int>("pending"); // the frame out when the program ended
    QTest::addColumn<int>("target");
    QTest::addColumn<QVector<int>>("frames");
    // max step 50
    QTest::newRow("down: the plan from the pending frame starts within reach of both")
        << 100 << 150 << 0 << QVector<int> { 100, 50, 0 };
    QTest::newRow("up: one frame from the pending one, out of reach from before")
        << 100 << 150 << 200 << QVector<int> { 150, 200 };
    QTest::newRow("the pending frame asked again") << 100 << 150 << 150 << QVector<int> { 150 };
}

void TestRampSession::afterACrashInAFrame()
{
    QFETCH(int, held);
    QFETCH(int, pending);
    QFETCH(int, target);
    QFETCH(QVector<int>, frames);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    ch347sim_default();
    const QString id = QStringLiteral("sim://ch347/0");
    {
        BoardState crashed(dir.filePath("state"));
        BoardRecord record;
        record.identity = id;
        record.codes.fill(held);
        QVERIFY(crashed.save(record, nullptr));
        Codes out;
        out.fill(pending);
        QVERIFY(crashed.beginFrame(id, out, nullptr));
    }
    const ChannelMap::Result parsed = ChannelMap::parse(R"({"defaults": {"max_step": 50}})", "map");
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    const ChannelMap &map = parsed.map;
    kr508::Session session;
    session.setStateDirectory(dir.filePath("state"));
    session.queue().setTimersSleep(true);
    session.setChannelMap(map);
    QStringList notices;
    connect(&session, &kr508::Session::gateNotice, &session,
        [&notices](const QString &text) { notices << text; });
    QVERIFY(session.open({}, {}));
    const qint64 before = QFileInfo(session.recordFile()).size();
    Codes table;
    table.fill(target);
    QVERIFY(session.setCodes(table));
    QVERIFY2(session.rampVoltage(kCommandSame, 0xAA, 0xAA), qPrintable(session.lastFault().text));
    QVERIFY(session.queue().runUntilIdle(10000));
    QVERIFY2(!session.lastFault(), qPrintable(session.lastFault().text));
    QVERIFY2(notices.join(' ').contains("ended while a frame was being written"),
        qPrintable(notices.join('\n')));
    QFile f(session.recordFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    f.seek(before);
    QVector<int> sent;
    for (const DecodedRecord &r : RecordDecoder::decodeText(f.readAll(), "rec", true)) {
        if (r.kind == DecodedRecord::Kind::Frame && r.good())
            sent << r.codes.value(0);
    }
    QCOMPARE(sent, frames);
    session.close();
    const BoardState::Loaded after = BoardState(dir.filePath("state")).load(id);
    QVERIFY(!after.pending);
    QCOMPARE(after.record.codes[0], target);
}

// Two sessions on one board: the second is refused, names the first, sends nothing.
void TestRampSession::oneOwner()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    ch347sim_default();
    BoardLock::setProgram(QStringLiteral("kr508ctl serve"));
    kr508::Session first;
    first.setStateDirectory(dir.filePath("state"));
    QVERIFY(first.open({}, {}));
    const int calls = ch347sim_calls("CH347Uart_Write", -1);
    kr508::Session second;
    second.setStateDirectory(dir.filePath("state"));
    QVERIFY(!second.open({}, {}));
    QCOMPARE(second.lastFault().kind, Fault::Kind::InUse);
    QCOMPARE(second.lastFault().text,
        QStringLiteral("KR508: sim://ch347/0 is in use by kr508ctl serve (pid %1)")
            .arg(QCoreApplication::applicationPid()));
    QVERIFY(!second.isOpen());
    QCOMPARE(ch347sim_calls("CH347Uart_Write", -1), calls);
    QCOMPARE(QDir(dir.path()).entryList({ "KR508_UART_SPI_Data_Recording_*" }).size(), 1);
    first.close();
    QVERIFY2(second.open({}, {}), qPrintable(second.lastFault().text));
    second.close();
}

// Closed, the board may be driven by another program: opened again, the session plans from the
// record, not from what it last sent.
void TestRampSession::reopenedReadsTheRecordAgain()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    ch347sim_default();
    const ChannelMap::Result parsed = ChannelMap::parse(R"({"defaults": {"max_step": 50}})", "map");
    QVERIFY(parsed.ok);
    kr508::Session session;
    session.setStateDirectory(dir.filePath("state"));
    session.setChannelMap(parsed.map);
    QVERIFY(session.open({}, {}));
    Codes codes;
    codes.fill(40);
    QVERIFY(session.setCodes(codes));
    QVERIFY(session.sendVoltage(kCommandSame, 0xAA, 0xAA));
    session.close();
    {
        // Another program's frames meanwhile.
        BoardState other(dir.filePath("state"));
        BoardRecord record { QStringLiteral("sim://ch347/0"), {}, QDateTime::currentDateTimeUtc() };
        record.codes.fill(300);
        QVERIFY(other.save(record, nullptr));
    }
    QVERIFY(session.open({}, {}));
    codes.fill(280);
    QVERIFY(session.setCodes(codes));
    const GatePlan plan = session.planVoltage(kCommandSame);
    QVERIFY2(plan.ok, qPrintable(plan.refusal));
    QCOMPARE(int(plan.frames.size()), 1); // 300 -> 280, not 40 -> 280
    session.close();
}

QTEST_GUILESS_MAIN(TestRampSession)
#include "tst_rampsession.moc"
