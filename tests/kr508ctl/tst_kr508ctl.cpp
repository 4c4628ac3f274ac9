// kr508ctl end to end on the stand-in, in-process: exit codes, every subcommand, scripts,
// sweeps stopped by SIGINT, decoding what the service wrote, the SPI side.
#include "ctltestsupport.h"
#include "journalformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <csignal>

using namespace ctltest;

namespace {

// One output line is parsed on its own, since --json prints one object per line. A line that is
// not JSON, or not an object, gives an empty object, whose fields then read as 0, false or an
// empty string. A comparison with a non-zero or non-empty value therefore also proves that the
// line parsed.
QJsonObject jsonOf(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

QByteArray rampCodes()
{
    QByteArray text;
    for (int i = 0; i < 256; ++i)
        text += QByteArray::number(i * 4) + '\n';
    return text;
}

} // namespace

// Qt Test runs the private slots one by one, and each builds its own CtlSandbox instead of sharing
// one through init(). The sandbox changes things the whole process shares (current directory,
// environment, clock, sleeper) and puts them back in its destructor, so two must not overlap out
// of order.
class TestKr508ctl : public QObject
{
    Q_OBJECT

private slots:
    // A slot whose name ends in _data fills the table for the slot of the same name without the
    // ending, which then runs once per row. The two names must stay in step, and so must the
    // column names and types with the QFETCH lines.
    void exitCodes_data();
    void exitCodes();
    void helpOfEverySubcommand_data();
    void helpOfEverySubcommand();
    void helpListsTheOptionsInOrder_data();
    void helpListsTheOptionsInOrder();
    void listShowsPositionsAndIndexes();
    void sendPutsTheCodesOnTheBoard();
    void sendSaysItInEnglish_data();
    void sendSaysItInEnglish();
    void everyOutputInEnglish_data();
    void everyOutputInEnglish();
    void regsReadPrintsTheBoardsFields();
    void regsReadOfAnInjectedReply();
    void scriptFailingAtItsThirdLine_data();
    void scriptFailingAtItsThirdLine();
    void scriptFromStdinWithJson();
    void longScriptSendsWhatItsLinesDo();
    void sweep_data();
    void sweep();
    void sweepStoppedBySigint();
    void sweepShowsProgressOnATerminal();
    void decodeRoundTrip();
    void decodeReportsMalformedLinesAndGoesOn();
    void decodeShowsControlCharactersEscaped_data();
    void decodeShowsControlCharactersEscaped();
    void spiSend();
    void codesFileFaultsRefusedByEveryReader_data();
    void codesFileFaultsRefusedByEveryReader();
    void laterNamedFileDoesNotChangeTheReportedName_data();
    void laterNamedFileDoesNotChangeTheReportedName();
    void failedWriteIsKnownFromTheSessionNotTheLog();
};

// The rows fix the meaning of the exit codes. 2 is a command line or its input refused before the
// UART is opened, 1 is a well-formed request that failed while it was carried out, and 0 is
// success. A row with status 2 is also held by exitCodes() to having sent, opened and recorded
// nothing.
void TestKr508ctl::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fault"); // a vendor call made to fail once, or "detach"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");

    // Keeps a row on a line or two and turns the plain literals into the column types. The types
    // streamed into newRow() must match the addColumn() calls in number and order, or Qt Test
    // stops the run.
    const auto row
        = [](const char *name, QStringList args, const char *fault, int status, const char *err) {
              QTest::newRow(name) << args << QString::fromLatin1(fault) << status
                                  << QString::fromUtf8(err);
          };
    row("no command", {}, "", 2, "a command is needed");
    row("unknown command", { "blink" }, "", 2, "unknown command 'blink'");
    // The word goes in with a real ESC byte and must come back as the four visible characters
    // \x1b, so that the message cannot clear the screen of the terminal it is printed on.
    row("unknown command holding an escape sequence", { "bl\x1b[2Jink" }, "", 2,
        "unknown command 'bl\\x1b[2Jink'");
    row("unknown option", { "send", "--bogus" }, "", 2, "Unknown option 'bogus'");
    row("value 1024", { "send", "--value", "1024", "--command", "same" }, "", 2,
        "--value: 1024 is outside 0-1023");
    row("value -1", { "send", "--value", "-1", "--command", "same" }, "", 2,
        "--value: -1 is outside 0-1023");
    // The last of two would silently win.
    row("value given twice", { "send", "--value", "1", "--value", "2" }, "", 2,
        "kr508ctl send: --value is given 2 times; it takes one value");
    row("codes file given twice", { "send", "--codes", "a.txt", "--codes=b.txt" }, "", 2,
        "kr508ctl send: --codes is given 2 times; it takes one value");
    row("DAC given three times", { "regs", "--dac", "1", "--dac", "2", "--dac", "3" }, "", 2,
        "kr508ctl regs: --dac is given 3 times; it takes one value");
    row("sweep step given twice",
        { "sweep", "--from", "0", "--to", "9", "--step", "1", "--step", "2" }, "", 2,
        "kr508ctl sweep: --step is given 2 times; it takes one value");
    row("value and codes", { "send", "--value", "1", "--codes", "c.txt", "--command", "same" }, "",
        2, "exclude each other");
    row("unreadable codes file", { "send", "--codes", "missing.txt", "--command", "3" }, "", 2,
        "missing.txt:0: ");
    row("codes file with 1024", { "send", "--codes", "bad.txt", "--command", "3" }, "", 2,
        "bad.txt:3: 1024 is outside 0-1023");
    // Codes without a command would go out as 参数归零, every output to 0.
    row("value without a command", { "send", "--value", "512" }, "", 2, "--value needs --command");
    row("codes without a command", { "send", "--codes", "c.txt" }, "", 2,
        "--codes needs --command");
    // This relies on the sandbox clearing KR508_CHANNELS. With a channel map taken from the
    // developer's environment, channel 1 could have a volts_per_code and the row would no longer
    // be refused for this reason.
    row("volts without a map", { "send", "--volts", "1.2", "--command", "same" }, "", 2,
        "--volts: channel 1: no volts_per_code in the channel map");
    row("command 4", { "send", "--command", "4" }, "", 2, "--command: '4'");
    row("group 9", { "send", "--group", "9" }, "", 2, "--group: '9'");
    // 3 would be a number in range elsewhere, but the A/B groups have only subgroups 1 and 2, so
    // the subgroup has to be checked against the group given with it.
    row("subgroup 3 of A/B", { "send", "--group", "ab", "--subgroup", "3" }, "", 2,
        "--subgroup: '3' is not a subgroup of A/B groups (1-2");
    row("parity 5", { "send", "--parity", "5" }, "", 2, "--parity: '5'");
    row("stop bits 3", { "send", "--stop-bits", "3" }, "", 2, "--stop-bits: '3'");
    row("byte time-out 256", { "send", "--byte-timeout", "256" }, "", 2,
        "--byte-timeout: 256 is outside 0-255");
    row("channel 257", { "regs", "--channel", "257" }, "", 2, "--channel: 257 is outside 1-256");
    row("DAC 21", { "regs", "--dac", "21" }, "", 2, "--dac: 21 is outside 1-20");
    row("icon18 of three digits", { "regs", "--icon18", "101" }, "", 2,
        "--icon18: '101' is not 4 binary digits");
    row("switch word", { "regs", "--fbk-en", "maybe" }, "", 2, "--fbk-en: 'maybe'");
    row("sweep without --to", { "sweep", "--from", "0" }, "", 2, "--from and --to are needed");
    row("sweep step 0", { "sweep", "--from", "0", "--to", "9", "--step", "0" }, "", 2,
        "--step: 0 is outside 1-1023");
    row("decode without a file", { "decode" }, "", 2, "no file named");
    row("spi send without codes", { "spi", "send" }, "", 2, "--value or --codes is needed");
    row("spi send command zero", { "spi", "send", "--value", "1", "--command", "1" }, "", 2,
        "same (2) or different (3)");
    row("spi unknown", { "spi", "blink" }, "", 2, "expected list or send");
    row("spi send bridge 16", { "spi", "send", "--value", "1", "--bridge", "16" }, "", 2,
        "--bridge: 16 is outside 0-15");
    row("send with a word left over", { "send", "extra" }, "", 2, "unexpected argument 'extra'");
    // Two things are wrong here, the missing ends and parity 9. The expected text fixes the order
    // of the checks: the ends are asked for before the line parameters are looked at.
    row("sweep needs both ends before the line is read", { "sweep", "--parity", "9" }, "", 2,
        "--from and --to are needed");
    row("sweep dwell below 0", { "sweep", "--from", "0", "--to", "9", "--dwell", "-1" }, "", 2,
        "--dwell: -1 is outside 0-86400000");
    row("sweep repeat 0", { "sweep", "--from", "0", "--to", "9", "--repeat", "0" }, "", 2,
        "--repeat: 0 is outside 1-1000000");
    row("sweep to 1024", { "sweep", "--from", "0", "--to", "1024" }, "", 2,
        "--to: 1024 is outside 0-1023");
    row("run of two scripts", { "run", "a.txt", "b.txt" }, "", 2, "one script file is needed");
    row("serve on no address", { "serve", "--listen", "bogus" }, "", 2,
        "--listen: 'bogus' is not ADDRESS:PORT");
    row("serve JSON beyond loopback without --allow", { "serve", "--json-listen", "10.1.2.3:5026" },
        "", 2, "listening on 10.1.2.3 needs --allow with the peers to serve");
    row("serve allowing no network", { "serve", "--allow", "300.1.1.1" }, "", 2,
        "--allow: '300.1.1.1' is not an address or ADDRESS/BITS");
    row("serve idle time-out 0", { "serve", "--idle-timeout", "0" }, "", 2,
        "--idle-timeout: 0 is outside 1-604800");
    row("serve with a word left over", { "serve", "extra" }, "", 2, "unexpected argument 'extra'");
    row("preset apply without a name", { "preset", "apply" }, "", 2, "one NAME is needed");
    // Compare bridge 16 above: 3 is within 0-15, so the command line is good and the status is 1.
    // Only looking for the bridge can show that it is absent.
    row("spi send at a bridge not there", { "spi", "send", "--value", "1", "--bridge", "3" }, "", 1,
        "no SPI bridge at CH347 index 3");

    // From here on the arguments are good and the device, a vendor call or a file fails. The word
    // detach makes exitCodes() take away bridge 0; another name is a vendor call that is made to
    // fail once.
    row("no bridge attached", { "send" }, "detach", 1, "not find uart device!");
    // For send, --bridge is a position in the list and counts from 0, so with one bridge listed,
    // position 1 is already past the end. For spi send the same option is the CH347 index.
    row("bridge position 1 of 1", { "send", "--bridge", "1" }, "", 1,
        "no UART bridge at position 1; 1 listed");
    row("line parameters refused", { "send" }, "CH347Uart_Init", 1,
        "set uart para failed! (Uart_Set failure,Baudrate:115200");
    row("frame not written", { "send" }, "CH347Uart_Write", 1,
        "the frame was not written (frame:1,Uart_Write");
    row("register read fails", { "regs", "--read", "1" }, "CH347Uart_Read", 1,
        "read reg para failed! (CH347Uart_Read");
    // The file is named but cannot be read, hence 1; decode with no file named at all is a usage
    // error and gives 2.
    row("decode of a missing file", { "decode", "gone.txt" }, "", 1, "gone.txt: ");
    row("script missing", { "run", "gone.txt" }, "", 1, "gone.txt: ");
    // A script with nothing to do succeeds. exitCodes() finds this row by the file name empty.txt
    // and also checks that the UART was not opened for it.
    row("script of comments only", { "run", "empty.txt" }, "", 0, "");
    row("list with no bridge", { "list" }, "detach", 1, "no CH347 bridge found");
    row("spi send with no bridge", { "spi", "send", "--value", "1" }, "detach", 1,
        "no SPI bridge found");

    row("send", { "send" }, "", 0, "");
    row("version", { "--version" }, "", 0, "");
    row("help", { "--help" }, "", 0, "");
}

