// kr508ctl monitor and characterize in-process on the stand-in, whose board keeps its state
// between runs here; and runs that share one recording file decoding without a gap.
#include "ctltestsupport.h"
#include "journalformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using ctltest::CtlSandbox;
using ctltest::Result;

namespace {

// A line that is not a JSON object gives an empty object, whose fields then read as 0, false or an
// empty string, so a malformed line shows up as a failed comparison on a field expected to hold
// something else.
QJsonObject jsonOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// DAC 3 on channel 5, channel 5 at 700: two runs, as an operator would.
void setUpDac3(CtlSandbox &box)
{
    QCOMPARE(box.run({ "regs", "--dac", "3", "--channel", "5" }).status, 0);
    QString codes;
    // One code per line with channels counted from 1, so the fifth of the 256 lines is channel
    // 5's.
    for (int ch = 1; ch <= 256; ++ch)
        codes += ch == 5 ? QStringLiteral("700\n") : QStringLiteral("0\n");
    box.write(QStringLiteral("c.txt"), codes.toLatin1());
    QCOMPARE(box.run({ "send", "--command", "different", "--codes", "c.txt" }).status, 0);
}

} // namespace

// Qt Test calls the private slots as tests, and runs a slot that has a _data partner once for each
// row that partner adds. Each test function builds its own CtlSandbox, and the runs inside one
// function share it, which is what lets a monitor run see what an earlier send left on the board.
class TestKr508ctlMonitor : public QObject
{
    Q_OBJECT

private slots:
    void usage_data();
    void usage();
    void monitorForms();
    void characterizeRecoversTheModel_data();
    void characterizeRecoversTheModel();
    void runsWithinOneSecondHaveNoGap();
};

// Each row pairs a command line that must be refused with a piece of the message expected on
// standard error. A match on part of the text leaves the rest of the wording free to change.
void TestKr508ctlMonitor::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stderrHas");
    // A braced list cannot stand as an operand of <<, so it is passed as a QStringList parameter
    // here, which keeps the rows below short.
    const auto row = [](const char *name, QStringList args, const char *err) {
        QTest::newRow(name) << args << QString::fromUtf8(err);
    };
    row("monitor without --dac", { "monitor", "--interval", "50" }, "--dac and --interval");
    // 19 is the first value below the lower limit of 20. The expected text stops after the dash,
    // so the upper limit is not pinned here.
    row("monitor interval 19", { "monitor", "--dac", "3", "--interval", "19" },
        "--interval: 19 is outside 20-");
    // The first DAC in the list is good and the second is not, so the check has to look past the
    // first entry.
    row("monitor DAC 21", { "monitor", "--dac", "3,21", "--interval", "50" }, "--dac");
    row("monitor a DAC twice", { "monitor", "--dac", "3,3", "--interval", "50" }, "listed twice");
    row("monitor count and duration",
        { "monitor", "--dac", "3", "--interval", "50", "--count", "2", "--duration", "1" },
        "--count and --duration");
    row("monitor csv and json", { "monitor", "--dac", "3", "--interval", "50", "--csv", "--json" },
        "--csv and --json");
    row("monitor duration 0", { "monitor", "--dac", "3", "--interval", "50", "--duration", "0" },
        "--duration");
    row("characterize without --to",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "0" }, "are needed");
    // 7 is within range at both ends, so only the comparison of the two can refuse this run.
    row("characterize from equals to",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "7", "--to", "7" }, "differ");
    row("characterize channel 257",
        { "characterize", "--dac", "3", "--channel", "257", "--from", "0", "--to", "9" },
        "--channel: 257");
    // Each option is checked in the order the help lists it, the first fault named.
    row("characterize DAC 21 before a bad channel",
        { "characterize", "--dac", "21", "--channel", "257", "--from", "0", "--to", "9" },
        "--dac: 21 is outside 1-20");
    row("characterize step 0",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "0", "--to", "9", "--step",
            "0" },
        "--step: 0 is outside 1-1023");
    row("characterize reads 0",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "0", "--to", "9", "--reads",
            "0" },
        "--reads: 0 is outside 1-1000");
    row("characterize settle of a minute and more",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "0", "--to", "9", "--settle",
            "60001" },
        "--settle: 60001 is outside 0-60000");
    row("characterize others at 1024",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "0", "--to", "9", "--value",
            "1024" },
        "--value: 1024 is outside 0-1023");
    // The range checked before the two ends are compared.
    row("characterize to 1024 and from equal",
        { "characterize", "--dac", "3", "--channel", "5", "--from", "1024", "--to", "1024" },
        "--from: 1024 is outside 0-1023");
    // Three faults at once: no --dac, an interval below 20, and two output forms together. The
    // missing option has to be the one named.
    row("monitor needs both before the rest", { "monitor", "--interval", "5", "--csv", "--json" },
        "--dac and --interval are needed");
    row("monitor count 0", { "monitor", "--dac", "3", "--interval", "50", "--count", "0" },
        "--count: 0 is outside 1-100000000");
    row("monitor duration of no unit",
        { "monitor", "--dac", "3", "--interval", "50", "--duration", "2 fortnights" },
        "--duration: '2 fortnights' is not a duration");
}

