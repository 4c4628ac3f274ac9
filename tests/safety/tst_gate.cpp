// The gate: what it refuses, the frames of a ramp, and the ramp's property over random maps,
// board states and targets, checked on what was recorded and read back by the decoder.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "gate.h"
#include "rampcheck.h"
#include "recorddecoder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kr508;
using namespace rampcheck;

namespace {

// Tests the gate that turns a voltage command into frames no channel's limits forbid, and the
// audit that judges frames afterwards. planVoltage() takes the codes the board holds, the wanted
// table, the command and a channel map, and returns either a refusal or an ordered list of frames
// with waits. The example tests compare such plans with hand-worked numbers. The property tests
// send random plans through RecordedBoard to the simulated device, decode the recording and let
// checkRecording() judge it, so plan, sending and decoding have to agree. Codes are indexed from 0
// but channels are named from 1, so index 16 is channel 17.
ChannelMap mapOf(const char *json)
{
    const ChannelMap::Result r = ChannelMap::parse(json, "m.json");
    if (!r.ok)
        qFatal("%s", qPrintable(r.error));
    return r.map;
}

// Writes the plan's frames through the command service on the stand-in, which records each,
// and gives back the frames decoded from the recording file.
class RecordedBoard
{
public:
    // The order matters: the working folder is switched first, so that a relative file name lands
    // in the temporary folder, then the simulator is set up, and only then is device 0 looked up
    // and opened. The switch holds for the whole process.
    RecordedBoard()
    {
        QDir::setCurrent(m_dir.path());
        ch347sim_default();
        m_icd.icd_uart->Uart_enumDevice();
        m_icd.icd_uart->Uart_openDevice(0);
        m_icd.ICD_newRecordFile();
    }
    ~RecordedBoard() { m_icd.icd_uart->Uart_closeDevice(); }

    // Loads all 256 cells into the service before the one send, so no cell keeps a code from the
    // frame before. The frame's delayMs is not waited for, which keeps thousands of frames quick;
    // waits are checked on the plan alone.
    void write(const PlannedFrame &frame)
    {
        // Cells are addressed by row and column of a 16 by 16 grid: index 17, channel 18, goes to
        // row 1, column 1.
        for (int i = 0; i < 256; ++i)
            m_icd.ICD_setDacValue(i / 16, i % 16, frame.table[i]);
        m_icd.ICD_sendVolCmd(frame.command, 0xAA, 0xAA);
    }

    // The frames recorded since the last call.
    QVector<DecodedRecord> newFrames()
    {
        QFile file(m_icd.ICD_recordFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Starts where the last call stopped. The file is opened without text translation, so the
        // number of bytes read is also the distance to move the offset.
        file.seek(m_read);
        const QByteArray text = file.readAll();
        m_read += text.size();
        QVector<DecodedRecord> frames;
        for (const DecodedRecord &r : RecordDecoder::decodeText(text, "rec", true)) {
            // Other records and damaged frames are left out. A damaged frame still gets noticed,
            // because the callers compare the number of frames with the number they sent.
            if (r.kind == DecodedRecord::Kind::Frame && r.good())
                frames.append(r);
        }
        return frames;
    }

    // Asks the simulator itself, not the recording, which gives the property tests a second and
    // independent view of where the outputs stand.
    Codes boardCodes() const
    {
        Codes c;
        for (int ch = 1; ch <= 256; ++ch)
            c[ch - 1] = ch347sim_code(0, ch);
        return c;
    }

private:
    // Declared before the service and therefore destroyed after it, so the folder is still there
    // while the service shuts down.
    QTemporaryDir m_dir;
    APP_Icd m_icd;
    // Byte offset in the recording up to which newFrames() has read.
    qint64 m_read = 0;
};

} // namespace

class TestGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void rampUp();
    void withinOneStep();
    void waitsForSlowestMoving();
    void zeroRampsDownToMin();
    void zeroFromPowerOn();
    void entersLimitsFromOutside();
    void mixedStepsBecomeDifferentValues();
    void describesCodes();
    void audit_data();
    void audit();
    void property();
    void propertyStopped();
};