// Runs one command line in-process and checks three things in turn: the exit status, the text on
// standard error and what the command left behind on the simulated bridge and in the folder.
void TestKr508ctl::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, stderrHas);

    // The sandbox must come before the detach or the injected failure below, because its
    // constructor calls ch347sim_default(). The fault is then put on top of that starting state.
    CtlSandbox box;
    box.write(QStringLiteral("bad.txt"), "0\n" + QByteArray("0\n1024\n").append(rampCodes()));
    box.write(QStringLiteral("empty.txt"), "# nothing yet\n\n");
    if (fault == QLatin1String("detach"))
        ch347sim_detach(0);
    else if (!fault.isEmpty())
        QVERIFY(ch347sim_fail(fault.toLatin1().constData(), 1));

    const Result r = box.run(args);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
    // The script of comments ends with status 0 but is held to the same rule as the refusals,
    // since it has no step that needs the UART.
    if (status == 2 || args.contains(QStringLiteral("empty.txt"))) {
        // A bad argument sends nothing and opens nothing.
        QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
        QCOMPARE(ch347sim_calls("CH347Uart_Open", -1), 0);
        QVERIFY(box.recordingFiles().isEmpty());
    }
    // Whatever happened, the UART is not left open.
    QCOMPARE(ch347sim_uart_is_open(0), 0);
}

// The expected usage line is built from the subcommand's name. The space after the name is part of
// the comparison, so a help text for a longer name with the same beginning would not pass.
void TestKr508ctl::helpOfEverySubcommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage");
    for (const char *name : { "list", "send", "regs", "sweep", "monitor", "characterize", "run",
             "decode", "state", "serve" }) {
        QTest::newRow(name) << QStringList { QString::fromLatin1(name), QStringLiteral("--help") }
                            << QStringLiteral("Usage: kr508ctl %1 ").arg(QLatin1String(name));
    }
    QTest::newRow("spi send") << QStringList { "spi", "send", "--help" }
                              << "Usage: kr508ctl spi send [options]";
    QTest::newRow("spi list") << QStringList { "spi", "list", "--help" }
                              << "Usage: kr508ctl spi list [options]";
    // The preset actions are two words deep, so the name goes into both the arguments and the
    // usage line. qPrintable() gives a temporary, which is enough because newRow() copies the tag.
    for (const char *name : { "save", "list", "show", "diff", "apply", "rm" }) {
        QTest::newRow(qPrintable(QStringLiteral("preset %1").arg(QLatin1String(name))))
            << QStringList { QStringLiteral("preset"), QString::fromLatin1(name),
                   QStringLiteral("--help") }
            << QStringLiteral("Usage: kr508ctl preset %1 ").arg(QLatin1String(name));
    }
}

void TestKr508ctl::helpOfEverySubcommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, usage);
    CtlSandbox box;
    const Result r = box.run(args);
    QCOMPARE(r.status, 0);
    // startsWith() rather than contains(): the usage line must be the first thing on standard
    // output, with no notice in front of it.
    QVERIFY2(r.out.startsWith(usage), qPrintable(r.out));
    QVERIFY(r.out.contains(QLatin1String("--json")));
    // Asking for help must work with no board and no vendor library in use, so not one simulated
    // vendor call may have been made.
    QCOMPARE(ch347sim_calls(nullptr, -1), 0);
}

// The expected order is put together from groups that several subcommands share: the line
// parameters, the sources of codes, the selectors and the common options at the end. A new shared
// option goes into its group here once; an option of one subcommand goes into that row.
void TestKr508ctl::helpListsTheOptionsInOrder_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("options"); // as the help lists them, one after the other
    const QStringList line { "--bridge", "--port", "--baud", "--parity", "--stop-bits",
        "--data-bits", "--byte-timeout" };
    const QStringList codes { "--value", "--codes", "--volts", "--volts-file" };
    const QStringList selectors { "--command", "--group", "--subgroup" };
    const QStringList common { "--help", "--json", "--verbose" };
    QTest::newRow("send") << QStringList { "send", "--help" }
                          << line + codes + selectors + QStringList { "--channels" } + common;
    QTest::newRow("sweep") << QStringList { "sweep", "--help" }
                           << line + selectors
            + QStringList { "--channels", "--from", "--to", "--step", "--dwell", "--repeat" }
            + common;
    QTest::newRow("characterize") << QStringList { "characterize", "--help" }
                                  << line
            + QStringList { "--channels", "--dac", "--channel", "--from", "--to", "--step",
                  "--reads", "--settle", "--value" }
            + common;
    QTest::newRow("monitor") << QStringList { "monitor", "--help" }
                             << line
            + QStringList { "--dac", "--interval", "--count", "--duration", "--csv" } + common;
    QTest::newRow("run") << QStringList { "run", "--help" }
                         << line + QStringList { "--channels", "--keep-going" } + common;
    // decode opens no serial line, so its row leaves out the group of line parameters. Its --codes
    // is a switch without a value, unlike the --codes FILE of send.
    QTest::newRow("decode") << QStringList { "decode", "--help" }
                            << QStringList { "--codes", "--channels" } + common;
    QTest::newRow("serve") << QStringList { "serve", "--help" }
                           << line
            + QStringList { "--listen", "--json-listen", "--allow", "--channels", "--idle-timeout" }
            + common;
    QTest::newRow("spi send") << QStringList { "spi", "send",
        "--help" } << codes + selectors + QStringList { "--bridge", "--channels" } + common;
    QTest::newRow("preset apply") << QStringList { "preset", "apply", "--help" }
                                  << line + QStringList { "--channels", "--dry-run" } + common;
}

