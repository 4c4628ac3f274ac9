// kr508ctl and the window send the same bytes: for the same settings, the frames on the
// stand-in's UART and the lines of the recording file are identical; on the SPI side the same
// vendor calls reach the stand-in and the same faults come back.
#include "boardlock.h"
#include "ctltestsupport.h"
#include "mainwindow.h"
#include "session.h"
#include "standin.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableWidgetItem>
#include <QtTest>
#include <functional>

using namespace ctltest;

namespace {

// Each test does the same work twice, once by driving the window's widgets and once by running
// kr508ctl, and compares what the two leave behind. One side's result is a Capture, the UART bytes
// plus the recording lines, gathered by windowDoes or ctlDoes from a simulated UART. Both sides
// are read through device index 0, so the window's bytes are copied out before the kr508ctl
// sandbox is made. A side that cannot open or run yields an empty Capture, which is why sizes are
// checked as well as equality. The scenario test also injects failing calls and compares the
// reported faults.
struct Capture
{
    QByteArray wire;
    QStringList lines;
};

// What the window puts on the wire and in its file for the actions, done once the UART is open.
Capture windowDoes(const std::function<void(WindowFixture &)> &actions)
{
    WindowFixture f;
    Capture c;
    if (!f.openUart())
        return c;
    actions(f);
    // Wire and file are both read while f is still alive; once it is destroyed on return, only
    // these copies remain for the comparison.
    c.wire = WindowFixture::uartWritten(0);
    const QStringList files = f.recordingFiles();
    c.lines = files.isEmpty() ? QStringList() : f.recordedLines(files.first());
    return c;
}

// Runs one kr508ctl command line in a sandbox of its own. Non-empty codes are stored there as
// codes.txt first, so that args can name the file. A non-zero exit prints the error text, which
// tells a failed run from a wrong frame when the comparison then fails on an empty Capture.
Capture ctlDoes(const QStringList &args, const QByteArray &codes = QByteArray())
{
    CtlSandbox box;
    if (!codes.isEmpty())
        box.write(QStringLiteral("codes.txt"), codes);
    Capture c;
    const Result r = box.run(args);
    if (r.status != 0) {
        qWarning("kr508ctl: %s", qPrintable(r.err));
        return c;
    }
    c.wire = uartWritten(0);
    c.lines = box.recordedLines();
    return c;
}

// What one pass over the SPI side left: the vendor calls from its start, the SPI faults, the
// SPI list's texts and the SPI record last set up on bridge 0.
struct SpiCapture
{
    QStringList calls; // "name index"
    QStringList faults;
    QStringList listed;
    QByteArray record;
};

QByteArray spiRecord(int index)
{
    unsigned char record[20] = {};
    if (!ch347sim_spi_config(index, record))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(record), 20);
}

QStringList callsFrom(std::size_t from)
{
    const std::vector<standin::Call> calls = standin::callLog();
    QStringList lines;
    for (std::size_t i = from; i < calls.size(); ++i)
        lines << QStringLiteral("%1 %2")
                     .arg(QString::fromStdString(calls[i].name))
                     .arg(calls[i].index);
    return lines;
}

QStringList faultTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &fault : spy)
        texts << fault.at(0).value<kr508::Fault>().text;
    return texts;
}

// Builds 256 decimal codes, one per line, wrapped into 0..1023 by the modulus. With first 3 and
// step 7, entry 145 is 1018 and entry 146, 1025, wraps to 1. The final newline makes split('\n')
// return 257 parts, the last one empty, so the tests read just the first 256.
QByteArray codesFile(int first, int step)
{
    QByteArray text;
    for (int i = 0; i < 256; ++i)
        text += QByteArray::number((first + i * step) % 1024) + '\n';
    return text;
}

} // namespace

class TestKr508ctlWindow : public QObject
{
    Q_OBJECT

private slots:
    void sendAsTheWindow_data();
    void sendAsTheWindow();
    void regsAsTheWindow_data();
    void regsAsTheWindow();
    void scriptAsTheWindow();
    void scenarioAsTheWindow_data();
    void scenarioAsTheWindow();
    void spiAsTheWindow_data();
    void spiAsTheWindow();
    void oneOwnerWithTheWindow();
};

