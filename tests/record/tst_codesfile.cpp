// Codes files: the accepted layouts and every refusal, with its "NAME:LINE: reason".
#include "codesfile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// 0, 1, ... 255 as a grid with the given separator between values.
QByteArray grid(const QByteArray &separator, const QByteArray &lineEnd = "\n")
{
    // Each value is its own position, row 2 column 5 being 37, so a value lost, doubled or moved
    // shows up against ramp(). Separators stand only between values, never at the end of a row.
    QByteArray out;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            if (column > 0)
                out += separator;
            out += QByteArray::number(row * 16 + column);
        }
        out += lineEnd;
    }
    return out;
}

// Value n stands on line n + 1, which is how the refusals below get their line numbers. Every line
// is ended, the last one too.
QByteArray oneALine(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(i) + '\n';
    return out;
}

// What both grid() and oneALine(256) must parse to, so accepted() needs no expected column in its
// table.
QVector<int> ramp()
{
    QVector<int> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = i;
    return codes;
}

// The grid with one value replaced (row and column from 0).
QByteArray gridWith(int row, int column, const QByteArray &value)
{
    // The text ends in a line end, so the split gives 17 pieces, the last one empty; joining them
    // puts that line end back.
    QList<QByteArray> lines = grid(",").split('\n');
    QList<QByteArray> values = lines[row].split(',');
    values[column] = value;
    lines[row] = values.join(',');
    return lines.join('\n');
}

} // namespace

// The two tables drive CodesFile::parse() on texts in memory: accepted layouts must all give
// ramp(), refused ones an exact message and no codes. The last two tests cover format() against
// parse(), and read() with files on disk.
class TestCodesFile : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void formatReadsBack();
    void readsFromDisk();
};

void TestCodesFile::accepted_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("grid, commas") << grid(",");
    QTest::newRow("grid, commas and blanks") << grid(", ");
    QTest::newRow("grid, semicolons") << grid(";");
    QTest::newRow("grid, tabs") << grid("\t");
    QTest::newRow("grid, blanks") << grid(" ");
    QTest::newRow("grid, runs of blanks") << grid("   ");
    QTest::newRow("grid, CRLF") << grid(",", "\r\n");
    // chopped(1) takes off the final line end, so the last row is closed by the end of the text.
    QTest::newRow("grid, no line end at the end") << grid(",").chopped(1);
    QTest::newRow("grid, UTF-8 BOM") << "\xEF\xBB\xBF" + grid(",");
    // Comments stand alone and after values, and neither they nor blank lines count as rows.
    QTest::newRow("grid, comments and blank lines")
        << "# sweep step 3\n\n" + grid(",").replace("\n", " # row\n") + "\n# end\n";
    QTest::newRow("256 lines") << oneALine(256);
    QTest::newRow("256 lines, CRLF, BOM") << "\xEF\xBB\xBF" + oneALine(256).replace("\n", "\r\n");
    // A plus sign and leading zeros do not change a value: +0 is 0 and +0001 is 1.
    QTest::newRow("signs") << gridWith(0, 0, "+0").replace(",1,", ",+0001,");
    QByteArray full = "# " + QByteArray(1024 * 1024, 'c');
    // The 256 lines take 914 bytes and the comment's line end one more, so the comment is cut to
    // 1047661 bytes and the sum is exactly 1048576, the largest size accepted.
    full = full.left(1024 * 1024 - oneALine(256).size() - 1) + "\n" + oneALine(256);
    QTest::newRow("exactly 1 MiB, most of it a comment") << full;
}

