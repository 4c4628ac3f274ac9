// kr508ctl under a channel map, on the stand-in: where the map is named, volts typed, the audit
// of a recording against the map, and what each board holds.
#include "boardstate.h"
#include "ctltestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <csignal>

using namespace ctltest;

namespace {

// Channel 17 between 100 and 800, 2.44 mV a code from -1.25 V; every channel 1 mV a code.
const QByteArray kMap = R"({"defaults": {"volts_per_code": 0.001},
    "channels": {"17": {"name": "plunger P1", "min": 100, "max": 800, "max_step": 1023,
                        "volts_per_code": 0.00244, "volts_at_zero": -1.25}}})";
// Channel 3's lower limit lies above its upper one, so no code could satisfy it and the map is
// refused as a whole, even for commands that never mention channel 3.
const QByteArray kBadMap = R"({"channels": {"3": {"min": 600, "max": 500}}})";

// The defaults hold for a channel unless its own entry says otherwise. A move of 500 codes at 50 a
// frame takes ten frames with nine 25 ms waits between them, which the ramp tests below count on.
const QByteArray kStepMap = R"({"defaults": {"max_step": 50, "step_ms": 25},
    "channels": {"17": {"name": "plunger P1", "max": 800}}})";

// The codes of every frame recorded since the sandbox began, as the board applied them.
QList<int> recordedChannel(const CtlSandbox &box, int channel)
{
    QList<int> codes;
    // The codes keep the order of the transmit lines, so a test that runs several commands can
    // skip the frames of the earlier ones with mid().
    for (const QString &line : box.transmitLines()) {
        const QByteArray frame
            = QByteArray::fromHex(line.mid(line.indexOf("data: ") + 6).toLatin1());
        // Codes are packed 10 bits each, most significant bit first, from byte 17.
        const int bit = (channel - 1) * 10;
        // The channel must be 1 to 256. Channel 2 starts at bit 10: the low six bits of byte 18,
        // then the top four of byte 19. Channel 256 starts at bit 2550 and ends with the last bit
        // of byte 336.
        int value = 0;
        for (int k = 0; k < 10; ++k) {
            const int at = bit + k;
            value = value << 1 | ((uint8_t(frame.at(17 + at / 8)) >> (7 - at % 8)) & 1);
        }
        // A frame with 1 in byte 2 counts as 0 on every channel, whatever its data area carries.
        // That is how the zero command ending a ramp down reads as 0.
        codes << (uint8_t(frame.at(2)) == 1 ? 0 : value);
    }
    return codes;
}

// Text that is not a JSON object gives an empty object, so a comparison with an expected value
// fails in the test instead of crashing it.
QJsonObject jsonOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

class TestKr508ctlSafety : public QObject
{
    Q_OBJECT

private slots:
    void badMapSendsNothing_data();
    void badMapSendsNothing();
    void voltsToCodes();
    void auditOfARecording();
    void auditOfAGoodRecording();
    void stateListsBoards();
    void rampsUnderTheMap();
    void refusedAboveMax_data();
    void refusedAboveMax();
    void everyEntryRefusesAboveMax_data();
    void everyEntryRefusesAboveMax();
    void spiSendPassesTheGate();
    void rampStoppedByCtrlC();
    void ctrlCInAMinuteWait_data();
    void ctrlCInAMinuteWait();
    void everyStopSaysWhatWasWrittenAndWhereTheBoardStands_data();
    void everyStopSaysWhatWasWrittenAndWhereTheBoardStands();
    void rampProgressOnATerminal();
    void rampEndsWhenAFrameIsNotWritten();
    void scriptUnderTheMap();
    void unreadableStateRefuses();
};