void TestKr508ctlWindow::sendAsTheWindow_data()
{
    QTest::addColumn<QStringList>("args");
    // These are zero-based positions, while kr508ctl counts --command and --subgroup from 1 and
    // --group from 0: in the B group row, the arguments 2, 1 and 2 become the positions 1, 1 and
    // 1.
    QTest::addColumn<int>("command"); // the window's list positions
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("subGroup");
    QTest::addColumn<int>("value"); // typed into a cell, -1 for none

    QTest::newRow("defaults") << QStringList { "send" } << 0 << 0 << 0 << -1;
    QTest::newRow("same value 500 to all, by item texts") << QStringList { "send", "--value", "500",
        "--command", "同值配置", "--group", "所有DAC", "--subgroup", "所有DAC" }
                                                          << 1 << 0 << 0 << 500;
    QTest::newRow("B group by numbers") << QStringList { "send", "--value", "1023", "--command",
        "2", "--group", "1", "--subgroup", "2" }
                                        << 1 << 1 << 1 << 1023;
    QTest::newRow("OPA分组4 by words") << QStringList { "send", "--value", "7", "--command", "same",
        "--group", "opa", "--subgroup", "OPA分组4" }
                                       << 1 << 2 << 4 << 7;
    QTest::newRow("different values to 编号20") << QStringList { "send", "--command", "different",
        "--group", "单个DAC", "--subgroup", "20" }
                                                << 2 << 3 << 19 << -1;
    // 0xAA is 170 in decimal, so the row also covers both spellings of one selector, which the
    // window has at position 0 of either list.
    QTest::newRow("all DACs by selector 0xAA")
        << QStringList { "send", "--group", "0xAA", "--subgroup", "170" } << 0 << 0 << 0 << -1;
}

void TestKr508ctlWindow::sendAsTheWindow()
{
    QFETCH(QStringList, args);
    QFETCH(int, command);
    QFETCH(int, group);
    QFETCH(int, subGroup);
    QFETCH(int, value);

    const Capture window = windowDoes([=](WindowFixture &f) {
        // The command is chosen before the cell is edited, because the edit spreads over the table
        // only in same-value mode.
        f.combo("comboBox_icdCmd")->setCurrentIndex(command);
        // A same-value edit fills the whole table, as --value does.
        if (value >= 0)
            f.cell(0, 0)->setText(QString::number(value));
        f.sendVoltage(command, group, subGroup);
    });
    const Capture ctl = ctlDoes(args);
    // Without this check two empty captures would compare equal and the test would pass with
    // nothing sent.
    QCOMPARE(window.wire.size(), 340);
    QCOMPARE(ctl.wire.toHex(' '), window.wire.toHex(' '));
    QCOMPARE(ctl.lines, window.lines);
}

void TestKr508ctlWindow::regsAsTheWindow_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("dac");
    QTest::addColumn<int>("channel");
    // One character per check box, in the order given here: "10010" ticks EN_TADC and TEST_EN and
    // clears the other three.
    QTest::addColumn<QString>("ticked"); // EN_TADC FBK_EN TEMPTEST TEST_EN TRIG_TADC
    QTest::addColumn<int>("icon18");
    QTest::addColumn<int>("nClkDiv18");

    QTest::newRow("panel defaults") << QStringList { "regs" } << 1 << 1 << "10010" << 8 << 0;
    // The two bit fields are given in binary on the command line and as list positions for the
    // window: 1111 is 15 and 11 is 3.
    QTest::newRow("channel 256 on 编号3, every field") << QStringList { "regs", "--dac", "3",
        "--channel", "256", "--en-tadc", "off", "--fbk-en", "on", "--temptest-en", "1",
        "--test-tadc", "0", "--trig-tadc", "yes", "--icon18", "1111", "--n-clkdiv18", "11" }
                                                       << 3 << 256 << "01101" << 15 << 3;
    QTest::newRow("channel 255 on 编号20")
        << QStringList { "regs", "--dac", "编号20", "--channel", "255" } << 20 << 255 << "10010"
        << 8 << 0;
}