void TestKr508ctlMonitor::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, stderrHas);
    CtlSandbox box;
    const Result r = box.run(args);
    // Status 2 marks a command line that was refused, as against 1 for a run that started and then
    // had a failure, as in monitorForms.
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
    // Nothing was sent.
    QCOMPARE(ch347sim_frames(0, 1), 0);
}

void TestKr508ctlMonitor::monitorForms()
{
    CtlSandbox box;
    setUpDac3(box);
    const Result json
        = box.run({ "monitor", "--dac", "3,4", "--interval", "50", "--count", "2", "--json" });
    QCOMPARE(json.status, 0);
    const QStringList lines = json.outLines();
    // Two samples of two DACs make four lines, in the order 3, 4, 3, 4, so an even index is DAC 3
    // and an odd one DAC 4.
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject o = jsonOf(lines[i]);
        QCOMPARE(o.value("dac").toInt(), i % 2 ? 4 : 3);
        // The pinned clock of the sandbox, with its offset.
        QVERIFY(o.value("time").toString().startsWith(QStringLiteral("2024-01-02T03:04:05.000")));
        // Only DAC 3 was routed to a channel, so it reads channel 5's 700 while DAC 4 reads 0.
        QCOMPARE(o.value("fields").toObject().value("ADC_OUT").toInt(), i % 2 ? 0 : 700);
        QCOMPARE(o.value("fields").toObject().value("CH_TEST").toInt(), i % 2 ? 0 : 5);
    }

    const Result csv
        = box.run({ "monitor", "--dac", "3", "--interval", "20", "--count", "3", "--csv" });
    QCOMPARE(csv.status, 0);
    // A header line and three samples.
    QCOMPARE(csv.outLines().size(), 4);
    QVERIFY(csv.outLines().at(0).startsWith(QLatin1String("time,dac,CH_TEST,")));
    // The match starts at the comma after the time, so the row is checked from the DAC number on.
    // The comma at the end means the last column is empty.
    QVERIFY(csv.outLines().at(1).endsWith(QLatin1String(",3,5,1,0,0,1,0,0,8,0,1,700,700,")));

    // A read that fails is a sample with its fault, and the run's status says so.
    ch347sim_fail("CH347Uart_Read", 1);
    const Result failed
        = box.run({ "monitor", "--dac", "3", "--interval", "20", "--count", "2", "--json" });
    QCOMPARE(failed.status, 1);
    // The failed read counts towards --count: the run gives two lines, not a third to make up for
    // it.
    QCOMPARE(failed.outLines().size(), 2);
    QCOMPARE(
        jsonOf(failed.outLines().at(0)).value("fault").toString(), QStringLiteral("read-failed"));
    QVERIFY(!jsonOf(failed.outLines().at(1)).contains("fault"));
    // The summary goes to standard error, so standard output holds nothing but the two JSON lines.
    QVERIFY(failed.err.contains(QLatin1String("2 samples, 1 failed")));
}

void TestKr508ctlMonitor::characterizeRecoversTheModel_data()
{
    QTest::addColumn<QString>("adc");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QList<int>>("missing"); // the model's; all found, and no others when gain < 1
    QTest::addColumn<bool>("onlyThose");
    QTest::newRow("ideal") << QString() << 1.0 << 0.0 << QList<int> {} << true;
    // Over codes 100 to 700 this model reads from 0.98 * 100 + 5 = 103 to 0.98 * 700 + 5 = 691.
    // Both 300 and 601 lie inside that span; a missing code outside it could not be noticed by the
    // sweep.
    QTest::newRow("gain below 1, offset, missing codes")
        << "gain=0.98,offset=5,missing=300:601" << 0.98 << 5.0 << QList<int> { 300, 601 } << true;
    // A gain above 1 skips readings by itself: the model's missing codes are among those found.
    QTest::newRow("the help's example with missing codes")
        << "gain=1.01,offset=-3,noise=0.5,seed=7,missing=450" << 1.01 << -3.0 << QList<int> { 450 }
        << false;
}

