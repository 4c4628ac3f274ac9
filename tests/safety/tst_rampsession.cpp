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
        session.setTimersSleep(true);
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
        session.setInterruptCheck([&written, stopAfter] { return written >= stopAfter; });
        QVERIFY(session.rampVoltage(c.command, 0xAA, 0xAA) || stopAfter < int(plan.frames.size()));
        QVERIFY(session.runUntilIdle(10000));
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

QTEST_GUILESS_MAIN(TestRampSession)
#include "tst_rampsession.moc"