void TestKr508ctlSafety::badMapSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fromEnvironment");
    const QStringList send { "send", "--value", "5", "--command", "same" };
    QTest::newRow("before the subcommand")
        << (QStringList { "--channels", "bad.json" } + send) << false;
    QTest::newRow("before, with =") << (QStringList { "--channels=bad.json" } + send) << false;
    QTest::newRow("after the subcommand")
        << (send + QStringList { "--channels", "bad.json" }) << false;
    // This row has no --channels among its arguments, so only the environment variable can lead to
    // the bad map.
    QTest::newRow("from KR508_CHANNELS") << send << true;
    QTest::newRow("a sweep") << QStringList { "--channels", "bad.json", "sweep", "--from", "0",
        "--to", "9" } << false;
    QTest::newRow("a script") << QStringList { "--channels", "bad.json", "run", "s.txt" } << false;
}

void TestKr508ctlSafety::badMapSendsNothing()
{
    QFETCH(QStringList, args);
    QFETCH(bool, fromEnvironment);
    CtlSandbox box;
    box.write("bad.json", kBadMap);
    // The script is valid by itself and is written for every row, though only the script row reads
    // it; a refusal can therefore come only from the map.
    box.write("s.txt", "send --value 5 --command same\n");
    if (fromEnvironment)
        qputenv("KR508_CHANNELS", "bad.json");
    const Result r = box.run(args);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("bad.json: channel 3: min 600 above max 500"), qPrintable(r.err));
    // The map is checked before the port is opened, so there is no open call, no byte written and
    // no recording file begun.
    QCOMPARE(ch347sim_calls("CH347Uart_Open", -1), 0);
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    QVERIFY(box.recordingFiles().isEmpty());
}

void TestKr508ctlSafety::voltsToCodes()
{
    CtlSandbox box;
    box.write("map.json", kMap);
    // 0.5 V: code 500 on the 1 mV channels; on channel 17 (0.5 + 1.25) / 0.00244 = 717.2 -> 717.
    const Result r = box.run(
        { "--channels", "map.json", "send", "--volts", "0.5V", "--command", "different" });
    QCOMPARE(r.status, 0);
    QVERIFY2(r.err.contains("volts rounded to the nearest code: channels 1-16 at 500, 17 at 717, "
                            "18-256 at 500"),
        qPrintable(r.err));
    QCOMPARE(ch347sim_code(0, 1), 500);
    QCOMPARE(ch347sim_code(0, 17), 717);
    QCOMPARE(ch347sim_code(0, 256), 500);

    // 0.8 V on channel 17 is code 840, above its max: refused, nothing sent.
    const qint64 before = ch347sim_uart_written(0, nullptr, 0);
    const Result high
        = box.run({ "send", "--volts", "0.8", "--command", "different", "--channels", "map.json" });
    QCOMPARE(high.status, 2);
    QVERIFY2(high.err.contains("channel 17 (plunger P1): 0.8000 V is code 840, above its max 800"),
        qPrintable(high.err));
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), before);

    // A volts file: channel 17 in the second row's first cell.
    QByteArray grid;
    for (int row = 0; row < 16; ++row) {
        QByteArrayList cells;
        for (int col = 0; col < 16; ++col)
            cells << (row == 1 && col == 0 ? "-1.0" : "0.25V");
        grid += cells.join(' ') + '\n';
    }
    box.write("volts.txt", grid);
    const Result file = box.run(
        { "send", "--volts-file", "volts.txt", "--command", "3", "--channels", "map.json" });
    QCOMPARE(file.status, 0);
    QCOMPARE(ch347sim_code(0, 16), 250);
    QCOMPARE(ch347sim_code(0, 17), 102); // 0.25 / 0.00244 = 102.5 -> 102 (0.0000 V is -1.0 + 1.25)

    // spi send takes volts through the same map.
    const Result spi = box.run(
        { "--channels", "map.json", "spi", "send", "--volts", "0.5V", "--command", "different" });
    QCOMPARE(spi.status, 0);
    QCOMPARE(ch347sim_code(0, 1), 500);
    QCOMPARE(ch347sim_code(0, 17), 717);
}