// Proves order and presence, not completeness: an option in the help that the row does not name is
// passed over. Each search starts where the last match ended, so an option that stands too early
// is not found and the test fails with the text it searched.
void TestKr508ctl::helpListsTheOptionsInOrder()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, options);
    CtlSandbox box;
    const Result r = box.run(args);
    QCOMPARE(r.status, 0);
    int at = 0;
    for (const QString &option : options) {
        // Each at the start of its line, a value's name or a space after it.
        const QRegularExpression entry(
            QStringLiteral("\\n  (-\\w, )?%1[ =]").arg(QRegularExpression::escape(option)));
        // The pattern wants a line break, two spaces, perhaps a short form such as -h and a comma,
        // then the name and a space or an equals sign. That last character keeps --volts from
        // matching the entry of --volts-file.
        const QRegularExpressionMatch m = entry.match(r.out, at);
        QVERIFY2(m.hasMatch(),
            qPrintable(option + QStringLiteral(" after offset ") + QString::number(at)
                + QLatin1Char('\n') + r.out));
        // The match ends just after the option's name, so the line break in front of the next
        // entry is still ahead and the next search can find it.
        at = int(m.capturedEnd());
    }
}

// Two bridges at indexes 2 and 5 stand at positions 0 and 1, so printing one number in place of
// the other cannot pass. With one bridge at index 0 the two would be equal.
void TestKr508ctl::listShowsPositionsAndIndexes()
{
    CtlSandbox box;
    ch347sim_reset();
    ch347sim_attach(2, 1, "bench bridge");
    ch347sim_attach(5, 1, "spare bridge");
    const Result text = box.run({ "list" });
    QCOMPARE(text.status, 0);
    QCOMPARE(text.out,
        QStringLiteral(
            "UART bridges:\n  0: CH347 index 2, 2# bench bridge\n"
            "  1: CH347 index 5, 5# spare bridge\nSPI bridges:\n"
            "  0: CH347 index 2, 2# bench bridge\n  1: CH347 index 5, 5# spare bridge\n"));
    const Result json = box.run({ "list", "--json" });
    QCOMPARE(json.outLines().size(), 4);
    const QJsonObject second = jsonOf(json.outLines().at(1));
    QCOMPARE(second.value("interface").toString(), QStringLiteral("uart"));
    QCOMPARE(second.value("position").toInt(), 1);
    QCOMPARE(second.value("index").toInt(), 5);
    QCOMPARE(second.value("text").toString(), QStringLiteral("5# spare bridge"));
}

// The group and subgroup bytes are printed as two hexadecimal digits. DAC 20 is therefore said as
// subgroup 14, because 0x14 is 20.
void TestKr508ctl::sendSaysItInEnglish_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("all") << QStringList { "--command", "same", "--group", "all" }
                         << "sent type 2 (same value), group AA all DACs, subgroup AA all DACs, "
                            "counter 1";
    QTest::newRow("group B")
        << QStringList { "--command", "same", "--group", "ab", "--subgroup", "B分组所有DAC" }
        << "sent type 2 (same value), group 01 A/B groups, subgroup 02 group B, "
           "counter 1";
    // OPA group 4 goes out as subgroup byte 05, so the byte and the number in the name differ and
    // a mix-up of the two would show in this row.
    QTest::newRow("OPA group 4") << QStringList { "--command", "same", "--group", "opa",
        "--subgroup", "OPA分组4" }
                                 << "sent type 2 (same value), group 02 OPA groups, subgroup 05 "
                                    "OPA group 4, counter 1";
    QTest::newRow("DAC 20") << QStringList { "--command", "same", "--group", "single", "--subgroup",
        "编号20" }
                            << "sent type 2 (same value), group 03 single DAC, subgroup 14 "
                               "DAC 20, counter 1";
}

// The command line is English: the group and subgroup given by the panel's Chinese item texts
// are said back in English, and nothing it prints is CJK.
void TestKr508ctl::sendSaysItInEnglish()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    CtlSandbox box;
    const Result r = box.run(QStringList { "send", "--value", "5" } + args);
    QCOMPARE(r.status, 0);
    // Only the part up to the recording's name is compared here; the name itself is the business
    // of laterNamedFileDoesNotChangeTheReportedName().
    QVERIFY2(r.out.startsWith(said + QLatin1String("; recording ")), qPrintable(r.out));
    // The first range takes in CJK punctuation, kana and the common ideographs, the second the
    // full-width forms. A full-width comma or bracket left over in an English sentence is
    // therefore caught as well as a Chinese word.
    const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    QVERIFY2(!r.out.contains(cjk), qPrintable(r.out));
    QVERIFY2(!r.err.contains(cjk), qPrintable(r.err));
}

// Rows that succeed and rows that are refused stand side by side, because the test looks at the
// text alone and not at the exit status. A new subcommand needs its name in the loop below for its
// help to be covered.
void TestKr508ctl::everyOutputInEnglish_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("help") << QStringList { "--help" };
    for (const char *name : { "list", "send", "regs", "sweep", "monitor", "characterize", "run",
             "decode", "state", "serve", "preset" })
        QTest::newRow(qPrintable(QStringLiteral("%1 --help").arg(QLatin1String(name))))
            << QStringList { QString::fromLatin1(name), QStringLiteral("--help") };
    QTest::newRow("spi send --help") << QStringList { "spi", "send", "--help" };
    QTest::newRow("spi list --help") << QStringList { "spi", "list", "--help" };
    QTest::newRow("list") << QStringList { "list" };
    QTest::newRow("send") << QStringList { "send" };
    QTest::newRow("send same") << QStringList { "send", "--value", "7", "--command", "same" };
    QTest::newRow("send one DAC") << QStringList { "send", "--value", "7", "--command", "same",
        "--group", "single", "--subgroup", "3" };
    QTest::newRow("regs") << QStringList { "regs", "--dac", "3", "--channel", "5" };
    QTest::newRow("regs --read") << QStringList { "regs", "--read", "3" };
    QTest::newRow("sweep") << QStringList { "sweep", "--from", "0", "--to", "8", "--step", "4",
        "--dwell", "0" };
    QTest::newRow("monitor") << QStringList { "monitor", "--dacs", "3", "--count", "2",
        "--interval", "10" };
    QTest::newRow("state") << QStringList { "state" };
    QTest::newRow("preset save") << QStringList { "preset", "save", "bench" };
    QTest::newRow("spi list") << QStringList { "spi", "list" };
    // Refusals and usage errors are said in English too.
    QTest::newRow("unknown command") << QStringList { "frobnicate" };
    QTest::newRow("code out of range")
        << QStringList { "send", "--value", "2000", "--command", "same" };
    QTest::newRow("unknown command word") << QStringList { "send", "--command", "nine" };
    QTest::newRow("unknown group")
        << QStringList { "send", "--value", "1", "--command", "same", "--group", "nine" };
    QTest::newRow("unknown subgroup") << QStringList { "send", "--value", "1", "--command", "same",
        "--group", "opa", "--subgroup", "nine" };
    QTest::newRow("unknown subgroup of all") << QStringList { "send", "--value", "1", "--command",
        "same", "--group", "all", "--subgroup", "2" };
    QTest::newRow("no file to decode") << QStringList { "decode", "missing.txt" };
}

