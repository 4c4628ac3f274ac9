// The command table without a socket: SCPI lines and JSON lines in, replies, error queues and
// the board calls they cause out.
#include "commandtable.h"
#include "fakeboard.h"
#include "jsonlines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kr508::remote;

namespace {

// Builds 256 comma-separated codes counting up from `first`. The modulo wraps 1023 round to 0, so
// a start of 1000 gives 1000 to 1023, then 0 to 231: no code is out of range, and only the number
// of codes can be at fault in a line made from it.
QByteArray codesText(int first)
{
    QByteArrayList codes;
    for (int i = 0; i < 256; ++i)
        codes << QByteArray::number((first + i) % 1024);
    return codes.join(',');
}

// Empties the queue as it reads, oldest entry first, so a check on the same queue afterwards finds
// nothing. The bound of 100 ends the loop even if `count()` never falls; it must stay at or above
// the queue's capacity for a full queue to come out whole.
QList<int> drain(ErrorQueue &queue)
{
    QList<int> codes;
    for (int i = 0; i < 100 && queue.count() > 0; ++i)
        codes << queue.next().code;
    return codes;
}

} // namespace

// Qt Test runs each private slot as a test, and runs the slot of the same name ending in `_data`
// first to fill its table. The row-driven tests build a new board, table and client per row, so
// rows cannot depend on each other or on their order.
class TestRemoteTable : public QObject
{
    Q_OBJECT

private slots:
    void scpiLine_data();
    void scpiLine();
    void errorQueue();
    void errorReplyQuotesMessage();
    void failureStopsTheLine();
    void volts_data();
    void volts();
    void json_data();
    void json();
    void stopOnArrival_data();
    void stopOnArrival();
};