void TestKr508ctlSafety::auditOfARecording()
{
    CtlSandbox box;
    // Recorded without a map: 300, then 900 everywhere, then zero.
    QCOMPARE(box.run({ "send", "--value", "300", "--command", "same" }).status, 0);
    QCOMPARE(box.run({ "send", "--value", "900", "--command", "same" }).status, 0);
    QCOMPARE(box.run({ "send" }).status, 0);
    const QString file = box.recordingFiles().value(0);
    QVERIFY(!file.isEmpty());
    // A default max_step of 1023 covers the whole 10-bit range, so only channels 17 and 18 can be
    // in breach.
    box.write("steps.json", R"({"defaults": {"max_step": 1023},
        "channels": {"17": {"name": "P1", "max": 800, "max_step": 400}, "18": {"max_step": 100}}})");

    const Result r = box.run({ "decode", "--channels", "steps.json", file });
    QCOMPARE(r.status, 1);
    // A channel gives at most one breach in a frame here: in frame 2 channel 17 also steps 600,
    // above its 400, but only the broken max is listed. The frame number counts through the file,
    // while the counter is 1 each time because each run sent a single frame.
    const QStringList breaches = r.outLines().filter("breaks the channel map");
    // Frame 2: channel 17 above its max, channel 18 stepped 600; frame 3: channel 18 dropped
    // 900 to 0 in one frame (channel 17 too, but its max of 800 was already broken).
    QCOMPARE(breaches,
        QStringList({ file
                + ":2: frame 2 (counter 1) breaks the channel map: channel 17 (P1): "
                  "900 above its max 800",
            file
                + ":2: frame 2 (counter 1) breaks the channel map: channel 18: 300 -> 900, a "
                  "step of 600 above its max step 100",
            file
                + ":3: frame 3 (counter 1) breaks the channel map: channel 17 (P1): 900 -> 0, a "
                  "step of 900 above its max step 400",
            file
                + ":3: frame 3 (counter 1) breaks the channel map: channel 18: 900 -> 0, a step "
                  "of 900 above its max step 100" }));
    QVERIFY2(r.err.contains("4 breaches of the channel map steps.json"), qPrintable(r.err));

    const Result json = box.run({ "decode", "--json", "--channels", "steps.json", file });
    QCOMPARE(json.status, 1);
    const QJsonObject second = jsonOf(json.outLines().at(1));
    QCOMPARE(second.value("audit").toArray().size(), 2);
    QCOMPARE(second.value("audit").toArray().at(0).toObject().value("channel").toInt(), 17);
    QCOMPARE(second.value("audit").toArray().at(0).toObject().value("value").toInt(), 900);
    // The codes are not added unless asked for.
    QVERIFY(!second.contains("codes"));
    // The first frame has nothing before it to be measured against: 300 would be too large a step
    // from 0 for channel 18, yet it is no breach. A frame without breaches has no audit key at
    // all.
    QVERIFY(!jsonOf(json.outLines().at(0)).contains("audit"));
}

void TestKr508ctlSafety::auditOfAGoodRecording()
{
    CtlSandbox box;
    QCOMPARE(box.run({ "send", "--value", "300", "--command", "same" }).status, 0);
    // The step from 300 to 350 is exactly max_step, so the limit itself is still allowed.
    QCOMPARE(box.run({ "send", "--value", "350", "--command", "same" }).status, 0);
    box.write("steps.json", R"({"defaults": {"max_step": 50}})");
    const Result r
        = box.run({ "decode", "--channels", "steps.json", box.recordingFiles().value(0) });
    QCOMPARE(r.status, 0);
    QVERIFY(r.outLines().filter("breaks").isEmpty());
    QVERIFY(r.err.isEmpty());
}

