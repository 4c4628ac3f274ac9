// kr508ctl under a channel map, on the stand-in: where the map is named, volts typed, the audit
// of a recording against the map, and what each board holds.
#include "boardstate.h"
#include "ctltestsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ctltest;

namespace {

// Channel 17 between 100 and 800, 2.44 mV a code from -1.25 V; every channel 1 mV a code.
const QByteArray kMap = R"({"defaults": {"volts_per_code": 0.001},
    "channels": {"17": {"name": "plunger P1", "min": 100, "max": 800, "max_step": 1023,
                        "volts_per_code": 0.00244, "volts_at_zero": -1.25}}})";
const QByteArray kBadMap = R"({"channels": {"3": {"min": 600, "max": 500}}})";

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
    box.write("s.txt", "send --value 5 --command same\n");
    if (fromEnvironment)
        qputenv("KR508_CHANNELS", "bad.json");
    const Result r = box.run(args);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("bad.json: channel 3: min 600 above max 500"), qPrintable(r.err));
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
    box.write("steps.json", R"({"defaults": {"max_step": 1023},
        "channels": {"17": {"name": "P1", "max": 800, "max_step": 400}, "18": {"max_step": 100}}})");

    const Result r = box.run({ "decode", "--channels", "steps.json", file });
    QCOMPARE(r.status, 1);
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
    QVERIFY(!jsonOf(json.outLines().at(0)).contains("audit"));
}

void TestKr508ctlSafety::auditOfAGoodRecording()
{
    CtlSandbox box;
    QCOMPARE(box.run({ "send", "--value", "300", "--command", "same" }).status, 0);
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

    kr508::BoardRecord record;
    record.identity = "sim://ch347/0";
    record.codes.fill(500);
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

QTEST_GUILESS_MAIN(TestKr508ctlSafety)
#include "tst_kr508ctl_safety.moc"
