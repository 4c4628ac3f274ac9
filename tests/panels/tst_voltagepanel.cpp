// The voltage area: cell edits, the same-value fill, the group lists and the selectors sent.
#include "ch347sim.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>
#include <memory>

namespace {

// Builds the log line expected for one edit. Positions count from 0 and the blanks inside the
// brackets matter: cellLine(2, 3, 500) gives "Cell at ( 2 , 3 ) changed to: 500". The value is the
// code as a number, even where the cell keeps another spelling such as "0500".
QString cellLine(int row, int column, int value)
{
    return QStringLiteral("Cell at ( %1 , %2 ) changed to: %3").arg(row).arg(column).arg(value);
}

// The command list's positions.
enum Command { kZero = 0, kSameValue = 1, kDifferentValues = 2 };

// Both ends are included: numbered("编号", 1, 20) gives twenty names. A first above last gives an
// empty list.
QStringList numbered(const QString &prefix, int first, int last)
{
    QStringList names;
    for (int n = first; n <= last; ++n)
        names << prefix + QString::number(n);
    return names;
}

} // namespace

// Each test edits cells or selectors in a new window, then follows the effect outwards: the cell
// texts, the "Cell at (" log lines, the error boxes, and finally what the simulated board
// received. Most edits are made under a chosen command, since the command decides whether one cell
// or the whole table changes.
class VoltagePanelTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

    // Setting the text directly feeds the table's change handling without opening an editor.
    void type(int row, int column, const QString &text) { fx->cell(row, column)->setText(text); }
    // Returns texts and not numbers, since several tests depend on the spelling a cell keeps.
    QStringList cellTexts() const
    {
        QStringList texts;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                texts << fx->cell(row, column)->text();
        return texts;
    }
    // The board's 256 codes after the table was sent with the given command to all DACs.
    QList<int> boardCodesAfterSend(int command)
    {
        // Group 0 and subgroup 0 select "所有DAC", so the frame addresses the whole board.
        fx->sendVoltage(command, 0, 0);
        QList<int> codes;
        // Channels count from 1, so the code of cell (row, column) lands at list index row * 16 +
        // column and is read from the channel one higher.
        for (int channel = 1; channel <= 256; ++channel)
            codes << ch347sim_code(0, channel);
        return codes;
    }
    static QList<int> allCodes(int code)
    {
        QList<int> codes;
        for (int k = 0; k < 256; ++k)
            codes << code;
        return codes;
    }
    // The lines are picked out before takeLog() drops the log; the other way round there would be
    // nothing to find. Each call therefore reports only the edits since the last one.
    QStringList takeCellLines()
    {
        QStringList lines = fx->logLinesStartingWith(QStringLiteral("Cell at ("));
        fx->takeLog();
        return lines;
    }