void TestKr508ctlSafety::stateListsBoards()
{
    CtlSandbox box;
    const Result none = box.run({ "state" });
    QCOMPARE(none.status, 0);
    QVERIFY2(none.out.startsWith("no board recorded in " + box.stateHome() + "/kr508"),
        qPrintable(none.out));

    // The record is saved directly, without a send, so that codes and time are known exactly and
    // the whole output line can be compared.
    kr508::BoardRecord record;
    record.identity = "sim://ch347/0";
    record.codes.fill(500);
    // The array counts from 0 and channels from 1, so index 16 is channel 17; the JSON codes below
    // use the same indexing.
    record.codes[16] = 120;
    record.time = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QVERIFY(kr508::BoardState().save(record, nullptr));
    const Result one = box.run({ "state" });
    QCOMPARE(one.status, 0);
    QCOMPARE(one.out,
        QStringLiteral("sim://ch347/0: channels 1-16 at 500, 17 at 120, 18-256 at 500 (since "
                       "2024-01-02T03:04:05.000Z)\n"));
    const Result json = box.run({ "state", "--json" });
    const QJsonObject o = jsonOf(json.outLines().value(0));
    QCOMPARE(o.value("identity").toString(), QStringLiteral("sim://ch347/0"));
    QCOMPARE(o.value("codes").toArray().size(), 256);
    QCOMPARE(o.value("codes").toArray().at(16).toInt(), 120);
}

// The four commands build on each other: each starts from the codes the one before left, and the
// offsets 10, 12 and 20 are the frames recorded so far (10, then 2, then 8).
void TestKr508ctlSafety::rampsUnderTheMap()
{
    CtlSandbox box;
    box.write("map.json", kStepMap);
    const Result first
        = box.run({ "--channels", "map.json", "send", "--value", "500", "--command", "same" });
    QCOMPARE(first.status, 0);
    // From power-on (no record): ten frames 50, 100, ... 500, 25 ms apart.
    QCOMPARE(
        recordedChannel(box, 1), QList<int>({ 50, 100, 150, 200, 250, 300, 350, 400, 450, 500 }));
    QCOMPARE(recordedChannel(box, 256), recordedChannel(box, 1));
    QCOMPARE(ch347sim_frames(0, 1), 10);
    // There is a wait between frames but none after the last, so ten frames give nine.
    QCOMPARE(box.sleeps().count(25u), 9);
    QVERIFY2(first.err.contains("no record of what sim://ch347/0 holds"), qPrintable(first.err));
    QVERIFY2(first.out.contains("the last of a ramp of 10 frames"), qPrintable(first.out));

    // The next process starts from the recorded 500, and says nothing of power-on.
    const Result second
        = box.run({ "send", "--value", "400", "--command", "same", "--channels", "map.json" });
    QCOMPARE(second.status, 0);
    QCOMPARE(recordedChannel(box, 1).mid(10), QList<int>({ 450, 400 }));
    QVERIFY2(!second.err.contains("no record"), qPrintable(second.err));
    QCOMPARE(ch347sim_code(0, 17), 400);

    // "参数归零" ramps down the same way; the last frame is the command itself.
    const Result zero = box.run({ "--channels", "map.json", "send", "--command", "zero" });
    QCOMPARE(zero.status, 0);
    QCOMPARE(recordedChannel(box, 1).mid(12), QList<int>({ 350, 300, 250, 200, 150, 100, 50, 0 }));
    QCOMPARE(ch347sim_code(0, 1), 0);

    const Result state = box.run({ "state" });
    // The time of the last write changes from run to run, so the text from " (since" on is cut off
    // before comparing.
    QCOMPARE(
        state.out.section(" (since", 0, 0), QStringLiteral("sim://ch347/0: channels 1-256 at 0"));

    // A sweep under the map ends on --to itself, each step within 50.
    const Result sweep = box.run(
        { "--channels", "map.json", "sweep", "--from", "0", "--to", "120", "--step", "60" });
    QCOMPARE(sweep.status, 0);
    // The sweep's points are 0, 60 and 120. Each step of 60 is too large for one frame and is
    // split into 50 and 10, which adds the frames 50 and 110.
    QCOMPARE(recordedChannel(box, 1).mid(20), QList<int>({ 0, 50, 60, 110, 120 }));
}