// With the board on the stand-in and a recording file made first: help, normal outputs and
// errors of every subcommand hold no CJK text.
void TestKr508ctl::everyOutputInEnglish()
{
    QFETCH(QStringList, args);
    CtlSandbox box;
    // This first command gives the later ones something to talk about, such as a recording in the
    // folder. Its own status is checked, so that a broken send is not mistaken for a fault in the
    // row's command.
    QCOMPARE(box.run({ "send", "--value", "3", "--command", "different" }).status, 0);
    const Result r = box.run(args);
    const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    QVERIFY2(!r.out.contains(cjk), qPrintable(r.out));
    QVERIFY2(!r.err.contains(cjk), qPrintable(r.err));
    // Without this a command that printed nothing would pass the two checks above.
    QVERIFY2(!(r.out + r.err).trimmed().isEmpty(), "said nothing");
}

// Follows the codes from the file to the simulated board's outputs and then compares the frame's
// header, the JSON report and the line parameters. The second send checks that the options for the
// serial line replace the defaults.
void TestKr508ctl::sendPutsTheCodesOnTheBoard()
{
    CtlSandbox box;
    box.write(QStringLiteral("ramp.txt"), rampCodes());
    // The command is given by the panel's Chinese text and must come out as type 3, the same as
    // the word different.
    const Result r = box.run({ "send", "--codes", "ramp.txt", "--command", "异值配置", "--json" });
    QCOMPARE(r.status, 0);
    // Both ends and the middle of the table: channels 1, 2, 128 and 256 must hold 0, 4, 508 and
    // 1020. A shift by one channel would change each of them by 4.
    for (int channel : { 1, 2, 128, 256 })
        QCOMPARE(ch347sim_code(0, channel), (channel - 1) * 4);
    int type = 0, p0 = 0, p1 = 0, counter = 0;
    QVERIFY(ch347sim_last_frame(0, &type, &p0, &p1, &counter));
    QCOMPARE(type, 3);
    // No group was given, and 0xAA in both bytes is the selection of all DACs.
    QCOMPARE(p0, 0xAA);
    QCOMPARE(p1, 0xAA);
    QCOMPARE(counter, 1);
    const QJsonObject o = jsonOf(r.out.trimmed());
    QCOMPARE(o.value("type").toInt(), 3);
    QCOMPARE(o.value("counter").toInt(), 1);
    QCOMPARE(o.value("record_file").toString(),
        QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt"));
    // The line parameters are the window's defaults.
    unsigned long baud = 0;
    // The start values are ones that the checks below do not accept. A parity of 0 can then only
    // have come from the simulated bridge and not from a variable that was never filled in.
    int dataBits = 0, parity = -1, stopBits = -1, byteTimeout = -1;
    QVERIFY(ch347sim_uart_config(0, &baud, &dataBits, &parity, &stopBits, &byteTimeout));
    QCOMPARE(baud, 115200UL);
    QCOMPARE(dataBits, 8);
    QCOMPARE(parity, 0);
    QCOMPARE(stopBits, 0);
    QCOMPARE(byteTimeout, 0);

    // Words become the codes of the vendor's interface: even is 2, and 1.5 stop bits is 1, where
    // the defaults above gave 0 for both. Baud rate, data bits and byte time-out go through as the
    // numbers they are.
    QCOMPARE(box.run({ "send", "--baud", "9600", "--parity", "even", "--stop-bits", "1.5",
                         "--data-bits", "7", "--byte-timeout", "20" })
                 .status,
        0);
    QVERIFY(ch347sim_uart_config(0, &baud, &dataBits, &parity, &stopBits, &byteTimeout));
    QCOMPARE(baud, 9600UL);
    QCOMPARE(dataBits, 7);
    QCOMPARE(parity, 2);
    QCOMPARE(stopBits, 1);
    QCOMPARE(byteTimeout, 20);
}

// Writes a code, selects its channel in the register configuration and reads the registers back,
// first in one command and then with a read alone. The simulated board keeps its state between the
// commands of one sandbox, which the second read depends on.
void TestKr508ctl::regsReadPrintsTheBoardsFields()
{
    CtlSandbox box;
    // Puts 700 on every output, so that channel 200 has a value that ADC_OUT and D_FB can be
    // recognised by in the reply.
    QCOMPARE(box.run({ "send", "--value", "700", "--command", "same" }).status, 0);
    const Result r = box.run({ "regs", "--dac", "编号3", "--channel", "200", "--fbk-en", "1",
        "--test-tadc", "0", "--icon18", "0101", "--n-clkdiv18", "10", "--read", "3" });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    // One line for the configuration sent, one for the raw bytes of the reply and one for the
    // fields decoded from it.
    QCOMPARE(lines.size(), 3);
    // The first two bytes are the DAC and the channel: 03 is DAC 3 and C8 is 200. The counter is 1
    // again although a frame was sent before, because each command is a session of its own.
    QCOMPARE(lines.at(0),
        QStringLiteral("sent register configuration for DAC 3, channel 200: 03 C8 03 52, "
                       "counter 1"));
    QVERIFY(lines.at(1).startsWith(QLatin1String("DAC 3 REG7..REG1: ")));
    // The board answers with the configuration just written and channel 200's code.
    QCOMPARE(lines.at(2),
        QStringLiteral("CH_TEST: 200, EN_TADC: 1, FBK_EN: 1, TEMPTEST_EN: 0, TEST_TADC: 0, "
                       "TRIG_TADC: 0, N_CLKDIV18: 10, ICON18: 0101, VCON: 00, EOC: 1, "
                       "ADC_OUT: 700, D_FB: 700"));
    // The wait between request and read is the board's 10 ms, then the close's 300 ms.
    QCOMPARE(box.sleeps().mid(box.sleeps().size() - 2), (QVector<unsigned> { 10, 300 }));

    // --read alone writes no configuration.
    const int before = ch347sim_frames(0, 1);
    const Result json = box.run({ "regs", "--read", "3", "--json" });
    QCOMPARE(json.status, 0);
    // One frame more, which is the read request. A configuration written as well would make it two
    // and would also overwrite the fields checked below.
    QCOMPARE(ch347sim_frames(0, 1), before + 1);
    const QJsonObject fields = jsonOf(json.out.trimmed()).value("fields").toObject();
    // Channel 200 was selected by the command before this one, so finding it here shows that the
    // read left the board's configuration alone.
    QCOMPARE(fields.value("CH_TEST").toInt(), 200);
    // The text form prints ICON18 as the binary digits 0101; the JSON form gives the number, which
    // is 5.
    QCOMPARE(fields.value("ICON18").toInt(), 5);
    QCOMPARE(fields.value("ADC_OUT").toInt(), 700);
}

// Feeds a fixed reply through the same path as a real one, to check the decoding against known
// field values instead of against the simulated board's own encoder.
void TestKr508ctl::regsReadOfAnInjectedReply()
{
    CtlSandbox box;
    // The board's own reply is held back; the worked reply arrives during the wait after the
    // request, as a reply does.
    ch347sim_reply_delay(0, 60000);
    // The hook is called from each recorded sleep. Only the 10 ms wait lies between the request
    // and the read; bytes put in at the 300 ms wait of the closing would come too late.
    box.onSleep = [](unsigned ms) {
        // Being static, the bytes outlive the callback, whatever is done with the pointer
        // afterwards.
        static const unsigned char reply[] = { 0x12, 0x83, 0x45, 0x67, 0xA9, 0xE7, 0x00 };
        if (ms == 10)
            ch347sim_uart_inject(0, reply, 7);
    };
    const Result r = box.run({ "regs", "--read", "1" });
    QCOMPARE(r.status, 0);
    // The raw line shows the seven bytes in the order they arrived, as lower-case hexadecimal.
    QVERIFY(r.out.contains(QLatin1String("REG7..REG1: 12 83 45 67 a9 e7 00\n")));
    QCOMPARE(r.outLines().last(),
        QStringLiteral("CH_TEST: 359, EN_TADC: 1, FBK_EN: 1, TEMPTEST_EN: 1, TEST_TADC: 1, "
                       "TRIG_TADC: 0, N_CLKDIV18: 11, ICON18: 1001, VCON: 01, EOC: 1, "
                       "ADC_OUT: 837, D_FB: 18"));
}

void TestKr508ctl::scriptFailingAtItsThirdLine_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("framesOnWire");

    const QByteArray head = "# step 1\nsend --value 100 --command same\n";
    QTest::newRow("bad value: nothing is sent")
        << head + "set 1 1 1024\nsend\n"
        << QString() << false << 2 << "script.txt:3: VALUE: 1024 is outside 0-1023" << 0;
    // Rows and columns count from 1, as the table shows them.
    QTest::newRow("row 0: nothing is sent")
        << head + "set 0 1 5\nsend\n"
        << QString() << false << 2 << "script.txt:3: ROW: 0 is outside 1-16" << 0;
    QTest::newRow("column 17: nothing is sent")
        << head + "set 1 17 5\nsend\n"
        << QString() << false << 2 << "script.txt:3: COL: 17 is outside 1-16" << 0;
    QTest::newRow("a value without a command: nothing is sent")
        << head + "send --value 5\nsend\n"
        << QString() << false << 2 << "script.txt:3: --value needs --command" << 0;
    // The refusal lists the known words, so a word added to the script language changes this text
    // and that of the row with escape sequences.
    QTest::newRow("unknown word")
        << head + "blink 3\nsend\n"
        << QString() << false << 2
        << "script.txt:3: unknown word 'blink'; expected codes, set, send, regs, read, wait" << 0;
    QTest::newRow("failing read stops the run")
        << QByteArray("send --value 100 --command same\nwait 5ms\nread 3\nsend\n")
        << "CH347Uart_Read" << false << 1 << "script.txt:3: read reg para failed!" << 2;
    QTest::newRow("failing read, keep going")
        << QByteArray("send --value 100 --command same\nwait 5ms\nread 3\nsend\n")
        << "CH347Uart_Read" << true << 1 << "script.txt:3: read reg para failed!" << 3;
    // Seconds times 1000 would overflow and pass the check: a wait of 49.7 days.
    QTest::newRow("wait whose milliseconds overflow")
        << head + "wait 9223372041149743s\nsend\n"
        << QString() << false << 2 << "script.txt:3: '9223372041149743s' is longer than a day" << 0;
    // A day is 86400 s or 86,400,000 ms. This row and the next stand one unit above it, each in
    // its own unit, so the limit is checked after the unit has been applied.
    QTest::newRow("wait of a day and a second")
        << head + "wait 86401s\nsend\n"
        << QString() << false << 2 << "script.txt:3: '86401s' is longer than a day" << 0;
    QTest::newRow("wait of a day and a millisecond")
        << head + "wait 86400001ms\nsend\n"
        << QString() << false << 2 << "script.txt:3: '86400001ms' is longer than a day" << 0;
    // An unknown word quoted with its controls shown: the script cannot retitle the terminal.
    QTest::newRow("unknown word holding escape sequences")
        << head + "bl\x1b]0;owned\x07ink\x1b[1A\x1b[2K\nsend\n"
        << QString() << false << 2
        << "script.txt:3: unknown word 'bl\\x1b]0;owned\\x07ink\\x1b[1A\\x1b[2K'; expected codes, "
           "set, send, regs, read, wait"
        << 0;
    QTest::newRow("a value given twice in a line")
        << head + "send --value 1 --value 2\nsend\n"
        << QString() << false << 2 << "script.txt:3: --value is given 2 times; it takes one value"
        << 0;
    // Three of the four lines are good, hence 3 frames, but the status is 2 because the bad line
    // is a usage error and not a failure of the board.
    QTest::newRow("bad option, keep going")
        << QByteArray("send\nsend --value 1 --command same\nsend --group 9\nsend\n") << QString()
        << true << 2 << "script.txt:3: --group: '9' is none of" << 3;
}