private slots:
    void init()
    {
        fx.reset(new WindowFixture);
        QVERIFY(fx->openUart());
        // Lines from start-up and from opening the UART are dropped, so the exact comparisons in
        // the tests see only their own edits.
        fx->takeLog();
    }
    void cleanup() { fx.reset(); }

    void startState()
    {
        QCOMPARE(fx->items("comboBox_icdSubGroup"), QStringList { "所有DAC" });
        QCOMPARE(cellTexts(), QStringList(QVector<QString>(256, "0").toList()));
        // Pending events are handled first, so that the log pane is up to date when it is read.
        // The pane is searched because init() has already emptied the fixture's log.
        QCoreApplication::processEvents();
        QVERIFY(!fx->child<QPlainTextEdit>("plainTextEdit_logOutput")
                     ->toPlainText()
                     .contains(QStringLiteral("Cell at (")));
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void sameValueFillsEveryCell()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        // Choosing the command changes no cell by itself; the fill waits for an edit.
        QCOMPARE(cellTexts(), QStringList(QVector<QString>(256, "0").toList()));

        type(2, 3, "500");
        // The order is part of the check: the edited cell is logged first, then the other 255 row
        // by row.
        QStringList expected { cellLine(2, 3, 500) };
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                if (row != 2 || column != 3)
                    expected << cellLine(row, column, 500);
        QCOMPARE(takeCellLines(), expected);
        QCOMPARE(cellTexts(), QStringList(QVector<QString>(256, "500").toList()));
        QCOMPARE(boardCodesAfterSend(kSameValue), allCodes(500));

        // The same code in another spelling changes that cell only, and keeps its spelling.
        type(5, 5, "0500");
        QCOMPARE(takeCellLines(), QStringList { cellLine(5, 5, 500) });
        QCOMPARE(fx->cell(5, 5)->text(), QStringLiteral("0500"));
        QCOMPARE(fx->cell(5, 6)->text(), QStringLiteral("500"));

        // A new code rewrites every other cell in plain decimal.
        type(15, 15, "7");
        // One line for the typed cell and 255 for the rest. Cell (5, 5) loses its "0500" here as
        // well.
        QCOMPARE(takeCellLines().size(), 256);
        QCOMPARE(cellTexts(), QStringList(QVector<QString>(256, "7").toList()));
        QCOMPARE(boardCodesAfterSend(kSameValue), allCodes(7));
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void otherCommandsChangeOneCell_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("boardCode");

        // "参数归零" zeroes the outputs, whatever the table holds.
        QTest::newRow("参数归零") << int(kZero) << 0;
        QTest::newRow("异值配置") << int(kDifferentValues) << 700;
    }

    void otherCommandsChangeOneCell()
    {
        QFETCH(int, command);
        QFETCH(int, boardCode);

        fx->combo("comboBox_icdCmd")->setCurrentIndex(command);
        type(1, 1, "700");
        QCOMPARE(takeCellLines(), QStringList { cellLine(1, 1, 700) });
        QStringList expected = QVector<QString>(256, "0").toList();
        // Cell (1, 1) has index 1 * 16 + 1 = 17, which is channel 18 on the board.
        expected[17] = QStringLiteral("700");
        QCOMPARE(cellTexts(), expected);

        fx->sendVoltage(command, 0, 0);
        QCOMPARE(ch347sim_code(0, 18), boardCode);
        // The channels on either side stay at 0, which would show a table sent one position off.
        QCOMPARE(ch347sim_code(0, 17), 0);
        QCOMPARE(ch347sim_code(0, 19), 0);
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void invalidInputRestoresTheCode_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("above 1023") << "1024";
        QTest::newRow("negative") << "-1";
        QTest::newRow("trailing letter") << "12a";
        QTest::newRow("cleared") << "";
        QTest::newRow("hexadecimal") << "0x10";
        QTest::newRow("fraction") << "5.0";
        QTest::newRow("inner blank") << "5 0";
        // A thousand digits do not fit any integer type, so this row checks that a failed
        // conversion is refused like a value out of range.
        QTest::newRow("very long number") << QString(1000, QLatin1Char('1'));
        QTest::newRow("very long text") << QString(5000, QLatin1Char('x'));
    }

    void invalidInputRestoresTheCode()
    {
        QFETCH(QString, text);

        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        // A code other than the initial 0 shows that the previous code comes back and the cell is
        // not simply zeroed.
        type(0, 0, "37");
        fx->takeLog();

        type(0, 0, text);
        fx->expectErrorBoxes({ "plase input 0-1023 digit!" });
        QCOMPARE(fx->cell(0, 0)->text(), QStringLiteral("37"));
        // The restored cell passes through the handler like an edit.
        QCOMPARE(takeCellLines(), QStringList { cellLine(0, 0, 37) });
        QList<int> expected = allCodes(0);
        expected[0] = 37;
        QCOMPARE(boardCodesAfterSend(kDifferentValues), expected);
    }

    // The refused text falls back to the edited cell's previous code, and the same-value mode then
    // spreads that code. Cell (0, 1) held 20, so all cells become 20, including (0, 0), which held
    // 10.
    void invalidInputInSameValueModeFillsWithThePreviousCode()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        type(0, 0, "10");
        type(0, 1, "20");
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        fx->takeLog();

        type(0, 1, "abc");
        fx->expectErrorBoxes({ "plase input 0-1023 digit!" });
        const QStringList lines = takeCellLines();
        QCOMPARE(lines.size(), 256);
        // The edited cell is again logged first, with the restored code and not the refused text.
        QCOMPARE(lines.first(), cellLine(0, 1, 20));
        QCOMPARE(cellTexts(), QStringList(QVector<QString>(256, "20").toList()));
        // Sent as different values, so that the board shows what each cell holds.
        QCOMPARE(boardCodesAfterSend(kDifferentValues), allCodes(20));
    }

    void validInputIsKeptAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");

        QTest::newRow("leading zero") << "0500" << 500;
        QTest::newRow("plus sign") << "+5" << 5;
        QTest::newRow("leading blank") << " 5" << 5;
        QTest::newRow("trailing blank") << "5 " << 5;
        QTest::newRow("largest") << "1023" << 1023;
        QTest::newRow("smallest") << "0" << 0;
        QTest::newRow("minus zero") << "-0" << 0;
    }

    void validInputIsKeptAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(int, code);

        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        // Cells start at "0", so without this 3 the "0" row would not change the cell's text at
        // all.
        type(9, 4, "3");
        fx->takeLog();
        type(9, 4, text);
        QVERIFY(fx->takeBoxes().isEmpty());
        // The cell keeps the operator's spelling, blanks and sign included, while the log line and
        // the board get the plain number: "+5" stays in the cell and 5 is sent.
        QCOMPARE(fx->cell(9, 4)->text(), text);
        QCOMPARE(takeCellLines(), QStringList { cellLine(9, 4, code) });
        QList<int> expected = allCodes(0);
        // Index 9 * 16 + 4 = 148, read from channel 149.
        expected[9 * 16 + 4] = code;
        QCOMPARE(boardCodesAfterSend(kDifferentValues), expected);
    }

    // The labels start at different numbers: the OPA groups run from 0 to 4, the single DACs from
    // 1 to 20.
    void groupChangeRefillsTheSubgroups_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QStringList>("subgroups");

        QTest::newRow("所有DAC") << 0 << QStringList { "所有DAC" };
        QTest::newRow("A/B分组") << 1 << QStringList { "A分组所有DAC", "B分组所有DAC" };
        QTest::newRow("OPA分组") << 2 << numbered("OPA分组", 0, 4);
        QTest::newRow("单个DAC") << 3 << numbered("编号", 1, 20);
    }

    void groupChangeRefillsTheSubgroups()
    {
        QFETCH(int, group);
        QFETCH(QStringList, subgroups);

        // From another group, so that every row is a change.
        fx->combo("comboBox_icdGroup")->setCurrentIndex(group == 3 ? 2 : 3);
        // The second subgroup is selected first, so the final check for index 0 shows that the
        // refill resets the selection. Both starting groups, 2 and 3, have a second entry.
        fx->combo("comboBox_icdSubGroup")->setCurrentIndex(1);
        fx->combo("comboBox_icdGroup")->setCurrentIndex(group);
        QCOMPARE(fx->items("comboBox_icdSubGroup"), subgroups);
        QCOMPARE(fx->combo("comboBox_icdSubGroup")->currentIndex(), 0);
    }

    // The type is the command's index plus one. Group 0 sends 0xAA for both selectors; the other
    // groups send their own index and the subgroup's index plus one. "OPA分组4" is group 2, subgroup
    // 4, and so sends 2 and 5.
    void selectorsSent_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("subGroup");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("groupSelector");
        QTest::addColumn<int>("subGroupSelector");

        QTest::newRow("参数归零 所有DAC") << 0 << 0 << 0 << 1 << 0xAA << 0xAA;
        QTest::newRow("同值配置 所有DAC") << 1 << 0 << 0 << 2 << 0xAA << 0xAA;
        QTest::newRow("异值配置 所有DAC, unchanged") << 2 << 0 << 0 << 3 << 0xAA << 0xAA;
        QTest::newRow("A分组所有DAC") << 1 << 1 << 0 << 2 << 1 << 1;
        QTest::newRow("B分组所有DAC") << 1 << 1 << 1 << 2 << 1 << 2;
        QTest::newRow("OPA分组0") << 0 << 2 << 0 << 1 << 2 << 1;
        QTest::newRow("OPA分组4") << 1 << 2 << 4 << 2 << 2 << 5;
        QTest::newRow("单个DAC 编号1") << 2 << 3 << 0 << 3 << 3 << 1;
        QTest::newRow("单个DAC 编号20") << 2 << 3 << 19 << 3 << 3 << 20;
    }

    void selectorsSent()
    {
        QFETCH(int, command);
        QFETCH(int, group);
        QFETCH(int, subGroup);
        QFETCH(int, type);
        QFETCH(int, groupSelector);
        QFETCH(int, subGroupSelector);

        fx->sendVoltage(command, group, subGroup);
        // No expected value is -1, so a value the simulator did not fill in cannot pass. The
        // counter is fetched along with the others but not compared.
        int gotType = -1, p0 = -1, p1 = -1, counter = -1;
        QCOMPARE(ch347sim_last_frame(0, &gotType, &p0, &p1, &counter), 1);
        QCOMPARE(gotType, type);
        QCOMPARE(p0, groupSelector);
        QCOMPARE(p1, subGroupSelector);
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QCOMPARE(ch347sim_frames(0, 0), 0);
        QVERIFY(fx->takeBoxes().isEmpty());
    }
};

// The macro supplies main() with a QApplication for the widgets; the moc file included below holds
// the meta-object code of the class above.
QTEST_MAIN(VoltagePanelTest)
#include "tst_voltagepanel.moc"