void TestKr508ctlWindow::regsAsTheWindow()
{
    QFETCH(QStringList, args);
    QFETCH(int, dac);
    QFETCH(int, channel);
    QFETCH(QString, ticked);
    QFETCH(int, icon18);
    QFETCH(int, nClkDiv18);

    const Capture window = windowDoes([=](WindowFixture &f) {
        // DAC and channel count from 1 in the data and on the command line but from 0 in the
        // lists, so channel 256 is position 255.
        f.combo("comboBox_icdDacId")->setCurrentIndex(dac - 1);
        f.combo("comboBox_icdDacCh")->setCurrentIndex(channel - 1);
        // The order must match the characters of ticked, since both are indexed by the same i.
        const char *boxes[] = { "checkBox_icdEN_TADC", "checkBox_icdFBK_EN", "checkBox_icdTEMPTEST",
            "checkBox_icdTEST_EN", "checkBox_icdTRIG_TADC" };
        for (int i = 0; i < 5; ++i)
            f.child<QCheckBox>(boxes[i])->setChecked(ticked.at(i) == QLatin1Char('1'));
        f.combo("comboBox_icdRefCurr")->setCurrentIndex(icon18);
        f.combo("comboBox_icdADCClkPrs")->setCurrentIndex(nClkDiv18);
        f.click("pushButton_icdRegConfig");
    });
    const Capture ctl = ctlDoes(args);
    QCOMPARE(window.wire.size(), 340);
    QCOMPARE(ctl.wire.toHex(' '), window.wire.toHex(' '));
    QCOMPARE(ctl.lines, window.lines);
}

// A script of several steps against the same steps by hand in the window.
void TestKr508ctlWindow::scriptAsTheWindow()
{
    const QByteArray codes = codesFile(3, 7);
    const Capture window = windowDoes([&](WindowFixture &f) {
        const QList<QByteArray> values = codes.split('\n');
        // The table is filled row by row, 16 cells to a row: code 37 goes to row 2, column 5.
        for (int i = 0; i < 256; ++i)
            f.cell(i / 16, i % 16)->setText(QString::fromLatin1(values.at(i)));
        f.sendVoltage(2, 3, 4);
        // Replaces the last code, 764, between two sends, so the second frame shows whether an
        // edit after a send is picked up. The script's "set 16 16 1000" counts rows and columns
        // from 1.
        f.cell(15, 15)->setText(QStringLiteral("1000"));
        f.sendVoltage(2, 1, 0);
        f.combo("comboBox_icdDacId")->setCurrentIndex(4);
        f.combo("comboBox_icdDacCh")->setCurrentIndex(99);
        f.click("pushButton_icdRegConfig");
        f.sendVoltage(0, 0, 0);
    });
    CtlSandbox box;
    box.write(QStringLiteral("codes.txt"), codes);
    // Each script line has its counterpart above, in the same order. The last send names no
    // options and must match positions 0, 0, 0, so the choices of earlier sends may not carry
    // over.
    box.write(QStringLiteral("script.txt"),
        "codes codes.txt\n"
        "send --command 3 --group 3 --subgroup 5\n"
        "set 16 16 1000\n"
        "send --command 异值配置 --group ab   # A分组所有DAC\n"
        "regs --dac 5 --channel 100\n"
        "send\n");
    const Result r = box.run({ "run", "script.txt" });
    QCOMPARE(r.status, 0);
    const QByteArray wire = uartWritten(0);
    // Three voltage sends and one register send, at 340 bytes each.
    QCOMPARE(wire.size(), 4 * 340);
    QCOMPARE(wire.toHex(' '), window.wire.toHex(' '));
    QCOMPARE(box.recordedLines(), window.lines);
}

// One scenario, open, send, configure, read, close, through the window's buttons and through a
// kr508ctl script: the same wire bytes, the same recording lines (the reply among them) and the
// same faults, as the session reports them to either front end.
void TestKr508ctlWindow::scenarioAsTheWindow_data()
{
    QTest::addColumn<QString>("failing"); // a vendor call made to fail once, or none
    QTest::addColumn<QStringList>("faults");

    QTest::newRow("all good") << QString() << QStringList();
    // One failed write loses the voltage frame only; the register frame and the read request still
    // go out.
    QTest::newRow("the voltage frame not written")
        << "CH347Uart_Write"
        << QStringList { "the frame was not written (frame:1,Uart_Write 0Bytes failure.)" };
    QTest::newRow("the reply not read")
        << "CH347Uart_Read" << QStringList { "read reg para failed! (CH347Uart_Read 0B failure.)" };
}