void TestKr508ctlSafety::refusedAboveMax_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("send") << QStringList { "send", "--value", "801", "--command", "same" }
                          << "kr508ctl send: channel 17 (plunger P1): 801 above its max 800";
    QTest::newRow("sweep") << QStringList { "sweep", "--from", "900", "--to", "950" }
                           << "kr508ctl sweep: channel 17 (plunger P1): 900 above its max 800";
    QTest::newRow("script") << QStringList { "run", "s.txt" }
                            << "s.txt:3: channel 17 (plunger P1): 1000 above its max 800";
}

void TestKr508ctlSafety::refusedAboveMax()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    CtlSandbox box;
    box.write("map.json", kStepMap);
    box.write("s.txt", "# channel 17 is row 2, column 1\nset 2 1 1000\nsend --command different\n");
    const Result r = box.run(QStringList { "--channels", "map.json" } + args);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // The command is refused as a whole: the ramp does not start and then stop at the limit.
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    QCOMPARE(box.transmitLines().size(), 0);
}

// Wherever the map is named, send and spi send refuse a code above a limit before anything
// reaches either side of the bridge.
void TestKr508ctlSafety::everyEntryRefusesAboveMax_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("where");
    const struct
    {
        const char *name;
        QStringList args;
    } commands[] = {
        { "send", { "send", "--value", "900", "--command", "same" } },
        { "spi send --value", { "spi", "send", "--value", "900" } },
        { "spi send --codes", { "spi", "send", "--codes", "c17.txt", "--command", "different" } },
    };
    for (const auto &command : commands) {
        for (const char *where : { "before", "after", "environment" })
            QTest::addRow("%s, map %s", command.name, where) << command.args << where;
    }
}

void TestKr508ctlSafety::everyEntryRefusesAboveMax()
{
    QFETCH(QStringList, args);
    QFETCH(QString, where);
    CtlSandbox box;
    box.write("map.json", kStepMap);
    // Channel 17 alone at 900.
    box.write(
        "c17.txt", QByteArray("0\n").repeated(16) + "900\n" + QByteArray("0\n").repeated(239));
    const QStringList option { "--channels", "map.json" };
    if (where == QLatin1String("environment"))
        qputenv("KR508_CHANNELS", "map.json");
    const Result r = box.run(where == QLatin1String("before") ? option + args
            : where == QLatin1String("after")                 ? args + option
                                                              : args);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("channel 17 (plunger P1): 900 above its max 800"), qPrintable(r.err));
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    QCOMPARE(ch347sim_spi_written(0, nullptr, 0), 0L);
    QCOMPARE(ch347sim_packets(0, 1), 0);
    QVERIFY(box.transmitLines().isEmpty());
}

// spi send keeps the record send keeps for the bridge's board: it is checked from it, refused
// a move larger than max_step, and send goes on from what the packet set.
void TestKr508ctlSafety::spiSendPassesTheGate()
{
    CtlSandbox box;
    box.write("map.json", kStepMap);
    box.write("c40.txt", QByteArray("40\n").repeated(256));
    const Result first = box.run({ "--channels", "map.json", "spi", "send", "--codes", "c40.txt",
        "--command", "different" });
    QCOMPARE(first.status, 0);
    QVERIFY2(first.err.contains("no record of what sim://ch347/0 holds"), qPrintable(first.err));
    QCOMPARE(ch347sim_packets(0, 1), 1);
    QCOMPARE(ch347sim_code(0, 1), 40);

    // 40 to 100 is more than one step of 50.
    box.write("c100.txt", QByteArray("100\n").repeated(256));
    const Result far = box.run({ "--channels", "map.json", "spi", "send", "--codes", "c100.txt",
        "--command", "different" });
    QCOMPARE(far.status, 2);
    QVERIFY2(far.err.contains("more than a channel's max step"), qPrintable(far.err));
    QCOMPARE(ch347sim_packets(0, 1), 1);
    QCOMPARE(ch347sim_code(0, 1), 40);

    const Result state = box.run({ "state" });
    QCOMPARE(
        state.out.section(" (since", 0, 0), QStringLiteral("sim://ch347/0: channels 1-256 at 40"));
    // Over the UART, 40 to 80 is one frame.
    const Result send
        = box.run({ "--channels", "map.json", "send", "--value", "80", "--command", "same" });
    QCOMPARE(send.status, 0);
    QCOMPARE(recordedChannel(box, 1), QList<int>({ 80 }));
}