// Each row is a line, its reply, the error codes left in the queue in order, and the board calls
// in order. Columns are filled by position and type, so a new column needs a value in every row
// and a matching QFETCH in `scpiLine()`.
void TestRemoteTable::scpiLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply"); // null: no reply line
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QStringList>("calls");
    // Named empty lists give `<<` a definite type to match against the column; a bare `{}` has
    // none to deduce.
    const QList<int> none;
    const QStringList nothing;
    // Default-constructed, therefore null and not merely empty. `scpiLine()` tells the two apart.
    const QByteArray noReply;

    QTest::newRow("identity") << QByteArray("*IDN?")
                              << QByteArray("KR508 development team,KR508,fake://0,9.9") << none
                              << nothing;
    // Lines end at LF, so a CR from the client is still on the text here and must not become part
    // of the header.
    QTest::newRow("identity lower case, CR LF")
        << QByteArray("*idn?\r") << QByteArray("KR508 development team,KR508,fake://0,9.9") << none
        << nothing;
    QTest::newRow("code, long form")
        << QByteArray("SOURce:CODE 5,700") << noReply << none << QStringList { "codes 5=700" };
    // Channel 256 and code 1023 are the highest accepted; the rows for 257 and 1024 further down
    // go one beyond. Channels count from 1, codes from 0.
    QTest::newRow("code, short form lower case")
        << QByteArray("sour:code 256,1023") << noReply << none << QStringList { "codes 256=1023" };
    QTest::newRow("code, root left out")
        << QByteArray(":CODE 1,0001") << noReply << none << QStringList { "codes 1=1" };
    // After the semicolon the header goes on from SOUR. The query adds nothing to the calls: it is
    // answered from the codes held, which already include the 700 just set.
    QTest::newRow("code, then its query from the same path")
        << QByteArray("SOUR:CODE 5,700;CODE? 5") << QByteArray("700") << none
        << QStringList { "codes 5=700" };
    // A number may be written with a fraction or exponent as long as its value is whole: 1.5e2 is
    // 150. Plain 1.5 is refused further down with -222, being a number but not a code.
    QTest::newRow("whole-number decimal")
        << QByteArray("SOUR:CODE 2,1.5e2") << noReply << none << QStringList { "codes 2=150" };
    QTest::newRow("same value") << QByteArray("SOURCE:CODE:ALL 512") << noReply << none
                                << QStringList { "same 512" };
    // The colon after the semicolon goes back to the root; without it the second header would be
    // looked up below SOUR:CODE. The expected reply is one 3 and 255 times ",3", which makes 256
    // codes.
    QTest::newRow("same value, then all read back")
        << QByteArray("SOUR:CODE:ALL 3;:SOUR:CODE:ALL?")
        << QByteArray("3" + QByteArray(",3").repeated(255)) << none << QStringList { "same 3" };
    QTest::newRow("zero") << QByteArray("SOUR:ZERO") << noReply << none << QStringList { "zero" };
    // The fake board logs the five one-bit parameters run together, so 1,0,1,0,1 becomes 10101. A
    // swapped bit therefore shows up in the text of the call.
    QTest::newRow("register configuration") << QByteArray("CONF:REG 3,17,1,0,1,0,1,9,2") << noReply
                                            << none << QStringList { "config 3 17 10101 9 2" };
    // 15 and 3 are the highest values the last two parameters take; the rows with 16 and 4 go one
    // over.
    QTest::newRow("register configuration, long form")
        << QByteArray("configure:register 20,256,0,1,0,1,0,15,3") << noReply << none
        << QStringList { "config 20 256 01010 15 3" };
    // The worked decode of 12 83 45 67 A9 E7 00, in the readback log's order.
    QTest::newRow("registers read")
        << QByteArray("MEAS:REG? 3") << QByteArray("359,1,1,1,1,0,3,9,1,1,837,18") << none
        << QStringList { "read 3" };
    // The same 837 stands eleventh in the register reply above: this query returns that one field
    // of the read, and it too costs a board call.
    QTest::newRow("adc read") << QByteArray("measure:adc? 20") << QByteArray("837") << none
                              << QStringList { "read 20" };
    QTest::newRow("operation complete")
        << QByteArray("*OPC?") << QByteArray("1") << none << nothing;
    // Replies of one line are joined with a semicolon in the order of the queries, and the blanks
    // around the separator do not count.
    QTest::newRow("two queries, one line")
        << QByteArray("*OPC? ; *IDN?") << QByteArray("1;KR508 development team,KR508,fake://0,9.9")
        << none << nothing;
    QTest::newRow("wait") << QByteArray("*WAI") << noReply << none << nothing;
    // Its stop came as its line arrived; in its turn there is nothing left to do.
    QTest::newRow("abort, in its turn") << QByteArray("ABORt") << noReply << none << nothing;
    // A question mark makes a different header, and one that ABORt does not have, hence "undefined
    // header" and not a parameter error.
    QTest::newRow("abort as a query")
        << QByteArray("ABOR?") << noReply << QList<int> { -113 } << nothing;
    QTest::newRow("no error") << QByteArray("SYST:ERR?") << QByteArray("0,\"No error\"") << none
                              << nothing;
    QTest::newRow("no error, long form")
        << QByteArray("SYSTEM:ERROR:NEXT?") << QByteArray("0,\"No error\"") << none << nothing;
    QTest::newRow("blank line") << QByteArray("   ") << noReply << none << nothing;

    QTest::newRow("unknown header")
        << QByteArray("SOUR:FOO 1") << noReply << QList<int> { -113 } << nothing;
    // A node matches in its short form or its long form, in either case, but not in a length
    // between: SOUR and SOURCE are known, SOURC is not.
    QTest::newRow("short form cut wrongly")
        << QByteArray("SOURC:CODE 1,1") << noReply << QList<int> { -113 } << nothing;
    QTest::newRow("query of a command only set")
        << QByteArray("SOUR:ZERO?") << noReply << QList<int> { -113 } << nothing;
    // Too few parameters give -109 and too many -108. Both are found before the board is touched,
    // so the calls stay empty.
    QTest::newRow("missing parameter")
        << QByteArray("SOUR:CODE 5") << noReply << QList<int> { -109 } << nothing;
    QTest::newRow("extra parameter")
        << QByteArray("SOUR:CODE 5,6,7") << noReply << QList<int> { -108 } << nothing;
    QTest::newRow("parameter to a query without")
        << QByteArray("*IDN? 1") << noReply << QList<int> { -108 } << nothing;
    // From here each value lies just outside its range. The empty call list matters as much as the
    // -222: the table refuses the value itself and does not leave it to the board.
    QTest::newRow("code 1024") << QByteArray("SOUR:CODE 5,1024") << noReply << QList<int> { -222 }
                               << nothing;
    QTest::newRow("code -1") << QByteArray("SOUR:CODE:ALL -1") << noReply << QList<int> { -222 }
                             << nothing;
    QTest::newRow("channel 0") << QByteArray("SOUR:CODE 0,5") << noReply << QList<int> { -222 }
                               << nothing;
    QTest::newRow("channel 257") << QByteArray("SOUR:CODE? 257") << noReply << QList<int> { -222 }
                                 << nothing;
    QTest::newRow("dac 21") << QByteArray("MEAS:ADC? 21") << noReply << QList<int> { -222 }
                            << nothing;
    QTest::newRow("dac 0") << QByteArray("MEAS:REG? 0") << noReply << QList<int> { -222 }
                           << nothing;
    QTest::newRow("icon18 16") << QByteArray("CONF:REG 1,1,0,0,0,0,0,16,0") << noReply
                               << QList<int> { -222 } << nothing;
    QTest::newRow("n_clkdiv18 4") << QByteArray("CONF:REG 1,1,0,0,0,0,0,0,4") << noReply
                                  << QList<int> { -222 } << nothing;
    QTest::newRow("a bit of 2") << QByteArray("CONF:REG 1,1,2,0,0,0,0,0,0") << noReply
                                << QList<int> { -222 } << nothing;
    QTest::newRow("fraction of a code")
        << QByteArray("SOUR:CODE 5,1.5") << noReply << QList<int> { -222 } << nothing;
    // Text that does not read as a decimal number is a wrong type, -104, while a number outside
    // the range is -222.
    QTest::newRow("a word for a number")
        << QByteArray("SOUR:CODE five,5") << noReply << QList<int> { -104 } << nothing;
    QTest::newRow("hex is no decimal")
        << QByteArray("SOUR:CODE 0x10,5") << noReply << QList<int> { -104 } << nothing;
    QTest::newRow("infinity is no number")
        << QByteArray("SOUR:CODE:ALL inf") << noReply << QList<int> { -104 } << nothing;
    // The fake board starts without calibration. Channel and voltage are well formed here, so the
    // missing calibration is the one reason left for -221.
    QTest::newRow("volts without calibration")
        << QByteArray("SOUR:VOLT 5,1.0") << noReply << QList<int> { -221 } << nothing;
    QTest::newRow("volts query without calibration")
        << QByteArray("SOUR:VOLT? 5") << noReply << QList<int> { -221 } << nothing;
    // The command takes either one code for all channels or exactly 256. Three is read as an
    // unfinished list, so it is short of parameters (-109), while 257 is one too many (-108).
    QTest::newRow("three codes for all")
        << QByteArray("SOUR:CODE:ALL 1,2,3") << noReply << QList<int> { -109 } << nothing;
    QTest::newRow("257 codes for all") << QByteArray("SOUR:CODE:ALL " + codesText(0) + ",1")
                                       << noReply << QList<int> { -108 } << nothing;
    // The length is given because the text holds a zero byte; without it the array would end after
    // the first two bytes.
    QTest::newRow("binary garbage")
        << QByteArray("\x01\xff\x00\x80zz", 6) << noReply << QList<int> { -102 } << nothing;
    QTest::newRow("empty node") << QByteArray("SOUR::CODE 1,2") << noReply << QList<int> { -102 }
                                << nothing;
    // An empty command makes the line impossible to split, so nothing on it runs and not even
    // *OPC? answers. The rows at the end differ: there the line splits, and only a command in it
    // is bad.
    QTest::newRow("empty command")
        << QByteArray("*OPC?;;*OPC?") << noReply << QList<int> { -102 } << nothing;
    QTest::newRow("empty parameter")
        << QByteArray("SOUR:CODE 1,,2") << noReply << QList<int> { -102 } << nothing;
    // The quote never closes, so the comma belongs to the text. The line fails as syntax, not as a
    // missing parameter.
    QTest::newRow("open quote") << QByteArray("SOUR:CODE \"1,2") << noReply << QList<int> { -102 }
                                << nothing;
    // Presets: *SAV and *RCL n are slot0..slot9.
    QTest::newRow("*SAV 3") << QByteArray("*SAV 3") << noReply << none
                            << QStringList { "save slot3" };
    QTest::newRow("*RCL 1;*OPC?") << QByteArray("*RCL 1;*OPC?") << QByteArray("1") << none
                                  << QStringList { "recall slot1" };
    // Slots end at 9, so 10 is refused before the board is asked. Slot 2 below is a valid number
    // that the board does not have: same -222, but the recall shows in the calls.
    QTest::newRow("*RCL 10") << QByteArray("*RCL 10") << noReply << QList<int> { -222 } << nothing;
    QTest::newRow("*SAV without a slot")
        << QByteArray("*SAV") << noReply << QList<int> { -109 } << nothing;
    QTest::newRow("*RCL of a slot never saved")
        << QByteArray("*RCL 2") << noReply << QList<int> { -222 } << QStringList { "recall slot2" };
    QTest::newRow("MEMory:SAVE a name") << QByteArray("MEMory:SAVE \"cold 4K\"") << noReply << none
                                        << QStringList { "save cold 4K" };
    // Single quotes serve as well as double ones, and neither kind becomes part of the name passed
    // on.
    QTest::newRow("MEM:REC short form")
        << QByteArray("mem:rec 'slot1'") << noReply << none << QStringList { "recall slot1" };
    // Blanks inside a name are fine, as "cold 4K" shows, but a path separator or a leading dot is
    // refused before the board is asked to save.
    QTest::newRow("a name with a path separator")
        << QByteArray("MEM:SAVE \"../x\"") << noReply << QList<int> { -222 } << nothing;
    QTest::newRow("a name with a dot first")
        << QByteArray("MEM:SAVE \".x\"") << noReply << QList<int> { -222 } << nothing;
    QTest::newRow("catalog") << QByteArray("MEMory:CATalog?") << QByteArray("\"slot1\"") << none
                             << nothing;
    QTest::newRow("diff") << QByteArray("MEM:DIFF? \"slot1\"") << QByteArray("1,100,1,0") << none
                          << QStringList { "diff slot1" };
    // A line refused whole still answers its *OPC?: a client waits for it.
    QTest::newRow("a bad command later on the line sends nothing")
        << QByteArray("SOUR:CODE 5,6;*OPC?;SOUR:FOO") << QByteArray("1") << QList<int> { -113 }
        << nothing;
    QTest::newRow("a bad command before *OPC?")
        << QByteArray("SOUR:FOO 1;*opc?") << QByteArray("1") << QList<int> { -113 } << nothing;
    // *IDN? is valid and comes first, yet stays unanswered: the whole line is checked before any
    // of it runs. The reply is therefore "1" alone, not the identity followed by 1.
    QTest::newRow("a bad parameter before *OPC?, no other query answers")
        << QByteArray("*IDN?;SOUR:CODE 5,1024;*OPC?") << QByteArray("1") << QList<int> { -222 }
        << nothing;
}