void TestKr508ctl::scriptFailingAtItsThirdLine()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, fault);
    QFETCH(bool, keepGoing);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, framesOnWire);

    CtlSandbox box;
    box.write(QStringLiteral("script.txt"), script);
    if (!fault.isEmpty())
        QVERIFY(ch347sim_fail(fault.toLatin1().constData(), 1));
    QStringList args { "run", "script.txt" };
    if (keepGoing)
        args << "--keep-going";
    const Result r = box.run(args);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // Holds for every row: neither ESC nor BEL may reach standard error as a raw byte, whatever
    // the script contains.
    QVERIFY(!r.err.contains(QLatin1Char('\x1b')) && !r.err.contains(QLatin1Char('\x07')));
    // The simulated board and the recording must agree on the number of frames. A refused line
    // leaves no trace in either, and a request whose reply failed counts in both.
    QCOMPARE(ch347sim_frames(0, 1), framesOnWire);
    QCOMPARE(box.transmitLines().size(), framesOnWire);
    QCOMPARE(ch347sim_uart_is_open(0), 0);
}

// Runs six lines from standard input, named by the dash. Only send, regs and read report
// something, so the output is three objects, each with the number of its script line.
void TestKr508ctl::scriptFromStdinWithJson()
{
    CtlSandbox box;
    box.write(QStringLiteral("ramp.txt"), rampCodes());
    const QString script
        = QStringLiteral("codes ramp.txt   # a ramp\n"
                         "set 16 16 1023\n"
                         "send --command different --group single --subgroup 编号20\n"
                         "regs --dac 2 --channel 256\n"
                         "read 2\n"
                         "wait 2s\n");
    const Result r = box.run({ "run", "-", "--json" }, script);
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 3);
    const QJsonObject send = jsonOf(lines.at(0));
    QCOMPARE(send.value("line").toInt(), 3);
    QCOMPARE(send.value("type").toInt(), 3);
    QCOMPARE(send.value("p0").toInt(), 3);
    QCOMPARE(send.value("p1").toInt(), 20);
    const QJsonObject regs = jsonOf(lines.at(1));
    // Channel 256 is 0x100 and needs nine bits. The ninth goes into the top bit of p0 next to DAC
    // 2, which makes 0x82, and the low eight are p1, here 0.
    QCOMPARE(regs.value("p0").toInt(), 0x82);
    QCOMPARE(regs.value("p1").toInt(), 0);
    const QJsonObject read = jsonOf(lines.at(2));
    QCOMPARE(read.value("line").toInt(), 5);
    // The channel must come back whole from its two parts. If the ninth bit were lost on the way,
    // the field would not be 256.
    QCOMPARE(read.value("fields").toObject().value("CH_TEST").toInt(), 256);
    // Row 16, column 16 is channel 15 * 16 + 16 = 256. The 1023 set there replaced the ramp's
    // 1020, and it is the channel that the regs line selected.
    QCOMPARE(read.value("fields").toObject().value("ADC_OUT").toInt(), 1023);
    // The neighbour keeps its value from the ramp, 1016, so set changed one cell only.
    QCOMPARE(ch347sim_code(0, 255), 254 * 4);
    // The wait of a script reaches the sleeper as one call of 2000 ms, not in slices.
    QVERIFY(box.sleeps().contains(2000));
    // One connection: one open, one recording file with the three frames.
    QCOMPARE(ch347sim_calls("CH347Uart_Close", 0), 1);
    QCOMPARE(box.transmitLines().size(), 3);
}

// The step is given without a sign and goes towards --to. The last value is --to itself even when
// the step does not land on it: 768 + 256 is 1024, so the sweep ends on 1023, and 223 - 400 is
// below 0, so it ends on 0.
void TestKr508ctl::sweep_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("values");

    QTest::newRow("up by 256") << QStringList { "--from", "0", "--to", "1023", "--step", "256" }
                               << QList<int> { 0, 256, 512, 768, 1023 };
    QTest::newRow("down by 400") << QStringList { "--from", "1023", "--to", "0", "--step", "400" }
                                 << QList<int> { 1023, 623, 223, 0 };
    QTest::newRow("one value twice")
        << QStringList { "--from", "5", "--to", "5", "--repeat", "2" } << QList<int> { 5, 5 };
}