void TestGate::initTestCase()
{
    // The service and the driver log every frame; thousands of frames need no log.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
        // Fatal and critical messages still get through, so the reason for a map refused in
        // mapOf() is printed before the abort.
        if (type == QtFatalMsg || type == QtCriticalMsg)
            fprintf(stderr, "%s\n", qPrintable(m));
    });
}

void TestGate::refused_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("value"); // in every cell
    QTest::addColumn<int>("channel17");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("same value in limits") << 2 << 500 << 500 << QString();
    // The volts in the text follow from the map: 801 * 0.00244 - 1.25 = 0.7044 for the code asked
    // and 0.7020 for the limit of 800.
    QTest::newRow("above a channel's max")
        << 3 << 500 << 801
        << "channel 17 (plunger P1): 801 above its max 800 (0.7044 V, limit 0.7020 V)";
    QTest::newRow("below a channel's min")
        << 3 << 500 << 99 << "channel 17 (plunger P1): 99 below its min 100";
    // The first offending channel is spelt out and the others are only counted, 1 + 255 being all
    // 256.
    QTest::newRow("below min on many channels")
        << 2 << 5 << 5
        << "channel 1: 5 below its min 10, and 255 more channels outside their limits";
    // 1023 is above channel 17's max of 800, but the zero command takes the outputs to 0 and not
    // to the table, so the table is not held against the limits.
    QTest::newRow("zero carries any table") << 1 << 1023 << 1023 << QString();
    // The board applies all 256 codes of any frame: sent as asked.
    QTest::newRow("mixed same value") << 2 << 500 << 400 << QString();
    QTest::newRow("command 0") << 0 << 500 << 500 << "command 0 is not a voltage command";
    QTest::newRow("command 4") << 4 << 500 << 500 << "command 4 is not a voltage command";
}

void TestGate::refused()
{
    QFETCH(int, command);
    QFETCH(int, value);
    QFETCH(int, channel17);
    QFETCH(QString, refusal);
    const ChannelMap map = mapOf(R"({"defaults": {"min": 10}, "channels": {"17": {"name":
        "plunger P1", "min": 100, "max": 800, "volts_per_code": 0.00244, "volts_at_zero": -1.25}}})");
    // The board is taken to hold 300, inside all limits of this map, so a refusal can come only
    // from the command or the table.
    Codes table = filled(value);
    table[16] = channel17;
    const GatePlan plan = planVoltage(filled(300), table, uint8_t(command), map);
    QCOMPARE(plan.ok, refusal.isEmpty());
    QVERIFY2(plan.refusal.startsWith(refusal), qPrintable(plan.refusal));
    // A refused plan carries no frames at all, so a caller that sent them regardless would send
    // nothing.
    if (!plan.ok)
        QVERIFY(plan.frames.empty());
}

void TestGate::rampUp()
{
    const ChannelMap map = mapOf(R"({"defaults": {"max_step": 50, "step_ms": 20}})");
    const GatePlan plan = planVoltage(filled(0), filled(500), kCommandSame, map);
    QVERIFY(plan.ok);
    QCOMPARE(int(plan.frames.size()), 10);
    for (int k = 0; k < 10; ++k) {
        QCOMPARE(int(plan.frames[k].command), 2);
        // Each frame goes one max step further: 50, 100 and so on up to 500 in the tenth.
        QCOMPARE(plan.frames[k].applied, filled(50 * (k + 1)));
        QCOMPARE(plan.frames[k].table, plan.frames[k].applied);
        QCOMPARE(plan.frames[k].delayMs, k == 0 ? 0 : 20);
    }
    // Ten frames have nine waits between them, 180 ms; the first goes out without one.
    QCOMPARE(plan.totalMs, qint64(9 * 20));
    QVERIFY(plan.entering.isEmpty());
}