void TestRemoteTable::scpiLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, errors);
    QFETCH(QStringList, calls);
    // Declared before the table, and so destroyed after it: the table works on this very object,
    // which is how its calls can be read below.
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    const QByteArray got = table.scpiLine(line, client);
    // QCOMPARE takes a null and an empty byte array as equal, so "no reply line" needs this check
    // of its own.
    QCOMPARE(got.isNull(), reply.isNull());
    QCOMPARE(got, reply);
    QCOMPARE(drain(client.errors), errors);
    QCOMPARE(board.calls, calls);
}

void TestRemoteTable::errorQueue()
{
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    table.scpiLine("SOUR:FOO", client);
    table.scpiLine("SOUR:CODE 1", client);
    // Asking for the count removes nothing; both entries are still there for the next two queries,
    // which take out one each, oldest first.
    QCOMPARE(table.scpiLine("SYST:ERR:COUN?", client), QByteArray("2"));
    QVERIFY(table.scpiLine("SYST:ERR?", client).startsWith("-113,\"Undefined header"));
    QVERIFY(table.scpiLine("SYST:ERR?", client).startsWith("-109,\"Missing parameter"));
    QCOMPARE(table.scpiLine("SYST:ERR?", client), QByteArray("0,\"No error\""));

    // Full: the newest entry says errors were lost.
    for (int i = 0; i < ErrorQueue::kCapacity + 5; ++i)
        table.scpiLine("SOUR:FOO", client);
    // Five errors more than fit leave the count at the capacity. The last place then holds -350 in
    // place of -113: with a capacity of 10, 15 errors would leave nine -113 and one -350.
    QCOMPARE(client.errors.count(), ErrorQueue::kCapacity);
    QList<int> expected;
    for (int i = 0; i < ErrorQueue::kCapacity - 1; ++i)
        expected << -113;
    expected << -350;
    // Draining a copy leaves the client's own queue full, so that *RST below has something to
    // clear.
    ClientState copy = client;
    QCOMPARE(drain(copy.errors), expected);

    // *RST and *CLS clear the queue and send nothing.
    table.scpiLine("*RST", client);
    QCOMPARE(client.errors.count(), 0);
    // *RST has just emptied the queue, so *CLS needs a fresh error to prove itself on.
    table.scpiLine("SOUR:FOO", client);
    table.scpiLine("*cls", client);
    QCOMPARE(client.errors.count(), 0);
    // Run in its turn, *RST makes no board call either; its stop is made when the line arrives,
    // see `stopOnArrival()`.
    QVERIFY(board.calls.isEmpty());
}