void TestKr508ctlSafety::rampStoppedByCtrlC()
{
    CtlSandbox box;
    box.write("map.json", kStepMap);
    int waits = 0;
    // Ctrl-C in the fourth wait between frames: the fourth frame was the last.
    box.onSleep = [&waits](unsigned ms) {
        // Only the 25 ms waits between ramp frames are counted. The signal is handled before raise
        // returns, so the stop falls in the same wait on every run.
        if (ms == 25 && ++waits == 4)
            std::raise(SIGINT);
    };
    const Result r
        = box.run({ "--channels", "map.json", "send", "--value", "500", "--command", "same" });
    QCOMPARE(r.status, 130);
    QVERIFY2(r.err.contains("stopped after frame 4 of 10; the board holds channels 1-256 at 200"),
        qPrintable(r.err));
    QCOMPARE(recordedChannel(box, 1), QList<int>({ 50, 100, 150, 200 }));
    QCOMPARE(ch347sim_uart_is_open(0), 0);
    // What the board holds is what the next command starts from.
    box.onSleep = {};
    QCOMPARE(
        box.run({ "--channels", "map.json", "send", "--value", "250", "--command", "same" }).status,
        0);
    // From 200 to 250 is one step of 50, hence a single frame. A start from 0, or from the 500
    // that was asked for, would have taken five.
    QCOMPARE(recordedChannel(box, 1).mid(4), QList<int>({ 250 }));
}

// Frames a minute apart: Ctrl-C a second into the wait after the first frame ends the command
// then, with that frame the last; nothing waits out the rest of the minute.
void TestKr508ctlSafety::ctrlCInAMinuteWait_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("frames"); // the channel's code in each frame recorded
    QTest::addColumn<QString>("said");

    QTest::newRow("send") << QStringList { "send", "--value", "500", "--command", "same" }
                          << QString() << 1 << QList<int> { 50 }
                          << "stopped after frame 1 of 10; the board holds channels 1-256 at 50";
    QTest::newRow("sweep, in a ramp")
        << QStringList { "sweep", "--from", "0", "--to", "500", "--step", "500" } << QString() << 1
        << QList<int> { 0, 50 }
        << "stopped by Ctrl-C, the UART is closed; 1 of 2 values sent in 2 frames; stopped after "
           "frame 1 of 10; the board holds channels 1-256 at 50";
    QTest::newRow("run, in a ramp")
        << QStringList { "run", "s.txt" } << "set 2 1 500\nsend --command different\nsend\n"
        << 17 << QList<int> { 50 }
        << "s.txt:2: stopped after frame 1 of 10; the board holds channels 1-16 at 0, 17 at 50,";
    QTest::newRow("run, in a wait step")
        << QStringList { "run", "s.txt" }
        << "set 2 1 50\nsend --command different\nwait 60s\nsend --command different\n"
        << 17 << QList<int> { 50 } << "s.txt:4: stopped by Ctrl-C before this line";
}