void TestGate::withinOneStep()
{
    const ChannelMap map = mapOf(R"({"defaults": {"max_step": 50, "step_ms": 20}})");
    // The move of 20 is below the max step of 50, so one frame does it and step_ms plays no part.
    const GatePlan plan = planVoltage(filled(480), filled(500), kCommandSame, map);
    QVERIFY(plan.ok);
    QCOMPARE(int(plan.frames.size()), 1);
    QCOMPARE(plan.frames[0].applied, filled(500));
    QCOMPARE(plan.frames[0].delayMs, 0);
    QVERIFY(!plan.ramps());
}

void TestGate::waitsForSlowestMoving()
{
    // Channel 1 moves 100 in steps of 10, 30 ms apart; channel 2 moves 40 in steps of 20, 90 ms
    // apart: 90 ms while both move, then 30 ms.
    const ChannelMap map = mapOf(R"({"defaults": {"max_step": 1023}, "channels": {
        "1": {"max_step": 10, "step_ms": 30}, "2": {"max_step": 20, "step_ms": 90}}})");
    Codes target = filled(0);
    target[0] = 100;
    target[1] = 40;
    const GatePlan plan = planVoltage(filled(0), target, kCommandDifferent, map);
    QVERIFY(plan.ok);
    QCOMPARE(int(plan.frames.size()), 10);
    QCOMPARE(plan.frames[0].delayMs, 0);
    // Frame 1 takes channel 1 from 10 to 20 and channel 2 from 20 to 40, so the longer wait of 90
    // ms counts.
    QCOMPARE(plan.frames[1].delayMs, 90);
    // Channel 2 arrived in frame 1. The wait depends on the channels that move in the frame about
    // to be sent, so channel 1's 30 ms is enough from here on.
    QCOMPARE(plan.frames[2].delayMs, 30);
    QCOMPARE(plan.frames[1].applied[1], 40);
    QCOMPARE(plan.frames[9].applied, target);
    QCOMPARE(plan.totalMs, qint64(90 + 8 * 30));
}

void TestGate::zeroRampsDownToMin()
{
    const ChannelMap map = mapOf(R"({"defaults": {"min": 100, "max_step": 50}})");
    Codes table = filled(7); // carried, not applied
    const GatePlan plan = planVoltage(filled(500), table, kCommandZero, map);
    QVERIFY(plan.ok);
    // 450, 400, ... 100, then the command itself.
    QCOMPARE(int(plan.frames.size()), 9);
    for (int k = 0; k < 8; ++k) {
        // The way down is sent as different-value frames, although all channels happen to be equal
        // here. The zero command comes last, since it would drop the outputs to 0 in one go.
        QCOMPARE(int(plan.frames[k].command), 3);
        QCOMPARE(plan.frames[k].applied, filled(450 - 50 * k));
    }
    QCOMPARE(int(plan.frames.back().command), 1);
    QCOMPARE(plan.frames.back().table, table);
    // The last move, 100 to 0, is larger than the max step of 50. It is allowed because it starts
    // at the min, and no code between 0 and the min is permitted to stop at.
    QCOMPARE(plan.frames.back().applied, filled(0));
}

void TestGate::zeroFromPowerOn()
{
    const ChannelMap map = mapOf(R"({"defaults": {"min": 100, "max_step": 50}})");
    // Outputs already at 0 are below the min of 100, but they are not lifted into the limits
    // first: the zero command alone is enough.
    const GatePlan plan = planVoltage(filled(0), filled(0), kCommandZero, map);
    QVERIFY(plan.ok);
    QCOMPARE(int(plan.frames.size()), 1);
    QCOMPARE(int(plan.frames[0].command), 1);
    QVERIFY(plan.entering.isEmpty());
}