void TestKr508ctlMonitor::characterizeRecoversTheModel()
{
    QFETCH(QString, adc);
    QFETCH(double, gain);
    QFETCH(double, offset);
    QFETCH(QList<int>, missing);
    QFETCH(bool, onlyThose);
    CtlSandbox box;
    // The model has to be set before the run, since every reading of the sweep goes through it.
    QCOMPARE(ch347sim_adc(0, adc.toLatin1().constData()), 1);
    const Result r = box.run({ "characterize", "--dac", "3", "--channel", "5", "--from", "100",
        "--to", "700", "--json" });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    // Both ends are included, so 100 to 700 is 601 codes, one line each, and the fit is the last
    // line.
    QCOMPARE(lines.size(), 601 + 1);
    const QJsonObject first = jsonOf(lines.first());
    QCOMPARE(first.value("code").toInt(), 100);
    // D_FB follows the code sent and not the ADC model: in the row with gain 0.98 and offset 5 the
    // ADC would read about 103 here, and D_FB is still 100. The d_fb_differs count of 0 below
    // holds the same for the whole sweep.
    QCOMPARE(first.value("D_FB").toInt(), 100);
    const QJsonObject fit = jsonOf(lines.last());
    // Tolerances: rounding to whole codes moves a least-squares line over 601 points by far
    // less than these; noise of 0.5 LSB moves its offset by about 0.05.
    QVERIFY2(qAbs(fit.value("gain").toDouble() - gain) < 0.001,
        qPrintable(QString::number(fit.value("gain").toDouble())));
    QVERIFY2(qAbs(fit.value("offset").toDouble() - offset) < 0.3,
        qPrintable(QString::number(fit.value("offset").toDouble())));
    QCOMPARE(fit.value("d_fb_differs").toInt(), 0);
    QList<int> found;
    for (const QJsonValue &v : fit.value("missing_codes").toArray())
        found << v.toInt();
    for (int m : missing)
        QVERIFY2(found.contains(m), qPrintable(QString::number(m)));
    // With gain 1.01 and offset -3 the readings run from 98 to 704, which is 607 values for 601
    // codes, so at least six are skipped besides 450 and an exact comparison would fail. Where it
    // does apply, the lists must also agree in order, so the codes are expected ascending and
    // without repeats.
    if (onlyThose)
        QCOMPARE(found, missing);
    // Every code went out as one frame of its own, and the register configuration before them.
    QCOMPARE(ch347sim_frames(0, 1), 1 + 601 * 2);
    // The channel is left at the last code of the sweep; it is not put back to an earlier value.
    QCOMPARE(ch347sim_code(0, 5), 700);
}

// Four runs in one second append to one recording file, each counter starting again: the
// journal tells them apart, so decoding finds no frame missing.
void TestKr508ctlMonitor::runsWithinOneSecondHaveNoGap()
{
    CtlSandbox box;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(
            box.run({ "send", "--command", "same", "--value", QString::number(100 * i) }).status,
            0);
    QCOMPARE(box.recordingFiles().size(), 1);
    const Result r = box.run({ "decode", "--json", box.recordingFiles().first() });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = jsonOf(lines[i]);
        QVERIFY2(!o.contains("missing_frames"), qPrintable(lines[i]));
        // The decoder numbers the sessions from 1 in file order, while the frame counter is 1 in
        // each. Without that split, the repeated counter could not be told from a break in one
        // run's sequence.
        QCOMPARE(o.value("session").toInt(), i + 1);
        QCOMPARE(o.value("counter").toInt(), 1);
        QCOMPARE(o.value("written").toBool(), true);
        QCOMPARE(o.value("time_ms").toString(), QStringLiteral("2024-01-02 03:04:05.000"));
    }
    // Each run's start in the journal names its device and line.
    QFile journal(box.path(kr508::journalNameFor(box.recordingFiles().first())));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QStringList sessions;
    // Splitting at the newline leaves an empty last piece when the file ends in one. It parses to
    // an empty object, which the event check skips.
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() != QLatin1String("session-start"))
            continue;
        sessions << o.value("session").toString();
        QCOMPARE(o.value("line").toObject().value("baud_rate").toInt(), 115200);
        QCOMPARE(o.value("line").toObject().value("data_bits").toInt(), 8);
        QCOMPARE(o.value("device").toString(), QStringLiteral("0"));
        QCOMPARE(o.value("record_file").toString(), box.recordingFiles().first());
    }
    QCOMPARE(sessions.size(), 4);
    // The set drops repeats, so a size of 4 means four different session names. A session stored
    // as a number would read as an empty string here and fail this check.
    QCOMPARE(QSet<QString>(sessions.begin(), sessions.end()).size(), 4);
}

// The tests need no window system, so a core application is enough. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestKr508ctlMonitor)
#include "tst_kr508ctl_monitor.moc"