void TestRemoteTable::errorReplyQuotesMessage()
{
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    // Pushed directly, since the point is the form of the reply: the standard text for the code, a
    // semicolon, then the detail. A quote inside the quoted message is doubled, so a client can
    // still find its end.
    client.errors.push(Error { -240, QStringLiteral("said \"no\"") });
    QCOMPARE(table.scpiLine("SYST:ERR?", client),
        QByteArray("-240,\"Hardware error; said \"\"no\"\"\""));
}

void TestRemoteTable::failureStopsTheLine()
{
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    // In the reply "1;1" the two figures are the first and last *OPC?. Had SOUR:CODE? run, a code
    // would stand between them.
    board.failNext
        = kr508::Fault { kr508::Fault::Kind::WriteFailed, QStringLiteral("wrote 0 of 340") };
    // The failed send stops the line: the query after it does not run, but *OPC? still answers.
    QCOMPARE(table.scpiLine("*OPC?;SOUR:CODE:ALL 7;SOUR:CODE? 1;*OPC?", client), QByteArray("1;1"));
    QCOMPARE(board.calls, QStringList { "same 7" });
    // Kept in a variable because the query takes the entry out of the queue; asking again for the
    // second check would return "No error".
    const QByteArray e = table.scpiLine("SYST:ERR?", client);
    QVERIFY2(e.startsWith("-240,") && e.contains("wrote 0 of 340"), e);
    QCOMPARE(table.scpiLine("SYST:ERR?", client), QByteArray("0,\"No error\""));
    // A record that could not be kept: the frame went out, and the client is not left waiting.
    board.failNext = kr508::Fault { kr508::Fault::Kind::RecordLost,
        QStringLiteral("what the board holds could not be saved") };
    QCOMPARE(table.scpiLine("SOUR:CODE:ALL 8;*OPC?", client), QByteArray("1"));
    QVERIFY(table.scpiLine("SYST:ERR?", client).contains("could not be saved"));
    QCOMPARE(table.scpiLine("SOUR:CODE? 1", client), QByteArray("0")); // nothing held changed

    // A limit the gate refuses is out of range.
    board.failNext
        = kr508::Fault { kr508::Fault::Kind::Refused, QStringLiteral("above the limit") };
    // 900 passes the table's own check of 0 to 1023, so this -222 comes from the fault the board
    // returns.
    QVERIFY(table.scpiLine("SOUR:CODE 3,900", client).isNull());
    QVERIFY(table.scpiLine("SYST:ERR?", client).startsWith("-222,"));
    // A failed read is reported as -240 like a failed write, and the query then gives no reply
    // line at all, not an empty one.
    board.failNext = kr508::Fault { kr508::Fault::Kind::ReadFailed, QStringLiteral("no reply") };
    QVERIFY(table.scpiLine("MEAS:ADC? 1", client).isNull());
    QVERIFY(table.scpiLine("SYST:ERR?", client).startsWith("-240,"));
}

