// The voltage table's cell check on the texts its fuzzer showed to matter: signs, leading zeros,
// white space around the number, digits that are not ASCII, numbers beyond any integer.
#include "mainwindow.h"

#include <QtTest>

class CellCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Used for accepted texts only; in the refused rows the 0 is a filler, as parse() then
        // expects -1.
        QTest::addColumn<int>("code");

        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("largest") << "1023" << true << 1023;
        QTest::newRow("one too many") << "1024" << false << 0;
        QTest::newRow("leading zeros") << "0500" << true << 500;
        QTest::newRow("many leading zeros") << "000000000000000000001023" << true << 1023;
        QTest::newRow("plus sign") << "+7" << true << 7;
        // A minus sign alone is no reason to refuse: -0 is 0 and in range, while -1 falls below
        // it.
        QTest::newRow("minus zero") << "-0" << true << 0;
        QTest::newRow("minus one") << "-1" << false << 0;
        QTest::newRow("spaces around") << " 12 " << true << 12;
        QTest::newRow("tab and line end") << "\t12\n" << true << 12;
        // The escape takes exactly four hex digits, so this is U+3000 followed by an ASCII 12.
        QTest::newRow("ideographic space") << QString::fromUtf8("\u300012") << true << 12;
        QTest::newRow("space inside") << "1 2" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("only a sign") << "+" << false << 0;
        QTest::newRow("two signs") << "+-1" << false << 0;
        QTest::newRow("trailing letter") << "12a" << false << 0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0;
        QTest::newRow("exponent") << "1e2" << false << 0;
        QTest::newRow("fraction") << "1.0" << false << 0;
        QTest::newRow("group separator") << "1,000" << false << 0;
        // Unicode counts these as the digits 1 and 2, yet only ASCII digits may make a number,
        // unlike the white space above.
        QTest::newRow("full-width digits") << QString::fromUtf8("\uff11\uff12") << false << 0;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
        // This is 2^32, which cut to 32 bits would be 0 and pass for a valid code.
        QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << false << 0;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, code);

        // No accepted text gives -1, so a refused text that still wrote a code, even 0, would
        // show.
        int parsed = -1;
        QCOMPARE(MainWindow::mw_parseCode(text, &parsed), accepted);
        // A refused text leaves the code as it was.
        QCOMPARE(parsed, accepted ? code : -1);
    }
};

QTEST_MAIN(CellCodeTest)
#include "tst_cellcode.moc"