void TestGate::entersLimitsFromOutside()
{
    // At power-on every output is 0, below channel 17's min: the first frame takes it to its
    // min, then it ramps in steps.
    const ChannelMap map
        = mapOf(R"({"channels": {"17": {"min": 100, "max": 800, "max_step": 20}}})");
    const GatePlan plan = planVoltage(filled(0), filled(150), kCommandSame, map);
    QVERIFY(plan.ok);
    QCOMPARE(plan.entering, QVector<int> { 17 });
    // Channel 17: 100, 120, 140, 150; the others go to 150 at once with the first frame.
    QCOMPARE(int(plan.frames.size()), 4);
    // The jump from 0 to 100 exceeds the max step of 20. The step limit holds inside the limits,
    // and a stop on the way would still be outside them.
    QCOMPARE(plan.frames[0].applied[16], 100);
    // Channel 1 waits while channel 17 enters its limits, and goes to 150 in frame 1 together with
    // channel 17's first ordinary step.
    QCOMPARE(plan.frames[0].applied[0], 0);
    QCOMPARE(plan.frames[1].applied[16], 120);
    QCOMPARE(plan.frames[1].applied[0], 150);
    QCOMPARE(plan.frames[3].applied, filled(150));
    QVERIFY(describeEntering(plan, filled(0), map).contains("channel 17 0 -> 100"));
}

void TestGate::mixedStepsBecomeDifferentValues()
{
    const ChannelMap map = mapOf(R"({"channels": {"2": {"max_step": 100}}})");
    const GatePlan plan = planVoltage(filled(0), filled(300), kCommandSame, map);
    QVERIFY(plan.ok);
    QCOMPARE(int(plan.frames.size()), 3);
    // 300 everywhere but channel 2 at 100, then 200: no same-value frame with a mixed table.
    QCOMPARE(int(plan.frames[0].command), 3);
    QCOMPARE(int(plan.frames[1].command), 3);
    // In the last frame channel 2 has caught up at 300 and the table is uniform again, so the
    // command that was asked for is used.
    QCOMPARE(int(plan.frames[2].command), 2);
}

void TestGate::describesCodes()
{
    Codes c = filled(500);
    c[16] = 120;
    // Neighbouring channels with equal codes are joined into a range, and a run of one is written
    // without a dash.
    QCOMPARE(describeCodes(c), QStringLiteral("channels 1-16 at 500, 17 at 120, 18-256 at 500"));
    QCOMPARE(describeCodes(filled(0)), QStringLiteral("channels 1-256 at 0"));
}

void TestGate::audit_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("previous"); // -1: the first frame of its file
    QTest::addColumn<int>("value"); // every channel, channel 17 apart
    QTest::addColumn<int>("channel17");
    QTest::addColumn<QStringList>("findings");

    // Without an earlier frame there is no step to judge, only the limits.
    QTest::newRow("first frame in limits") << 2 << -1 << 300 << 300 << QStringList();
    QTest::newRow("first frame above a max")
        << 3 << -1 << 300 << 900 << QStringList { "channel 17 (P1): 900 above its max 800" };
    // Channel 17 moves 10 of its allowed 20. The other channels move 50, which is fine as the map
    // gives them no step limit.
    QTest::newRow("a step in limits") << 3 << 300 << 350 << 310 << QStringList();
    QTest::newRow("a step too large")
        << 3 << 300 << 350 << 330
        << QStringList { "channel 17 (P1): 300 -> 330, a step of 30 above its max step 20" };
    // The 100 from 0 to the min is no finding, matching the entering frame that planVoltage()
    // makes.
    QTest::newRow("into the limits from 0") << 2 << 0 << 100 << 100 << QStringList();
    QTest::newRow("zero from the min") << 1 << 100 << 0 << 0 << QStringList();
    // The counterpart of the row above: zero is accepted in one go from the min, but not from 400,
    // where a ramp should have come first.
    QTest::newRow("zero from far above")
        << 1 << 400 << 0 << 0
        << QStringList { "channel 17 (P1): 400 -> 0, a step of 400 above its max step 20" };
    QTest::newRow("mixed same-value frame") << 2 << 300 << 310 << 300 << QStringList();
    // Frames of type 4 are not judged as voltages, so 1023 on channel 17 yields no finding.
    QTest::newRow("register frame") << 4 << 300 << 1023 << 1023 << QStringList();
}