void TestKr508ctl::sweep()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, values);

    CtlSandbox box;
    const Result r = box.run(QStringList { "sweep", "--json", "--dwell", "120" } + args);
    QCOMPARE(r.status, 0);
    QList<int> sent;
    for (const QString &line : r.outLines())
        sent << jsonOf(line).value("value").toInt();
    QCOMPARE(sent, values);
    QCOMPARE(ch347sim_frames(0, 1), values.size());
    // A frame of the same value sets all outputs, so the last channel must hold the last value
    // sent.
    QCOMPARE(ch347sim_code(0, 256), values.last());
    int type = 0, p0 = 0, p1 = 0, counter = 0;
    QVERIFY(ch347sim_last_frame(0, &type, &p0, &p1, &counter));
    QCOMPARE(type, 2); // same value
    // The counter starts at 1 with the session and goes up by one per frame, so after the sweep it
    // equals the number of values.
    QCOMPARE(counter, values.size());
    QCOMPARE(box.transmitLines().size(), values.size());
    // 120 ms after every frame but the last, in slices, then the close.
    unsigned dwelt = 0;
    // The sleeps are added up because the length of a slice is a detail that may change. For five
    // values the sum is 4 * 120 + 300 = 780 ms; for two it is 420 ms.
    for (unsigned ms : box.sleeps())
        dwelt += ms;
    QCOMPARE(dwelt, unsigned(120 * (values.size() - 1) + 300));
}

// The signal is raised from inside the sleep hook, so it arrives at a fixed point of the sweep and
// the test needs neither a second process nor real time.
void TestKr508ctl::sweepStoppedBySigint()
{
    CtlSandbox box;
    int slices = 0;
    // Ctrl-C arrives in the middle of the third dwell.
    box.onSleep = [&slices](unsigned ms) {
        // The 300 ms sleep of the closing is left out of the count. A dwell of 100 ms is two
        // slices, so the fifth falls into the third dwell, after three frames; a change of the
        // slice length needs a new number here. Comparing with == raises the signal once. Without
        // the sweep's own handler it could end the test process.
        if (ms != 300 && ++slices == 5)
            std::raise(SIGINT);
    };
    // The standard interface can only read the current handler by installing another, so the
    // default is set for a moment and the old handler is put back on the next line.
    const auto before = std::signal(SIGINT, SIG_DFL);
    std::signal(SIGINT, before);
    const Result r
        = box.run({ "sweep", "--from", "0", "--to", "1023", "--dwell", "100", "--json" });
    // 130 is 128 plus the number of SIGINT, 2, which is how shells report a process ended by
    // Ctrl-C.
    QCOMPARE(r.status, 130);
    QCOMPARE(r.outLines().size(), 3);
    // The total is what the sweep would have sent: 0 to 1023 in the default step of 1 is 1024
    // frames.
    QVERIFY2(r.err.contains(QLatin1String("stopped by Ctrl-C, the UART is closed; 3 of 1024 "
                                          "frames sent")),
        qPrintable(r.err));
    QCOMPARE(ch347sim_uart_is_open(0), 0);
    QCOMPARE(ch347sim_frames(0, 1), 3);
    QCOMPARE(box.transmitLines().size(), 3);
    // The handler that was there before the sweep is back.
    QVERIFY(std::signal(SIGINT, before) == before);
}

void TestKr508ctl::sweepShowsProgressOnATerminal()
{
    CtlSandbox box;
    const QStringList args { "sweep", "--from", "0", "--to", "1023", "--step", "256" };
    // The last argument makes the sandbox's console say that standard error is a terminal, which
    // is what turns the progress bar on.
    const Result terminal = box.run(args, QString(), true);
    QCOMPARE(terminal.status, 0);
    // Each update begins with a carriage return so that it overwrites the one before it. Splitting
    // there gives one piece per update, with the notice about the board in front of them.
    QStringList updates = terminal.err.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    // A board met for the first time is said to be taken at 0, once.
    QVERIFY2(updates.takeFirst().startsWith("kr508ctl: no record of what sim://ch347/0 holds"),
        qPrintable(terminal.err));
    // The sweep ends on --to itself: 0, 256, 512, 768, 1023.
    QCOMPARE(updates.size(), 5);
    // The bar is 30 characters wide: 1 of 5 frames fills 6 of them and is 20%. Only the last
    // update ends with a line break, so that the next output starts on a fresh line.
    QCOMPARE(updates.first(), QStringLiteral("[######                        ]  20% 1/5 value 0"));
    QCOMPARE(
        updates.last(), QStringLiteral("[##############################] 100% 5/5 value 1023\n"));
    // Standard output has the closing sentence and nothing of the bar, so it can be redirected
    // while the progress stays on the terminal.
    QCOMPARE(terminal.out,
        QStringLiteral("5 of 5 frames sent; recording "
                       "KR508_UART_SPI_Data_Recording_20240102_030405.txt\n"));

    // The same sandbox again, this time with standard error not a terminal. No bar is drawn, and
    // the notice does not come back because the first run left a record of the board. Both are
    // needed for the text to be empty.
    const Result pipe = box.run(args);
    QCOMPARE(pipe.status, 0);
    QVERIFY(pipe.err.isEmpty());
}

void TestKr508ctl::decodeRoundTrip()
{
    CtlSandbox box;
    // 341 divides 1023 exactly, so the sweep is 0, 341, 682 and 1023: four frames, with frame i
    // holding 341 * i.
    QCOMPARE(box.run({ "sweep", "--from", "0", "--to", "1023", "--step", "341" }).status, 0);
    const QString file = box.recordingFiles().value(0);
    // The bare file name is enough because the sandbox has made its folder the current directory.
    // --codes takes no value here, so the name after it is the file to decode.
    const Result r = box.run({ "decode", "--json", "--codes", file });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = jsonOf(lines.at(i));
        QCOMPARE(o.value("file").toString(), file);
        QCOMPARE(o.value("line").toInt(), i + 1);
        QCOMPARE(o.value("time").toString(), QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(o.value("direction").toString(), QStringLiteral("tx"));
        QCOMPARE(o.value("type").toInt(), 2);
        QCOMPARE(o.value("p0").toInt(), 0xAA);
        QCOMPARE(o.value("p1").toInt(), 0xAA);
        QCOMPARE(o.value("counter").toInt(), i + 1);
        QCOMPARE(o.value("mode").toInt(), 1);
        // The three checksums are reported one by one, so a damaged frame can be narrowed down to
        // its header, its data or the frame as a whole.
        QVERIFY(o.value("header_sum_ok").toBool());
        QVERIFY(o.value("crc_ok").toBool());
        QVERIFY(o.value("frame_sum_ok").toBool());
        const QJsonArray codes = o.value("codes").toArray();
        QCOMPARE(codes.size(), 256);
        QCOMPARE(codes.first().toInt(), 341 * i);
        QCOMPARE(codes.last().toInt(), 341 * i);
    }
    const Result text = box.run({ "decode", file });
    QCOMPARE(text.status, 0);
    QVERIFY(text.outLines().at(3).endsWith(QString::fromUtf8(
        "tx type 2 (same value) group AA 所有DAC subgroup AA 所有DAC, counter 4, mode 1, header "
        "sum ok, CRC ok, frame sum ok")));
}

// A file with two good lines and a broken third is decoded twice, with and without its journal. A
// bad line costs the status, which becomes 1, but not the output of the good lines.
void TestKr508ctl::decodeReportsMalformedLinesAndGoesOn()
{
    CtlSandbox box;
    QCOMPARE(box.run({ "send" }).status, 0);
    QCOMPARE(box.run({ "send" }).status, 0); // same second: the same file, counter 1 again
    QFile f(box.path(box.recordingFiles().value(0)));
    QVERIFY(f.open(QIODevice::Append));
    f.write("2024-01-02 03:04:06 tx data: 9F E4 0\n");
    // Closing writes out the buffered line. Without it the decoder could open the file before the
    // third line is there.
    f.close();
    const QString name = box.recordingFiles().value(0);
    // The journal beside the file tells the two runs apart: no frame is missing.
    const Result r = box.run({ "decode", name });
    QCOMPARE(r.status, 1);
    QCOMPARE(r.outLines().size(), 2);
    QVERIFY(r.outLines().at(1).contains(QLatin1String(", session 2")));
    QVERIFY(!r.outLines().at(1).contains(QLatin1String("missing")));
    QCOMPARE(r.err.trimmed(), name + QStringLiteral(":3: byte 3: '0' is not two hex digits"));
    // Without it the counter's restart looks like a gap.
    QVERIFY(QFile::remove(box.path(kr508::journalNameFor(name))));
    const Result bare = box.run({ "decode", name });
    // The counter has 8 bits and was 1, so 2 is expected next. Finding 1 instead means (1 - 2)
    // modulo 256 = 255 frames were skipped, as far as the file alone can tell.
    QVERIFY(bare.outLines().at(1).endsWith(QLatin1String(", 255 frames missing before it")));
}