void TestCodesFile::accepted()
{
    QFETCH(QByteArray, text);
    const CodesFile::Result r = CodesFile::parse(text, QStringLiteral("codes.csv"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.codes, ramp());
}

void TestCodesFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("1024") << gridWith(2, 5, "1024")
                          << "codes.csv:3: column 6: 1024 is outside 0-1023";
    QTest::newRow("-1") << gridWith(0, 0, "-1") << "codes.csv:1: column 1: -1 is outside 0-1023";
    QTest::newRow("not a number") << gridWith(15, 15, "12a")
                                  << "codes.csv:16: column 16: '12a' is not a number";
    QTest::newRow("empty value") << gridWith(4, 3, "") << "codes.csv:5: column 4: empty value";
    QTest::newRow("15 values in a row")
        << grid(",").replace("\n240,", "\n") << "codes.csv:16: 15 values; a row has 16";
    QTest::newRow("17 values in a row")
        << grid(",").replace("\n16,", "\n16,16,") << "codes.csv:2: 17 values; a row has 16";
    // Cut just before 240, so row 16 is gone whole. Too few rows are reported at the last line
    // there is.
    QTest::newRow("15 rows") << grid(",").left(grid(",").lastIndexOf("240,"))
                             << "codes.csv:15: 15 rows; a grid has 16";
    QTest::newRow("17 rows") << grid(",") + "# more\n" + grid(",").left(50)
                             << "codes.csv:18: extra row; a grid has 16 rows";
    QTest::newRow("255 lines") << oneALine(255) << "codes.csv:255: 255 values; expected 256";
    QTest::newRow("257 lines") << oneALine(257) << "codes.csv:257: extra value; expected 256";
    QTest::newRow("two values on line 9 of 256") << oneALine(256).replace("\n8\n", "\n8 8\n")
                                                 << "codes.csv:9: 2 values; expected one a line";
    QTest::newRow("empty file") << QByteArray() << "codes.csv:1: no codes; expected 256";
    QTest::newRow("comments only")
        << QByteArray("# a\n# b\n") << "codes.csv:2: no codes; expected 256";
    QTest::newRow("hexadecimal") << gridWith(1, 1, "0x10")
                                 << "codes.csv:2: column 2: '0x10' is not a number";
    // Bytes the number reader stops at: each would have sent another code. Controls are shown
    // escaped, so the message neither ends at the NUL nor acts on the terminal.
    QTest::newRow("NUL inside a value, one a line") << oneALine(256).replace("\n4\n",
        QByteArray("\n1\0"
                   "023\n",
            7)) << "codes.csv:5: '1\\x00023' is not a number";
    // The length is given because a plain C string would end at the NUL. The literal is in two
    // parts because \0 followed by 02 would be read as one octal escape.
    QTest::newRow("NUL inside a grid value") << gridWith(2, 3,
        QByteArray("1\0"
                   "023",
            5)) << "codes.csv:3: column 4: '1\\x00023' is not a number";
    QTest::newRow("NUL after a value") << gridWith(0, 0, QByteArray("7\0", 2))
                                       << "codes.csv:1: column 1: '7\\x00' is not a number";
    QTest::newRow("escape sequences after a value")
        << gridWith(0, 1, "5\x1b[2J\x1b]0:owned\x07")
        << "codes.csv:1: column 2: '5\\x1b[2J\\x1b]0:owned\\x07' is not a number";
    QTest::newRow("DEL after a value")
        << gridWith(9, 9, "9\x7f") << "codes.csv:10: column 10: '9\\x7f' is not a number";
    QTest::newRow("a sign alone") << gridWith(0, 2, "+")
                                  << "codes.csv:1: column 3: '+' is not a number";
    QTest::newRow("two signs") << gridWith(0, 2, "--5")
                               << "codes.csv:1: column 3: '--5' is not a number";
    QTest::newRow("one byte over 1 MiB") << QByteArray(1024 * 1024 + 1,
        '\n') << "codes.csv:0: larger than 1048576 bytes (1 MiB), the most a codes file holds";
}

void TestCodesFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const CodesFile::Result r = CodesFile::parse(text, QStringLiteral("codes.csv"));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
    // A refusal hands out no codes, not even those read before the faulty line.
    QVERIFY(r.codes.isEmpty());
}

void TestCodesFile::formatReadsBack()
{
    QVector<int> codes(256);
    // The values wrap past 1023, so they are neither sorted nor equal to their positions: entry 28
    // is 1036 - 1024 = 12.
    for (int i = 0; i < 256; ++i)
        codes[i] = (i * 37) % 1024;
    // The formula gives 219 here; 1023 puts the top of the range into the round trip.
    codes[255] = 1023;
    const QByteArray text = CodesFile::format(codes);
    QCOMPARE(text.count('\n'), 16);
    QVERIFY(text.startsWith("0,37,74,"));
    const CodesFile::Result r = CodesFile::parse(text, QStringLiteral("x"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.codes, codes);
}

void TestCodesFile::readsFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("codes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(oneALine(256));
    // Closing writes out what is buffered, so that read() finds the whole file.
    file.close();

    const CodesFile::Result good = CodesFile::read(path);
    QVERIFY2(good.ok, qPrintable(good.error));
    QCOMPARE(good.codes, ramp());

    // Refused by its size, not read: a sparse file takes no disk and would take 1 GiB of memory.
    const QString huge = dir.filePath(QStringLiteral("huge.txt"));
    QFile big(huge);
    // Resizing sets the length without writing any data: 1 << 30 bytes is 1 GiB.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    big.close();
    QCOMPARE(CodesFile::read(huge).error,
        huge
            + QStringLiteral(":0: larger than 1048576 bytes (1 MiB), the most a codes file holds"));
#ifdef Q_OS_UNIX
    // A device that never ends is read one byte past the limit.
    QCOMPARE(CodesFile::read(QStringLiteral("/dev/zero")).error,
        QStringLiteral(
            "/dev/zero:0: larger than 1048576 bytes (1 MiB), the most a codes file holds"));
#endif

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    const CodesFile::Result bad = CodesFile::read(missing);
    QVERIFY(!bad.ok);
    QVERIFY2(bad.error.startsWith(missing + QStringLiteral(":0: ")), qPrintable(bad.error));
}

// No application object is made: nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestCodesFile)
#include "tst_codesfile.moc"
