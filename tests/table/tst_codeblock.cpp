// Clipboard rectangles of codes, and the heat map's shades.
#include "codeblock.h"
#include "heatshade.h"

#include <QtMath>
#include <QtTest>

// Checks three things: clipboard text read into a rectangle of codes, the same rectangle written
// back as text, and the heat map's background and text colours. Clipboard input goes through
// readForTable, so each reading case works against a table of 16 by 16. Where a slot has a partner
// ending in _data, Qt Test runs the slot once for each row the partner adds, and QFETCH picks up
// that row's values. The colour cases walk through all codes from 0 to 1023 instead. The macro
// makes the failure enum known to Qt's metatypes, so it can be the type of a data column.
Q_DECLARE_METATYPE(CodeBlockRead::Failure)

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor &c)
{
    // Turns an 8-bit channel into linear light between 0 and 1: 255 becomes 1.0 and 0 stays 0. The
    // three weights below add up to 1, so white has luminance 1 and black 0.
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : qPow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// The voltage table's size.
CodeBlockRead readForTable(const QString &text)
{
    // With both limits at 16, a seventeenth row or column is already too large.
    return readCodeBlock(text, 16, 16);
}

// The lighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1, black and white give 1.05 / 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

class CodeBlockTest : public QObject
{
    Q_OBJECT

private slots:
    // Codes are listed row by row: two rows "0 5" and "6 7" are expected as 0, 5, 6, 7. A final
    // line break ends the last row and does not start another.
    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QVector<int>>("codes");

        QTest::newRow("one value") << "7" << 1 << 1 << QVector<int> { 7 };
        QTest::newRow("a spreadsheet's row, final line break")
            << "1\t2\t1023\n"
            << 1 << 3 << QVector<int> { 1, 2, 1023 };
        QTest::newRow("two rows, Windows line ends") << "0\t5\r\n6\t7\r\n"
                                                     << 2 << 2 << QVector<int> { 0, 5, 6, 7 };
        QTest::newRow("a column") << "1\n2\n3" << 3 << 1 << QVector<int> { 1, 2, 3 };
        QTest::newRow("blanks and signs as a cell takes them")
            << " 5\t+6\t0500\t-0" << 1 << 4 << QVector<int> { 5, 6, 500, 0 };
    }

    void reads()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QVector<int>, codes);

        const CodeBlockRead read = readForTable(text);
        QVERIFY(read.ok());
        QCOMPARE(read.block.rows, rows);
        QCOMPARE(read.block.columns, columns);
        QCOMPARE(read.block.codes, codes);
    }

    // Rows and columns count from zero, and -1 means that the failure has no such position.
    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CodeBlockRead::Failure>("failure");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("found");

        using F = CodeBlockRead::Failure;
        QTest::newRow("nothing") << "" << F::Empty << -1 << -1 << "";
        QTest::newRow("only a line break") << "\n" << F::Empty << -1 << -1 << "";
        QTest::newRow("above 1023") << "1\t1024" << F::BadValue << 0 << 1 << "1024";
        QTest::newRow("negative, second row") << "1\t2\n3\t-1" << F::BadValue << 1 << 1 << "-1";
        QTest::newRow("empty field") << "1\t\t3" << F::BadValue << 0 << 1 << "";
        // The tab opens a third field, which is empty, so the fault lies in column 2.
        QTest::newRow("trailing tab") << "1\t2\t" << F::BadValue << 0 << 2 << "";
        QTest::newRow("a word") << "volts" << F::BadValue << 0 << 0 << "volts";
        QTest::newRow("decimal point") << "2.5" << F::BadValue << 0 << 0 << "2.5";
        // Only the final line break is dropped; a blank line between rows is a row with one empty
        // field.
        QTest::newRow("blank line inside") << "1\n\n2" << F::BadValue << 1 << 0 << "";
        // The whole row is at fault and not one field, so there is a row but no column.
        QTest::newRow("short second row") << "1\t2\t3\n4\t5" << F::Ragged << 1 << -1 << "";
        QTest::newRow("comma separated") << "1,2" << F::BadValue << 0 << 0 << "1,2";
    }

    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(CodeBlockRead::Failure, failure);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, found);

        const CodeBlockRead read = readForTable(text);
        QVERIFY(!read.ok());
        QCOMPARE(read.failure, failure);
        QCOMPARE(read.row, row);
        QCOMPARE(read.column, column);
        QCOMPARE(read.text, found);
    }

    // The first row sets the expected width, 3, while found holds what the short row really has,
    // 2.
    void raggedRowCountsItsValues()
    {
        const CodeBlockRead read = readForTable(QStringLiteral("1\t2\t3\n4\t5"));
        QCOMPARE(read.found, 2);
        QCOMPARE(read.block.columns, 3);
    }

    // A block larger than the table is refused by its size alone, whatever it holds, and in
    // the memory of a block that fits.
    void refusesALargerBlockBeforeReadingIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");

        // One line of 30,000 values followed by 29,999 lines of one value. Filled out to a
        // rectangle this would be 900 million codes, so the size has to be judged before room for
        // the codes is made.
        const QString wide = QStringLiteral("0\t").repeated(29999) + QStringLiteral("0\n");
        QTest::newRow("30,000 values, then 29,999 short lines")
            << wide + QStringLiteral("0\n").repeated(29999) << 30000 << 30000;
        QTest::newRow("17 rows") << QStringLiteral("1\n").repeated(17) << 17 << 1;
        // The word would be a bad value in a block that fits; here the size is reported first. The
        // next row does the same for lines of unequal length.
        QTest::newRow("17 columns, a word among them")
            << QStringLiteral("1\t").repeated(16) + QStringLiteral("x") << 1 << 17;
        QTest::newRow("17 rows of different lengths")
            << QStringLiteral("1\t2\n3\n").repeated(8) + QStringLiteral("4") << 17 << 2;
        QTest::newRow("Windows line ends, final one accepted")
            << QStringLiteral("5\r\n").repeated(17) << 17 << 1;
    }

    void refusesALargerBlockBeforeReadingIt()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QFETCH(int, columns);

        const CodeBlockRead read = readForTable(text);
        QCOMPARE(read.failure, CodeBlockRead::Failure::TooLarge);
        QCOMPARE(read.block.rows, rows);
        QCOMPARE(read.block.columns, columns);
        QVERIFY(read.block.codes.isEmpty());
    }

    void theWholeTableFits()
    {
        // Fifteen values with a tab and one with a line break make a row of 16; sixteen such rows
        // give the 256 codes, the largest block accepted.
        const QString text
            = (QStringLiteral("1023\t").repeated(15) + QStringLiteral("1023\n")).repeated(16);
        const CodeBlockRead read = readForTable(text);
        QVERIFY(read.ok());
        QCOMPARE(read.block.codes, QVector<int>(256, 1023));
    }

    void writesWhatItReads()
    {
        CodeBlock block;
        block.rows = 2;
        block.columns = 3;
        block.codes = { 0, 1023, 7, 300, 301, 302 };
        const QString text = writeCodeBlock(block);
        QCOMPARE(text, QStringLiteral("0\t1023\t7\n300\t301\t302\n"));
        QCOMPARE(readForTable(text).block.codes, block.codes);
    }

    void shadesRunFromLightToDark()
    {
        QVERIFY(luminance(heatBackground(0)) > 0.9);
        QVERIFY(luminance(heatBackground(1023)) < 0.05);
        // Above the highest possible luminance of 1, so code 0 passes the first comparison.
        double previous = 2.0;
        for (int code = 0; code <= 1023; ++code) {
            const double now = luminance(heatBackground(code));
            // Equal neighbours are allowed, because 1024 codes can share the same 8-bit colours.
            QVERIFY2(now <= previous, qPrintable(QString::number(code)));
            previous = now;
        }
        // The loop would accept a scale that jumps straight from light to dark; these two checks
        // need a middle shade apart from both ends.
        QVERIFY(luminance(heatBackground(512)) < luminance(heatBackground(0)));
        QVERIFY(luminance(heatBackground(512)) > luminance(heatBackground(1023)));
    }

    // WCAG's 4.5:1 for normal text, at every code.
    void textIsReadableOnEveryShade()
    {
        for (int code = 0; code <= 1023; ++code) {
            const QColor shade = heatBackground(code);
            QVERIFY2(contrast(shade, heatText(shade)) >= 4.5, qPrintable(QString::number(code)));
        }
        QCOMPARE(heatText(heatBackground(0)), QColor(Qt::black));
        QCOMPARE(heatText(heatBackground(1023)), QColor(Qt::white));
    }
};

QTEST_MAIN(CodeBlockTest)
#include "tst_codeblock.moc"