// A single error code per row is enough here, with 0 standing for none.
void TestRemoteTable::volts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("error");
    QTest::newRow("set then read")
        << QByteArray("SOUR:VOLT 7,2.5;VOLT? 7") << QByteArray("2.5") << 0;
    // Setting volts and reading the code back shows the conversion itself: 2.5 on the fake board's
    // map is code 250.
    QTest::newRow("short form") << QByteArray("volt 7,2.5;:sour:code? 7") << QByteArray("250") << 0;
    QTest::newRow("beyond the map") << QByteArray("SOUR:VOLT 7,11") << QByteArray() << -222;
    QTest::newRow("not a number") << QByteArray("SOUR:VOLT 7,high") << QByteArray() << -104;
}

void TestRemoteTable::volts()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    QFETCH(int, error);
    FakeBoard board;
    // Must be set before the line runs; otherwise the volt commands end in -221, as in
    // `scpiLine_data()`.
    board.calibrated = true;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    QCOMPARE(table.scpiLine(line, client), reply);
    // On an empty queue `next()` returns code 0, which is what the rows without an error rely on.
    QCOMPARE(client.errors.next().code, error);
}

// A reply carries the request's id and either a result list or an error object. The list is there
// even for a command that returns nothing, where it is empty.
void TestRemoteTable::json_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("calls");
    const QStringList nothing;
    QTest::newRow("same value") << QByteArray(
        R"({"id": 7, "command": "SOURce:CODE:ALL", "params": [512]})")
                                << QByteArray(R"({"id":7,"result":[]})")
                                << QStringList { "same 512" };
    // The id comes back in the type it was sent, here a text, and the code is a JSON number.
    QTest::newRow("query") << QByteArray(R"({"id": "a", "command": "sour:code?", "params": [1]})")
                           << QByteArray(R"({"id":"a","result":[0]})") << nothing;
    QTest::newRow("identity as texts")
        << QByteArray(R"({"id": 1, "command": "*IDN?"})")
        << QByteArray(R"({"id":1,"result":["KR508 development team","KR508","fake://0","9.9"]})")
        << nothing;
    QTest::newRow("registers") << QByteArray(R"({"id": 2, "command": "MEAS:REG?", "params": [3]})")
                               << QByteArray(R"({"id":2,"result":[359,1,1,1,1,0,3,9,1,1,837,18]})")
                               << QStringList { "read 3" };
    // Nested rows are read one after another: row 0, column 1 is channel 0 * 16 + 1 + 1 = 2. Read
    // by columns, the 9 would land on channel 17 instead. The other 255 codes are 0 and do not
    // appear in the call.
    QByteArrayList rows;
    for (int r = 0; r < 16; ++r) {
        QByteArrayList row;
        for (int c = 0; c < 16; ++c)
            row << QByteArray::number(r == 0 && c == 1 ? 9 : 0);
        rows << '[' + row.join(',') + ']';
    }
    QTest::newRow("16 x 16 table")
        << QByteArray(
               R"({"id": 8, "command": "SOUR:CODE:ALL", "params": [)" + rows.join(',') + "]}")
        << QByteArray(R"({"id":8,"result":[]})") << QStringList { "codes 2=9" };
    QTest::newRow("out of range")
        << QByteArray(R"({"id": 3, "command": "SOUR:CODE", "params": [1, 1024]})")
        << QByteArray(
               R"({"error":{"code":-222,"message":"Data out of range; code: 1024 outside 0 to 1023"},"id":3})")
        << nothing;
    QTest::newRow("unknown header")
        << QByteArray(R"({"id": 4, "command": "FOO"})")
        << QByteArray(R"({"error":{"code":-113,"message":"Undefined header; FOO"},"id":4})")
        << nothing;
    // Without an id the command still runs and is answered, with null in its place. The same null
    // goes with a line from which no id can be read.
    QTest::newRow("no id") << QByteArray(R"({"command": "*OPC?"})")
                           << QByteArray(R"({"id":null,"result":[1]})") << nothing;
    QTest::newRow("not json")
        << QByteArray("SOUR:CODE 1,2")
        << QByteArray(
               R"({"error":{"code":-102,"message":"Syntax error; not a JSON object"},"id":null})")
        << nothing;
    QTest::newRow("a list, not an object")
        << QByteArray("[1,2]")
        << QByteArray(
               R"({"error":{"code":-102,"message":"Syntax error; not a JSON object"},"id":null})")
        << nothing;
    // Commands cannot be chained in JSON: one object, one header, one reply. The object itself
    // could be read, so the error still carries id 5.
    QTest::newRow("two commands in one")
        << QByteArray(R"({"id": 5, "command": "*OPC?;*OPC?"})")
        << QByteArray(
               R"({"error":{"code":-102,"message":"Syntax error; \"command\" is one header, without blanks or ';'"},"id":5})")
        << nothing;
    QTest::newRow("an object for a parameter")
        << QByteArray(R"({"id": 6, "command": "SOUR:CODE", "params": [1, {}]})")
        << QByteArray(
               R"({"error":{"code":-104,"message":"Data type error; a parameter is a number or a text"},"id":6})")
        << nothing;
    // The name is a plain JSON text, without the inner quotes a SCPI line needs.
    QTest::newRow("preset saved by name")
        << QByteArray(R"({"id": 8, "command": "MEMory:SAVE", "params": ["rest"]})")
        << QByteArray(R"({"id":8,"result":[]})") << QStringList { "save rest" };
    QTest::newRow("recall") << QByteArray(R"({"id": 9, "command": "*RCL", "params": [1]})")
                            << QByteArray(R"({"id":9,"result":[]})")
                            << QStringList { "recall slot1" };
    QTest::newRow("catalog as texts") << QByteArray(R"({"id": 10, "command": "MEM:CAT?"})")
                                      << QByteArray(R"({"id":10,"result":["slot1"]})") << nothing;
    QTest::newRow("diff as numbers")
        << QByteArray(R"({"id": 11, "command": "MEM:DIFF?", "params": ["slot1"]})")
        << QByteArray(R"({"id":11,"result":[1,100,1,0]})") << QStringList { "diff slot1" };
}