void TestKr508ctlWindow::scenarioAsTheWindow()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, faults);

    const QByteArray codes = codesFile(11, 5);
    QByteArray windowWire;
    QStringList windowLines;
    QStringList windowFaults;
    {
        WindowFixture f;
        // The spy is attached before the UART is opened, so a fault raised while opening would
        // also be listed and break the comparison.
        QSignalSpy spy(f.window().mw_boardSession(), &kr508::Session::faultOccurred);
        QVERIFY(f.openUart());
        // Armed after the open, which leaves the voltage frame as the first write that can fail.
        if (!failing.isEmpty())
            ch347sim_fail(failing.toLatin1().constData(), 1);
        const QList<QByteArray> values = codes.split('\n');
        for (int i = 0; i < 256; ++i)
            f.cell(i / 16, i % 16)->setText(QString::fromLatin1(values.at(i)));
        f.sendVoltage(2, 3, 4);
        f.combo("comboBox_icdDacId")->setCurrentIndex(4);
        f.combo("comboBox_icdDacCh")->setCurrentIndex(99);
        f.click("pushButton_icdRegConfig");
        f.click("pushButton_icdRegRead");
        f.click("pushButton_uartCloseDev");
        f.takeBoxes();
        for (const QList<QVariant> &fault : spy)
            windowFaults << fault.at(0).value<kr508::Fault>().text;
        // Copied out before the block ends, because the window must be gone before the sandbox
        // below starts its own run.
        windowWire = WindowFixture::uartWritten(0);
        windowLines = f.recordedLines(f.recordingFiles().value(0));
    }

    CtlSandbox box;
    box.write(QStringLiteral("codes.txt"), codes);
    box.write(QStringLiteral("script.txt"),
        "codes codes.txt\n"
        "send --command 3 --group 3 --subgroup 5\n"
        "regs --dac 5 --channel 100\n"
        "read 5\n");
    // The single failure armed earlier was used up by the window, so it is armed again for
    // kr508ctl.
    if (!failing.isEmpty())
        ch347sim_fail(failing.toLatin1().constData(), 1);
    // With --keep-going the script carries on after a failed step, as a user of the window can;
    // without it a failed send would leave out the later frames. The exit status still reports the
    // fault.
    const Result r = box.run({ "run", "--keep-going", "--json", "script.txt" });
    QCOMPARE(r.status, faults.isEmpty() ? 0 : 1);
    QStringList ctlFaults;
    for (const QString &line : r.outLines()) {
        // A line that is not a JSON object parses to an empty one and is passed over.
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.contains(QLatin1String("error")))
            ctlFaults << o.value(QLatin1String("error")).toString();
    }

    QCOMPARE(windowFaults, faults);
    QCOMPARE(ctlFaults, faults);
    QCOMPARE(uartWritten(0).toHex(' '), windowWire.toHex(' '));
    // Send, configure and read make three frames, 1020 bytes; a failed write leaves two, 680
    // bytes. A failed read does not reduce the count, as its request was already written.
    QCOMPARE(windowWire.size(), (faults.size() == 1 && failing.endsWith("Write") ? 2 : 3) * 340);
    QCOMPARE(box.recordedLines(), windowLines);
    // The reply is recorded as received, unless the read failed.
    QCOMPARE(windowLines.filter(QStringLiteral(" rx data: ")).size(),
        failing.endsWith(QLatin1String("Read")) ? 0 : 1);
}

// The SPI side, list, open, init (set-up) and close, through the window's buttons and through the
// session as kr508ctl drives it (its list through kr508ctl list itself): the same vendor calls on
// the stand-in, the same faults, the same list and set-up on the bridge. A front end sets up and
// closes only what it opened, as the window's buttons allow.
void TestKr508ctlWindow::spiAsTheWindow_data()
{
    QTest::addColumn<bool>("bridge"); // the default world's bridge at 0, or none
    QTest::addColumn<QString>("failing"); // a vendor call made to fail once, or none
    QTest::addColumn<int>("failingFrom"); // before the step: 0 list, 1 open, 2 set-up
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("boxes"); // the window's failure boxes

    QTest::newRow("all good") << true << QString() << 0 << QStringList() << QStringList();
    QTest::newRow("no device") << false << QString() << 0
                               << QStringList { "not find spi device!",
                                      "cannot open the SPI bridge (device index error!)" }
                               << QStringList { "not find spi device!",
                                      "please open a SPI device first!" };
    QTest::newRow("open fails")
        << true << "CH347OpenDevice" << 1
        << QStringList { "cannot open the SPI bridge (Open the device...Failed)" }
        << QStringList { "please open a SPI device first!" };
    QTest::newRow("set-up fails")
        << true << "CH347SPI_Init" << 2
        << QStringList { "init spi failed! (SPI_Init failure,Mode:1,Clock:2,BitOrder:1)" }
        << QStringList { "init spi failed!" };
}