// A malformed line's bad token reaches the terminal with its controls shown, not obeyed (a
// title set, the lines above erased); --json escapes them its own way, as before.
void TestKr508ctl::decodeShowsControlCharactersEscaped_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    // The time is the first 19 characters. ESC, the title text and BEL take exactly the ten places
    // of the date, so the whole sequence ends up in the quoted time and the rest of the line stays
    // where it belongs.
    QTest::newRow("in the time") << QByteArray("\x1b]0;owned\x07 03:04:06 tx data: 9F\n")
                                 << "bad time '\\x1b]0;owned\\x07 03:04:06'; expected yyyy-MM-dd "
                                    "hh:mm:ss"
                                 << "bad time '\\u001b]0;owned\\u0007 03:04:06'";
    // The part quoted is ten characters, the length of the expected ' tx data: '. The two
    // sequences take eight of them, a space and the d the last two.
    QTest::newRow("after the time")
        << QByteArray("2024-01-02 03:04:06\x1b[1A\x1b[2K data: 9F\n")
        << "'\\x1b[1A\\x1b[2K d' after the time; expected ' tx data: ' or ' rx data: '"
        << "'\\u001b[1A\\u001b[2K d' after the time";
    QTest::newRow("in a byte") << QByteArray("2024-01-02 03:04:06 tx data: 9F \x1b\x07\n")
                               << "byte 2: '\\x1b\\x07' is not hexadecimal"
                               << "byte 2: '\\u001b\\u0007' is not hexadecimal";
}

void TestKr508ctl::decodeShowsControlCharactersEscaped()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(QString, json);

    CtlSandbox box;
    box.write(QStringLiteral("rec.txt"), line);
    const Result r = box.run({ "decode", "rec.txt" });
    QCOMPARE(r.status, 1);
    // The whole of standard error is compared, so the message is a single line and nothing else is
    // printed next to it.
    QCOMPARE(r.err, QStringLiteral("rec.txt:1: ") + text + QLatin1Char('\n'));
    const Result j = box.run({ "decode", "--json", "rec.txt" });
    QCOMPARE(j.status, 1);
    QVERIFY2(j.out.contains(json), qPrintable(j.out));
}

// Checks the two forms of the SPI packet byte by byte, one code as a plain number and a full table
// packed, and then a bridge that is not there.
void TestKr508ctl::spiSend()
{
    CtlSandbox box;
    const Result one = box.run({ "spi", "send", "--value", "512", "--json" });
    QCOMPARE(one.status, 0);
    // The packet has a fixed size: 18 bytes in front, 320 of data and one at the end, at offset
    // 338. The buffer must have room for all 339 because ch347sim_last_packet() is given no
    // length.
    QByteArray packet(339, '\0');
    QVERIFY(ch347sim_last_packet(0, reinterpret_cast<unsigned char *>(packet.data())));
    // The first worked SPI packet: command 2, all DACs, one code 512.
    QCOMPARE(packet.left(20).toHex(' '),
        QByteArray("9f e4 02 aa aa 00 00 00 00 00 00 00 00 00 00 d9 01 00 00 02"));
    // Compared as unsigned bytes: char may be signed, and 0xB5 would then be a negative number
    // that does not equal the constant.
    QCOMPARE(uint8_t(packet.at(338)), uint8_t(0xB5));
    QCOMPARE(jsonOf(one.out.trimmed()).value("codes").toInt(), 1);

    // 1023 is ten bits that are all ones. Packed without gaps, 256 of them fill 320 bytes with
    // 0xFF, while a padding bit anywhere would leave a byte that is different.
    box.write(QStringLiteral("full.txt"), QByteArray("1023\n").repeated(256));
    const Result table = box.run({ "spi", "send", "--codes", "full.txt", "--command", "different",
        "--group", "ab", "--subgroup", "1", "--bridge", "0" });
    QCOMPARE(table.status, 0);
    QVERIFY(ch347sim_last_packet(0, reinterpret_cast<unsigned char *>(packet.data())));
    // Command 3 always carries group 3; 256 codes go packed, length 320.
    QCOMPARE(packet.mid(2, 3).toHex(' '), QByteArray("03 03 01"));
    // The length is sent low byte first: 40 01 is 0x0140, which is 320, or 256 codes * 10 bits /
    // 8.
    QCOMPARE(packet.mid(16, 2).toHex(' '), QByteArray("40 01"));
    QCOMPARE(packet.mid(18, 320), QByteArray(320, '\xFF'));
    QCOMPARE(table.out.trimmed(),
        QStringLiteral("sent command 3, group 01, subgroup 01, 256 codes to SPI bridge 0"));

    const Result elsewhere = box.run({ "spi", "send", "--value", "1", "--bridge", "4" });
    QCOMPARE(elsewhere.status, 1);
    QVERIFY(elsewhere.err.contains(QLatin1String("no SPI bridge at CH347 index 4")));
}

// Every way a codes file comes in refuses the same faults the same way: nothing is sent, the
// UART is not opened, and the reason names the file and line.
void TestKr508ctl::codesFileFaultsRefusedByEveryReader_data()
{
    // The table crosses the ways in with the kinds of fault, so a new reader of codes files needs
    // one entry in the readers array to be held to the same messages.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("content"); // of codes.txt, or of standard input for "-"
    QTest::addColumn<QString>("error");

    QByteArray nul = rampCodes();
    // The length is given because a NUL would otherwise end the text: line break, 1, NUL, 6, line
    // break are 5 bytes. The literal is split in two because \0 followed by a 6 would be read as
    // one octal escape.
    nul.replace("\n16\n",
        QByteArray("\n1\0"
                   "6\n",
            5)); // line 5
    const QString nulError = QStringLiteral("codes.txt:5: '1\\x006' is not a number");
    QByteArray escape = rampCodes();
    escape.replace("\n8\n", "\n8\x1b[2J\n"); // line 3
    const QString escapeError = QStringLiteral("codes.txt:3: '8\\x1b[2J' is not a number");
    // The spaces alone are 1048576 bytes, the most that is accepted, and the comment, the line
    // break and the ramp bring the file above it.
    const QByteArray large = "# padding\n" + QByteArray(1024 * 1024, ' ') + "\n" + rampCodes();
    const QString largeError
        = QStringLiteral("codes.txt:0: larger than 1048576 bytes (1 MiB), the most a codes file "
                         "holds");

    // The name is a plain C string because addRow() puts it into the row's title with %s.
    struct Reader
    {
        const char *name;
        QStringList args;
    };
    const Reader readers[] = {
        { "send --codes", { "send", "--codes", "codes.txt", "--command", "3" } },
        { "spi send --codes", { "spi", "send", "--codes", "codes.txt", "--command", "3" } },
        { "run's codes", { "run", "script.txt" } },
        { "run's send --codes", { "run", "send.txt" } },
    };
    for (const Reader &reader : readers) {
        // A fault met while running a script is reported with the script's place in front of the
        // file's own, as in script.txt:1: codes.txt:5: and so on. Both scripts read the codes on
        // their first line.
        const QString prefix = reader.args.first() == QLatin1String("run")
            ? reader.args.last() + QStringLiteral(":1: ")
            : QString();
        QTest::addRow("%s, NUL inside a value", reader.name)
            << reader.args << nul << prefix + nulError;
        QTest::addRow("%s, ESC sequence after a value", reader.name)
            << reader.args << escape << prefix + escapeError;
        QTest::addRow("%s, over 1 MiB", reader.name) << reader.args << large << prefix + largeError;
    }
    // Read from standard input, the source is called by the dash that named it, and the rest of
    // the message stays the same.
    QString stdinError = nulError;
    stdinError.replace(QStringLiteral("codes.txt"), QStringLiteral("-"));
    QTest::newRow("send --codes -, NUL inside a value")
        << QStringList { "send", "--command", "3", "--codes", "-" } << nul << stdinError;
    stdinError = largeError;
    stdinError.replace(QStringLiteral("codes.txt"), QStringLiteral("-"));
    QTest::newRow("send --codes -, over 1 MiB")
        << QStringList { "send", "--command", "3", "--codes", "-" } << large << stdinError;
#ifdef Q_OS_UNIX
    // This device never ends and does not tell its size beforehand, so the limit has to be applied
    // while reading. A reader that first took in everything would not come back from this row.
    QTest::newRow("send --codes /dev/zero")
        << QStringList { "send", "--command", "3", "--codes", "/dev/zero" } << QByteArray()
        << "/dev/zero:0: larger than 1048576 bytes (1 MiB), the most a codes file holds";
#endif
}