void TestGate::audit()
{
    QFETCH(int, type);
    QFETCH(int, previous);
    QFETCH(int, value);
    QFETCH(int, channel17);
    QFETCH(QStringList, findings);
    const ChannelMap map = mapOf(R"({"channels": {"17": {"name": "P1", "min": 100, "max": 800,
        "max_step": 20}}})");
    Codes codes = filled(value);
    codes[16] = channel17;
    const Codes before = filled(previous);
    QStringList got;
    // For the first frame of a file a null pointer is passed, so the table of -1 made above is
    // never looked at.
    for (const AuditFinding &f : auditFrame(type, codes, previous < 0 ? nullptr : &before, map))
        got << f.reason;
    QCOMPARE(got, findings);
}

void TestGate::property()
{
    // A fixed seed gives the same cases on each run, so the case number in a failure message is
    // enough to find the case again.
    QRandomGenerator rng(20261221);
    RecordedBoard board;
    int frames = 0;
    for (int n = 0; n < 300; ++n) {
        const Case c = randomCase(rng);
        // The board starts where the case says: one plain frame puts it there.
        PlannedFrame setUp;
        // Sent straight to the board without the gate, since the jump from the last case's end may
        // break the new map. The newFrames() call after it throws the record away, so that
        // checkRecording() does not see that jump.
        setUp.command = kCommandDifferent;
        setUp.table = c.held;
        board.write(setUp);
        board.newFrames();

        const GatePlan plan = planVoltage(c.held, c.table, c.command, c.map);
        QVERIFY2(plan.ok, qPrintable(QStringLiteral("case %1: %2").arg(n).arg(plan.refusal)));
        for (const PlannedFrame &f : plan.frames)
            board.write(f);
        const QVector<DecodedRecord> recorded = board.newFrames();
        QCOMPARE(recorded.size(), int(plan.frames.size()));
        frames += recorded.size();
        // The target comes from the command as well as the table, because the zero command leaves
        // its table unapplied.
        const Codes target = appliedBy(c.command, c.table);
        const QString fault = checkRecording(recorded, c.held, c.command, target, c.map, true);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("case %1: %2").arg(n).arg(fault)));
        QCOMPARE(board.boardCodes(), target);
    }
    qInfo("%d frames recorded over 300 cases", frames);
}

void TestGate::propertyStopped()
{
    QRandomGenerator rng(4242);
    RecordedBoard board;
    for (int n = 0; n < 200; ++n) {
        const Case c = randomCase(rng);
        PlannedFrame setUp;
        setUp.command = kCommandDifferent;
        setUp.table = c.held;
        board.write(setUp);
        board.newFrames();

        const GatePlan plan = planVoltage(c.held, c.table, c.command, c.map);
        QVERIFY(plan.ok);
        // Lies between 0 and one less than the number of frames, so the last frame is never sent
        // and each case really is a ramp cut short.
        const int stopAfter = int(rng.bounded(quint32(plan.frames.size())));
        for (int k = 0; k < stopAfter; ++k)
            board.write(plan.frames[size_t(k)]);
        const QVector<DecodedRecord> recorded = board.newFrames();
        QCOMPARE(recorded.size(), stopAfter);
        // A ramp cut short has no target to reach, so an empty Codes and false take the place of
        // the target and true used for a full run.
        const QString fault = checkRecording(recorded, c.held, c.command, Codes {}, c.map, false);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("case %1: %2").arg(n).arg(fault)));
        // The board stands where the last whole frame put it.
        QCOMPARE(board.boardCodes(),
            stopAfter == 0 ? c.held : plan.frames[size_t(stopAfter - 1)].applied);
    }
}

QTEST_GUILESS_MAIN(TestGate)
#include "tst_gate.moc"