void TestKr508ctlWindow::spiAsTheWindow()
{
    QFETCH(bool, bridge);
    QFETCH(QString, failing);
    QFETCH(int, failingFrom);
    QFETCH(QStringList, faults);
    QFETCH(QStringList, boxes);
    const auto arm = [&](int step) {
        if (!failing.isEmpty() && step == failingFrom)
            ch347sim_fail(failing.toLatin1().constData(), 1);
    };

    SpiCapture window;
    {
        WindowFixture f;
        if (!bridge)
            ch347sim_reset();
        QSignalSpy spy(&f.window().mw_boardSession()->spi(), &kr508::BoardSpi::faultOccurred);
        // Mode 1, the third clock, the second bit order.
        f.combo("comboBox_spiMode")->setCurrentIndex(1);
        f.combo("comboBox_spiFreq")->setCurrentIndex(2);
        f.combo("comboBox_spiDataOrder")->setCurrentIndex(1);
        const std::size_t from = standin::callLog().size();
        arm(0);
        f.click("pushButton_spiRefreshDev");
        window.listed = f.items("comboBox_spiDevList");
        arm(1);
        f.click("pushButton_spiOpenDev");
        arm(2);
        f.click("pushButton_spiInit");
        f.click("pushButton_spiCloseDev"); // disabled unless the open went through
        QCOMPARE(f.spiPattern(), WindowFixture::kSpiClosed);
        f.expectErrorBoxes(boxes);
        window.calls = callsFrom(from);
        window.faults = faultTexts(spy);
        window.record = spiRecord(0);
    }

    CtlSandbox box;
    if (!bridge)
        ch347sim_reset();
    const Result list = box.run({ "list", "--json" });
    QCOMPARE(list.status, bridge ? 0 : 1);
    SpiCapture ctl;
    for (const QString &line : list.outLines()) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value(QLatin1String("interface")) == QLatin1String("spi"))
            ctl.listed << o.value(QLatin1String("text")).toString();
    }
    {
        kr508::Session session;
        kr508::BoardSpi &spi = session.spi();
        QSignalSpy spy(&spi, &kr508::BoardSpi::faultOccurred);
        const std::size_t from = standin::callLog().size();
        arm(0);
        spi.list();
        arm(1);
        if (spi.open(0)) {
            arm(2);
            spi.setUp({ 1, 2, 1 });
            spi.close();
        }
        ctl.calls = callsFrom(from);
        ctl.faults = faultTexts(spy);
        ctl.record = spiRecord(0);
    }

    QCOMPARE(window.faults, faults);
    QCOMPARE(ctl.faults, faults);
    QCOMPARE(ctl.listed, window.listed);
    QCOMPARE(
        window.listed, bridge ? QStringList { "0# Simulated UART/SPI bridge" } : QStringList());
    QCOMPARE(ctl.calls, window.calls);
    // The set-up reached the bridge whenever the open went through.
    QCOMPARE(
        window.calls.count(QStringLiteral("CH347SPI_Init 0")), bridge && failingFrom != 1 ? 1 : 0);
    QCOMPARE(ctl.record.toHex(' '), window.record.toHex(' '));
    // Nothing is stored unless the set-up went through.
    QCOMPARE(window.record.left(6).toHex(),
        QByteArray(bridge && failing.isEmpty() ? "0102010000ff" : ""));
}

// The window holds the board: kr508ctl is refused, names it and sends nothing; once the window
// closes the board, kr508ctl carries on from what the window left.
void TestKr508ctlWindow::oneOwnerWithTheWindow()
{
    CtlSandbox box; // first: the window's session takes its state folder
    kr508::BoardLock::setProgram(QString());
    WindowFixture f;
    QVERIFY(f.openUart());
    f.cell(0, 0)->setText(QStringLiteral("300"));
    f.sendVoltage(1, 0, 0); // same value, all DACs
    const QByteArray before = uartWritten(0);
    QCOMPARE(before.size(), 340);

    const Result refused = box.run({ "send", "--command", "same", "--value", "9" });
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("KR508: sim://ch347/0 is in use by %1 (pid %2)")
                                      .arg(QCoreApplication::applicationName())
                                      .arg(QCoreApplication::applicationPid())),
        qPrintable(refused.err));
    QCOMPARE(uartWritten(0), before);

    f.click("pushButton_uartCloseDev");
    const Result after = box.run({ "send", "--command", "same", "--value", "310" });
    QCOMPARE(after.status, 0);
    QVERIFY2(!after.err.contains(QLatin1String("no record")), qPrintable(after.err));
}

QTEST_MAIN(TestKr508ctlWindow)
#include "tst_kr508ctl_window.moc"