void TestKr508ctl::codesFileFaultsRefusedByEveryReader()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    // The three files are written for each row, whichever of them the arguments name. The script
    // has a send after its codes line, which must not go out once the codes are refused.
    CtlSandbox box;
    box.write(QStringLiteral("codes.txt"), content);
    box.write(QStringLiteral("script.txt"), "codes codes.txt\nsend\n");
    box.write(QStringLiteral("send.txt"), "send --codes codes.txt --command 3\n");
    const bool fromStdin = args.last() == QLatin1String("-");
    // The size is passed along so that the NUL inside the text survives; from the pointer alone
    // the conversion would stop there and the fault would be lost.
    const Result r = fromStdin
        ? box.run(args, QString::fromUtf8(content.constData(), content.size()))
        : box.run(args);
    QCOMPARE(r.status, 2);
    // The line break after the message is compared too, so nothing may be added behind the
    // expected text.
    QVERIFY2(r.err.contains(error + "\n"), qPrintable(r.err));
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    QCOMPARE(ch347sim_calls("CH347Uart_Open", -1), 0);
    QVERIFY(box.recordingFiles().isEmpty());
}

// A file in the folder whose name sorts after the one written (a clock set back, a copied file)
// is not the one reported: the name is the file the session's service opened.
void TestKr508ctl::laterNamedFileDoesNotChangeTheReportedName_data()
{
    // The name is said in a different place by each command: in a sentence on standard output, as
    // a field of the JSON object, or, for run, on standard error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("onStderr");
    QTest::addColumn<QString>("said");

    const QString name = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");
    QTest::newRow("send") << QStringList { "send" } << false << "; recording " + name;
    QTest::newRow("send --json") << QStringList { "send", "--json" } << false
                                 << "\"record_file\":\"" + name + '"';
    QTest::newRow("sweep") << QStringList { "sweep", "--from", "1", "--to", "2" } << false
                           << "2 of 2 frames sent; recording " + name;
    QTest::newRow("run") << QStringList { "run", "script.txt" } << true
                         << "script.txt: recording " + name;
}

void TestKr508ctl::laterNamedFileDoesNotChangeTheReportedName()
{
    QFETCH(QStringList, args);
    QFETCH(bool, onStderr);
    QFETCH(QString, said);

    // The file put in beforehand sorts last in recordingFiles(), so a command that took the last
    // name in the folder for its own would report this one.
    CtlSandbox box;
    const QString later = QStringLiteral("KR508_UART_SPI_Data_Recording_20991231_235959.txt");
    box.write(later, QByteArray());
    box.write(QStringLiteral("script.txt"), "send --value 3 --command same\n");
    const Result r = box.run(args);
    QCOMPARE(r.status, 0);
    QVERIFY2((onStderr ? r.err : r.out).contains(said), qPrintable(r.out + r.err));
    // Neither stream may mention the later file, and its size of 0 below shows that no record went
    // into it either.
    QVERIFY(!(r.out + r.err).contains(later));
    QCOMPARE(QFileInfo(box.path(later)).size(), 0);
}

// A line that reads like a failed write, logged between two good frames, fails nothing; a real
// failed write fails the step even when the drivers log nothing at all (not --verbose).
void TestKr508ctl::failedWriteIsKnownFromTheSessionNotTheLog()
{
    {
        // Each half has its own block, so that this sandbox has put back the folder, environment
        // and clock before the second one is built and saves them.
        CtlSandbox box;
        box.write(QStringLiteral("script.txt"), "send\nwait 5ms\nsend\n");
        // The script's wait of 5 ms is a length that tells it apart from the 10 ms before a read
        // and the 300 ms of the closing. The hook therefore acts between the two sends.
        box.onSleep = [](unsigned ms) {
            if (ms == 5)
                qDebug().nospace() << QStringLiteral("frame:1,Uart_Write 0Bytes failure.");
        };
        const Result r = box.run({ "run", "script.txt" });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(ch347sim_frames(0, 1), 2);
    }
    {
        CtlSandbox box;
        box.write(QStringLiteral("script.txt"), "send\nwait 5ms\nsend\n");
        box.onSleep = [](unsigned ms) {
            if (ms == 5)
                ch347sim_fail("CH347Uart_Write", 1);
        };
        const Result r = box.run({ "run", "script.txt" });
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.err.contains(QLatin1String(
                "script.txt:3: the frame was not written (frame:2,Uart_Write 0Bytes failure.)")),
            qPrintable(r.err));
    }
}

// A script of 100,352 lines sends the frames its lines do in a short script: the same 2,048
// lines (768 frames, three turns of the 8-bit counter, so the frames repeat exactly) over and
// over. Its tables are kept once per codes file, not per line. Under the sanitizers, whose
// every allocation costs a stack walk, the script is 6,144 lines.
void TestKr508ctl::longScriptSendsWhatItsLinesDo()
{
    // Two tables of 16 by 16 that differ clearly. The first rises from 0 to 255 * 3 = 765, the
    // second falls from 1023 to 1023 - 15 * 15 = 798, so both stay within 0-1023.
    QByteArray a, b;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            a += QByteArray::number((row * 16 + column) * 3 % 1024) + (column < 15 ? "," : "\n");
            b += QByteArray::number(1023 - row * column) + (column < 15 ? "," : "\n");
        }
    }
    // Eight lines with three sends. The pattern begins by loading a.csv again, which undoes the
    // two set lines of the turn before; without that the frames would not repeat.
    const QByteArray pattern = "codes a.csv\n"
                               "set 1 1 5\n"
                               "send --command different\n"
                               "# a comment\n"
                               "send --value 7 --command same --group ab --subgroup 2\n"
                               "set 16 16 1023\n"
                               "send --codes b.csv --command different\n"
                               "wait 0ms\n";
    // Must be changed together with the pattern, and 256 times it has to remain a multiple of 256,
    // so that each round starts at the same counter value.
    constexpr int kFramesPerPattern = 3;
    const QByteArray round = pattern.repeated(256);
#ifdef KR508_SANITIZED
    constexpr int kRounds = 3;
#else
    constexpr int kRounds = 49;
#endif

    // Collects the frames of one script in a fresh sandbox, so that both runs start with the same
    // counter. QCOMPARE returns from the lambda only, and not from the test, so a failed run is
    // also caught by the caller's comparison of the sizes.
    const auto framesOf = [&](const QByteArray &script, QStringList *frames) {
        CtlSandbox box;
        box.write(QStringLiteral("a.csv"), a);
        box.write(QStringLiteral("b.csv"), b);
        box.write(QStringLiteral("script.txt"), script);
        const Result r = box.run({ "run", "script.txt" });
        QCOMPARE(r.status, 0);
        // The first 19 characters of a record are the time. They are cut off so that the
        // comparison covers just the direction and the bytes.
        for (const QString &line : box.transmitLines())
            *frames << line.mid(19);
    };
    QStringList shortFrames, longFrames;
    framesOf(round, &shortFrames);
    // Also makes sure that the list is not empty before its size is used as a divisor in the loop
    // below.
    QCOMPARE(shortFrames.size(), 256 * kFramesPerPattern);
    framesOf(round.repeated(kRounds), &longFrames);
    QCOMPARE(longFrames.size(), kRounds * shortFrames.size());
    for (int i = 0; i < longFrames.size(); ++i) {
        // Frame i of the long run is compared with frame i modulo 768 of the short one. As 768 is
        // three turns of the counter, even the counter and the checksums must be equal: frame 768
        // of the long run, counted from 0, equals frame 0.
        if (longFrames.at(i) != shortFrames.at(i % shortFrames.size()))
            QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(i)));
    }
}

// The guiless form creates a QCoreApplication, so the tests run without a display. The class with
// Q_OBJECT is declared in this source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestKr508ctl)
#include "tst_kr508ctl.moc"
