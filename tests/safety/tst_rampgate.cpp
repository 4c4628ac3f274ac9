// The gate's ramps without a board or a queue: the frames of a ramp in turn with their waits,
// how it ends (reached, interrupted, stopped, a frame not written) and what it says the board
// holds then; the one-frame check while a ramp runs and after. The frames go to a writer that
// keeps them, as the session's would write them.
#include "rampgate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kr508::Codes;
using kr508::Fault;
using kr508::PlannedFrame;
using kr508::RampGate;

Q_DECLARE_METATYPE(Fault::Kind)

namespace {

const QString kBoard = QStringLiteral("sim://ch347/0");

Codes allCodes(int value)
{
    Codes c;
    c.fill(value);
    return c;
}

// Every output at most 100 codes a frame, 10 ms between frames, 800 at most.
kr508::ChannelMap stepsOf100()
{
    kr508::ChannelMap map;
    kr508::ChannelLimits limits;
    limits.max = 800;
    limits.maxStep = 100;
    limits.stepMs = 10;
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch)
        map.setChannel(ch, limits);
    return map;
}

// A board with no record (taken to hold 0 everywhere) in a folder of its own.
struct Bench
{
    Bench()
    {
        gate.held().setDirectory(dir.path());
        gate.setChannelMap(stepsOf100());
    }
    // Runs the ramp to its end: the frames written (their first code) and the waits asked.
    void run(int failAt, bool stopAfterFirst, bool interrupt)
    {
        const RampGate::Writer write = [this, failAt](const PlannedFrame &frame) {
            RampGate::Written out;
            if (int(written.size()) == failAt) {
                out.fault
                    = { Fault::Kind::WriteFailed, QStringLiteral("the frame was not written") };
                out.reported = true;
                return out;
            }
            written << frame.table[0];
            gate.held().setWritten(frame.command, frame.table);
            return out;
        };
        const auto interrupted = [this, interrupt] {
            ++asked;
            return interrupt;
        };
        for (int turn = 0; turn < 10; ++turn) {
            const int wait = gate.step(write, interrupted);
            if (wait < 0)
                return;
            waits << wait;
            if (stopAfterFirst) {
                QVERIFY(gate.stop());
                QVERIFY(!gate.stop()); // once
                return;
            }
        }
    }

    QTemporaryDir dir;
    RampGate gate;
    QList<int> written;
    QList<int> waits;
    int asked = 0;
};

} // namespace

class TestRampGate : public QObject
{
    Q_OBJECT

private slots:
    void ends_data();
    void ends();
    void refusedPlanWritesNothing();
    void oneFrameCheck();
};

// From 0 to 250 at most 100 a frame: 100, 200, 250, 10 ms apart.
void TestRampGate::ends_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<bool>("stopAfterFirst");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reported");
    QTest::newRow("reaches its target")
        << -1 << false << false << QList<int> { 100, 200, 250 } << QList<int> { 10, 10 }
        << Fault::Kind::None << QString() << false;
    QTest::newRow("interrupted before the second frame")
        << -1 << false << true << QList<int> { 100 } << QList<int> { 10 } << Fault::Kind::Stopped
        << "stopped after frame 1 of 3; the board holds channels 1-256 at 100" << false;
    QTest::newRow("stopped between two frames")
        << -1 << true << false << QList<int> { 100 } << QList<int> { 10 } << Fault::Kind::Stopped
        << "stopped after frame 1 of 3; the board holds channels 1-256 at 100" << false;
    QTest::newRow("its second frame not written")
        << 1 << false << false << QList<int> { 100 } << QList<int> { 10 }
        << Fault::Kind::WriteFailed
        << "the frame was not written; the ramp ended after frame 1 of 3; the board holds "
           "channels 1-256 at 100"
        << true;
}

void TestRampGate::ends()
{
    QFETCH(int, failAt);
    QFETCH(bool, stopAfterFirst);
    QFETCH(bool, interrupt);
    Bench b;
    QSignalSpy started(&b.gate, &RampGate::started);
    QSignalSpy progress(&b.gate, &RampGate::progress);
    QVERIFY(b.gate.begin(kBoard, allCodes(250), kr508::kCommandSame));
    QVERIFY(b.gate.active());
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 3);
    QCOMPARE(started.at(0).at(1).toLongLong(), 20);
    b.run(failAt, stopAfterFirst, interrupt);
    QTEST(b.written, "written");
    QTEST(b.waits, "waits");
    QCOMPARE(progress.size(), b.written.size());
    QVERIFY(!b.gate.active());
    QTEST(b.gate.ended().kind, "kind");
    QTEST(b.gate.ended().text, "text");
    QTEST(b.gate.endReported(), "reported");
    // Never asked before the first frame.
    QVERIFY(b.asked <= b.written.size());
    QCOMPARE(b.gate.held().codes(), allCodes(b.written.last()));
}

void TestRampGate::refusedPlanWritesNothing()
{
    Bench b;
    QSignalSpy started(&b.gate, &RampGate::started);
    QVERIFY(!b.gate.begin(kBoard, allCodes(900), kr508::kCommandSame));
    QVERIFY(!b.gate.active());
    QCOMPARE(b.gate.ended().kind, Fault::Kind::Refused);
    QVERIFY(b.gate.ended().text.contains(QLatin1String("900")));
    b.run(-1, false, false);
    QVERIFY(b.written.isEmpty());
    QCOMPARE(started.size(), 0);
}

// One frame goes when the board moves within a step, or nothing is open; not while a ramp runs.
void TestRampGate::oneFrameCheck()
{
    Bench b;
    QString why;
    QVERIFY(b.gate.passes(kBoard, allCodes(100), kr508::kCommandSame, true, &why));
    QVERIFY(!b.gate.passes(kBoard, allCodes(250), kr508::kCommandSame, true, &why));
    QCOMPARE(why,
        QStringLiteral("the board would move more than a channel's max step: the command takes a "
                       "ramp of 3 frames"));
    QVERIFY(b.gate.passes(kBoard, allCodes(250), kr508::kCommandSame, false, &why));
    QVERIFY(b.gate.begin(kBoard, allCodes(250), kr508::kCommandSame));
    QVERIFY(!b.gate.passes(kBoard, allCodes(0), kr508::kCommandSame, true, &why));
    QVERIFY(why.startsWith(QLatin1String("a ramp is running")));
    b.run(-1, false, false);
    QVERIFY(b.gate.passes(kBoard, allCodes(300), kr508::kCommandSame, true, &why));
}

QTEST_GUILESS_MAIN(TestRampGate)
#include "tst_rampgate.moc"