void TestRemoteTable::json()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, calls);
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    ClientState client;
    // Compared as documents: the key order of an object is not part of the framing.
    QCOMPARE(
        QJsonDocument::fromJson(jsonLine(line, table, client)), QJsonDocument::fromJson(reply));
    QCOMPARE(board.calls, calls);
}

// The guiless main sets up a core application only, so the tests run without a display. Slots
// defined below it are still found, as they are declared in the class.
QTEST_GUILESS_MAIN(TestRemoteTable)
// ABORt and *RST stop the ramp under way as their line arrives (in their turn, scpiLine_data).
void TestRemoteTable::stopOnArrival_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("stops");
    QTest::newRow("ABORt") << false << QByteArray("ABORt") << true;
    QTest::newRow("abor, lower case") << false << QByteArray("abor") << true;
    QTest::newRow("*RST") << false << QByteArray("*rst") << true;
    // Every command on the line is looked at, not just the first. SOUR:CODE itself must not run on
    // arrival, so "stop" is the only call expected.
    QTest::newRow("after a command on the line")
        << false << QByteArray("SOUR:CODE 1,2;ABOR") << true;
    QTest::newRow("a voltage command") << false << QByteArray("SOUR:CODE:ALL 5") << false;
    QTest::newRow("*CLS") << false << QByteArray("*CLS") << false;
    QTest::newRow("ABORt as a query") << false << QByteArray("ABOR?") << false;
    // The empty command keeps the line from splitting, so the ABOR in front of it does not count.
    // Such a line is refused whole in its turn too.
    QTest::newRow("a line that does not split") << false << QByteArray("ABOR;;*RST") << false;
    QTest::newRow("JSON ABORt") << true << QByteArray(R"({"id": 3, "command": "ABORt"})") << true;
    // A missing id does not hold back the stop.
    QTest::newRow("JSON *RST") << true << QByteArray(R"({"command": "*RST"})") << true;
    QTest::newRow("JSON, another command")
        << true << QByteArray(R"({"command": "SOUR:ZERO"})") << false;
    // The word alone is not enough: it has to be the command of an object.
    QTest::newRow("JSON, not an object") << true << QByteArray("[\"ABORt\"]") << false;
}

void TestRemoteTable::stopOnArrival()
{
    QFETCH(bool, json);
    QFETCH(QByteArray, line);
    QFETCH(bool, stops);
    FakeBoard board;
    CommandTable table(board, QStringLiteral("9.9"));
    // The two framings have separate entry points for arrival, and neither gives a reply here;
    // that is left to the line's turn.
    if (json)
        jsonLineArrived(line, table);
    else
        table.scpiLineArrived(line);
    // Comparing the whole list also proves that a stopping line stops once, and that no other
    // command on it reaches the board early.
    QCOMPARE(board.calls, stops ? QStringList { "stop" } : QStringList());
}

#include "tst_remote_table.moc"