void TestKr508ctlSafety::ctrlCInAMinuteWait()
{
    QFETCH(QStringList, args);
    QFETCH(QString, script);
    QFETCH(int, channel);
    QFETCH(QList<int>, frames);
    QFETCH(QString, said);
    CtlSandbox box;
    box.write("map.json", R"({"defaults": {"max_step": 50, "step_ms": 60000}})");
    if (!script.isEmpty())
        box.write("s.txt", script.toUtf8());
    QVector<unsigned> waits;
    // The pinned clock: the signal comes a second into the first wait, which its wake ends.
    platform::setWaiter([&waits](unsigned ms) {
        waits << ms;
        if (waits.size() > 1)
            return ms;
        std::raise(SIGINT);
        return 1000u;
    });
    const Result r = box.run(QStringList { "--channels", "map.json" } + args);
    platform::setWaiter({});
    QCOMPARE(r.status, 130);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(waits, QVector<unsigned> { 60000 });
    QCOMPARE(recordedChannel(box, channel), frames);
}

void TestKr508ctlSafety::everyStopSaysWhatWasWrittenAndWhereTheBoardStands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("waitMs"); // Ctrl-C comes in the fourth sleep of this length
    QTest::addColumn<QString>("said");
    QTest::addColumn<QList<int>>("recorded"); // channel 1 in every frame
    const QString held = QStringLiteral("the board holds channels 1-256 at 200");
    // 0 to 500 is ten frames of 50, 25 ms apart; Ctrl-C after the fourth.
    QTest::newRow("send, in a ramp")
        << QStringList { "send", "--value", "500", "--command", "same" } << QByteArray() << 25
        << "kr508ctl send: stopped after frame 4 of 10; " + held + "; 4 frames written"
        << QList<int> { 50, 100, 150, 200 };
    QTest::newRow("sweep, in the ramp to its first value")
        << QStringList { "sweep", "--from", "500", "--to", "500" } << QByteArray() << 25
        << "kr508ctl sweep: stopped by Ctrl-C, the UART is closed; 0 of 1 values sent in 4 "
           "frames; stopped after frame 4 of 10; "
            + held
        << QList<int> { 50, 100, 150, 200 };
    // Four values of 50, each one frame, then Ctrl-C in the dwell after the fourth.
    QTest::newRow("sweep, between values")
        << QStringList { "sweep", "--from", "50", "--to", "500", "--step", "50", "--dwell", "50" }
        << QByteArray() << 50
        << "kr508ctl sweep: stopped by Ctrl-C, the UART is closed; 4 of 10 frames sent; " + held
        << QList<int> { 50, 100, 150, 200 };
    QTest::newRow("run, in a ramp")
        << QStringList { "run", "s.txt" } << QByteArray("send --value 500 --command same\n") << 25
        << "s.txt:1: stopped after frame 4 of 10; " + held + "; 4 frames written"
        << QList<int> { 50, 100, 150, 200 };
    // Four frames to 200, then Ctrl-C in the wait; a wait of 25 ms, as the ramp's, is the fourth.
    QTest::newRow("run, in a wait")
        << QStringList { "run", "s.txt" }
        << QByteArray("send --value 200 --command same\nwait 25ms\nsend --value 0 --command "
                      "same\n")
        << 25
        << "s.txt:3: stopped by Ctrl-C before this line, the UART is closed; " + held
            + "; 4 frames written"
        << QList<int> { 50, 100, 150, 200 };
}

// Ctrl-C, wherever it comes, stops after the frame being written; the message says what was
// written and where each channel stands, and the recording holds just those frames.
void TestKr508ctlSafety::everyStopSaysWhatWasWrittenAndWhereTheBoardStands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, script);
    QFETCH(int, waitMs);
    QFETCH(QString, said);
    QFETCH(QList<int>, recorded);
    CtlSandbox box;
    box.write("map.json", kStepMap);
    if (!script.isEmpty())
        box.write("s.txt", script);
    int waits = 0;
    box.onSleep = [&waits, waitMs](unsigned ms) {
        if (int(ms) == waitMs && ++waits == 4)
            std::raise(SIGINT);
    };
    const Result r = box.run(QStringList { "--channels", "map.json" } + args);
    QCOMPARE(r.status, 130);
    QVERIFY2(r.err.contains(said + "; recording KR508_"), qPrintable(r.err));
    QCOMPARE(recordedChannel(box, 1), recorded);
    QCOMPARE(ch347sim_uart_is_open(0), 0);
}

void TestKr508ctlSafety::rampEndsWhenAFrameIsNotWritten()
{
    CtlSandbox box;
    box.write("map.json", kStepMap);
    int waits = 0;
    // The device fails the write of the third frame.
    box.onSleep = [&waits](unsigned ms) {
        // The failure is armed in the second wait, after frame 2 is out, so it strikes the write
        // of frame 3.
        if (ms == 25 && ++waits == 2)
            ch347sim_fail("CH347Uart_Write", 1);
    };
    const Result r
        = box.run({ "--channels", "map.json", "send", "--value", "500", "--command", "same" });
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("the ramp ended after frame 2 of 10; the board holds channels 1-256 "
                            "at 100"),
        qPrintable(r.err));
    // The board keeps the 100 of frame 2; the 150 that failed never reached it and must not be
    // taken as held.
    QCOMPARE(ch347sim_code(0, 1), 100);
    // The next command starts from what was written.
    box.onSleep = {};
    QCOMPARE(
        box.run({ "--channels", "map.json", "send", "--value", "150", "--command", "same" }).status,
        0);
    // The frame whose write failed is in the recording all the same, as every frame tried is.
    QCOMPARE(recordedChannel(box, 1), QList<int>({ 50, 100, 150, 150 }));
}

void TestKr508ctlSafety::scriptUnderTheMap()
{
    CtlSandbox box;
    box.write("map.json", R"({"defaults": {"max_step": 50, "volts_per_code": 0.001}})");
    // Volts through the map, a ramp of three frames, then channel 17 (row 2, column 1) alone.
    box.write("s.txt",
        "send --volts 0.15V --command same\n"
        "set 2 1 200\n"
        "send --command different\n");
    const Result r = box.run({ "run", "s.txt", "--channels", "map.json" });
    QCOMPARE(r.status, 0);
    // 0.15 V at 1 mV a code is 150, reached in three frames. The last send keeps 150 on channel 1
    // and raises only channel 17 by 50, so it needs one frame.
    QCOMPARE(recordedChannel(box, 1), QList<int>({ 50, 100, 150, 150 }));
    QCOMPARE(recordedChannel(box, 17), QList<int>({ 50, 100, 150, 200 }));
}

void TestKr508ctlSafety::rampProgressOnATerminal()
{
    CtlSandbox box;
    box.write("map.json", kStepMap);
    const Result r
        = box.run({ "--channels", "map.json", "send", "--value", "200", "--command", "same" },
            QString(), true);
    QCOMPARE(r.status, 0);
    // The bar is redrawn in place after a carriage return, so splitting there gives one piece for
    // each update. Going from 0 to 200 in steps of 50 makes four, and the last ends with a newline
    // so that later text starts on a line of its own.
    const QStringList updates = r.err.split('\r', Qt::SkipEmptyParts).filter("ramp frame");
    QCOMPARE(updates.size(), 4);
    QCOMPARE(
        updates.last(), QStringLiteral("[##############################] 100% ramp frame 4/4\n"));
}

void TestKr508ctlSafety::unreadableStateRefuses()
{
    CtlSandbox box;
    QDir().mkpath(box.stateHome() + "/kr508");
    box.write("state/kr508/sim%3A%2F%2Fch347%2F0.json", "{\"codes\": [1, 2");
    const Result r = box.run({ "send", "--value", "5", "--command", "same" });
    // A missing record is taken as power-on and the command goes ahead, but a damaged one refuses
    // it, here even without a channel map.
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("what the board holds is unknown"), qPrintable(r.err));
    QCOMPARE(ch347sim_frames(0, 1), 0);
}

// The tests run under a QCoreApplication and need no display. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestKr508ctlSafety)
#include "tst_kr508ctl_safety.moc"
