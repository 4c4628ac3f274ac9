// The voltage table's undo and redo, and where the keyboard focus is after a refused code.
#include "ch347sim.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QUndoStack>
#include <QtTest>
#include <memory>

namespace {

// These are indexes into comboBox_icdCmd, so the values have to follow the order of that list's
// items.
enum Command { kZero = 0, kSameValue = 1, kDifferentValues = 2 };

// Index k stands for row k / 16, column k % 16, the order cellCodes() reads in, so a test can
// overwrite single entries to describe a mixed table.
QList<int> uniform(int code)
{
    return QVector<int>(256, code).toList();
}

} // namespace

// Every test gets its own window with the UART open. Edits come in two ways: type() sets a cell's
// text directly, while typeInEditor() goes through focus, editor and keys, which the focus test
// needs. Results are checked on three sides: the cells, the lines logged, and the codes the
// simulated board holds after a send.
class UndoTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

    QTableWidget *table() const { return fx->child<QTableWidget>("tableWidget_volInput"); }
    // No editor or focus is involved, so this works without showing the window.
    void type(int row, int column, const QString &text) { fx->cell(row, column)->setText(text); }
    void command(int index) { fx->combo("comboBox_icdCmd")->setCurrentIndex(index); }
    // Cells are compared as numbers, not by spelling: "0300" and "300" both read as 300.
    QList<int> cellCodes() const
    {
        QList<int> codes;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                codes << fx->cell(row, column)->text().toInt();
        return codes;
    }
    // What the board holds once the table has been sent to all DACs with "异值配置".
    QList<int> boardCodes()
    {
        // The command chosen before the send is put back, so a test in the same-value mode stays
        // in it. sameValueFillIsOneStep() relies on this when it goes on to redo after a board
        // check.
        const int command = fx->combo("comboBox_icdCmd")->currentIndex();
        fx->sendVoltage(kDifferentValues, 0, 0);
        fx->combo("comboBox_icdCmd")->setCurrentIndex(command);
        QList<int> codes;
        // Channels count from 1 and cells from 0: cell (3, 4) has index 52 and is read from
        // channel 53.
        for (int channel = 1; channel <= 256; ++channel)
            codes << ch347sim_code(0, channel);
        return codes;
    }
    // Looks in the first menu only, and matches by prefix because the text also carries the step's
    // name, as in "撤销 编辑第3行第3列". The result is null when no action matches, so callers verify it
    // first.
    QAction *menuAction(const QString &prefix) const
    {
        const QList<QAction *> top = fx->window().menuBar()->actions();
        for (QAction *action : top.first()->menu()->actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    }
    void showActive()
    {
        fx->window().show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks need this call.
        QApplication::setActiveWindow(&fx->window());
        QApplication::processEvents();
    }
    // Types text into the cell's own editor and presses Return, as the operator does.
    void typeInEditor(int row, int column, const QString &text)
    {
        table()->setCurrentCell(row, column);
        table()->setFocus();
        // The open editor takes the focus from the table, which is how the next line finds it.
        table()->editItem(fx->cell(row, column));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // With the old text selected, the typed keys replace it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate stores the text from the event loop.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void expectInputBox()
    {
        const QList<ShownBox> boxes = fx->takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("ERROR"));
        QCOMPARE(boxes[0].text, QStringLiteral("plase input 0-1023 digit!"));
    }

private slots:
    // A new window for each test means that the undo history starts empty, and the log is dropped
    // so that tests see only lines of their own.
    void init()
    {
        fx.reset(new WindowFixture);
        QVERIFY(fx->openUart());
        fx->takeLog();
    }
    void cleanup() { fx.reset(); }

    // The two commands treat a refusal differently: one restores a single cell, the other fills
    // the whole table with the previous code. The focus has to end in the same place for both.
    void focusStaysOnTheRefusedCell_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");

        QTest::newRow("异值配置, above 1023") << int(kDifferentValues) << "1024";
        QTest::newRow("异值配置, letters") << int(kDifferentValues) << "abc";
        QTest::newRow("同值配置, above 1023") << int(kSameValue) << "1024";
        QTest::newRow("同值配置, negative") << int(kSameValue) << "-3";
    }

    void focusStaysOnTheRefusedCell()
    {
        QFETCH(int, command);
        QFETCH(QString, text);

        showActive();
        // The fetched variable hides the method of the same name, hence the explicit this.
        this->command(command);
        // A valid 12 comes first, so the later check shows that the previous code returns and not
        // just the initial 0.
        typeInEditor(4, 7, QStringLiteral("12"));
        QVERIFY(fx->takeBoxes().isEmpty());
        fx->takeLog();

        typeInEditor(4, 7, text);
        expectInputBox();
        QCOMPARE(fx->cell(4, 7)->text(), QStringLiteral("12"));
        // Back in the window, as the window manager does once the box is gone.
        QCOMPARE(fx->window().focusWidget(), static_cast<QWidget *>(table()));
        showActive();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table()));
        QCOMPARE(table()->currentRow(), 4);
        QCOMPARE(table()->currentColumn(), 7);

        // The next keys go to the table: a digit opens the refused cell's editor.
        QTest::keyClick(table(), Qt::Key_5);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // The key starts a new text: the editor holds "5", not "125".
        QCOMPARE(editor->text(), QStringLiteral("5"));
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void eachEditIsOneStep()
    {
        command(kDifferentValues);
        type(0, 0, "10");
        type(3, 4, "20");
        type(3, 4, "0300"); // kept as typed, stored as 300
        // The two edits of cell (3, 4) count separately; steps on the same cell are not merged.
        QCOMPARE(fx->window().mw_tableUndoStack()->count(), 3);
        fx->takeLog();

        fx->window().mw_tableUndoStack()->undo();
        QCOMPARE(fx->cell(3, 4)->text(), QStringLiteral("20"));
        // Step names count rows and columns from 1, so cell (3, 4) appears as 第4行第5列.
        QCOMPARE(fx->takeLog(), QStringList { "撤销 编辑第4行第5列：改变了1个单元格" });
        fx->window().mw_tableUndoStack()->undo();
        fx->window().mw_tableUndoStack()->undo();
        QCOMPARE(cellCodes(), uniform(0));
        QCOMPARE(boardCodes(), uniform(0));

        fx->window().mw_tableUndoStack()->redo();
        fx->window().mw_tableUndoStack()->redo();
        // Dropping the lines of the first two redos leaves only the third one's line to compare.
        fx->takeLog();
        fx->window().mw_tableUndoStack()->redo();
        QCOMPARE(fx->takeLog(), QStringList { "重做 编辑第4行第5列：改变了1个单元格" });
        QList<int> expected = uniform(0);
        expected[0] = 10;
        expected[3 * 16 + 4] = 300;
        QCOMPARE(cellCodes(), expected);
        QCOMPARE(boardCodes(), expected);
        // Undoing is no edit: no cell line.
        QVERIFY(fx->logLinesStartingWith(QStringLiteral("Cell at (")).isEmpty());
    }

    void sameValueFillIsOneStep_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filled");

        QTest::newRow("a valid code") << "600" << 600;
        // The refused text fills the table with the cell's previous code: undoable too.
        QTest::newRow("a refused text") << "2000" << 20;
    }

    // Three different codes are set first, so a single undo has to bring back a mixed table and
    // not just one value.
    void sameValueFillIsOneStep()
    {
        QFETCH(QString, typed);
        QFETCH(int, filled);

        command(kDifferentValues);
        type(0, 0, "10");
        type(0, 1, "20");
        type(15, 15, "1023");
        QList<int> before = uniform(0);
        before[0] = 10;
        before[1] = 20;
        before[255] = 1023;
        command(kSameValue);
        // Counted after the setup edits, so the difference of one belongs to the fill alone,
        // although it changes hundreds of cells.
        const int steps = fx->window().mw_tableUndoStack()->count();

        type(0, 1, typed);
        // Only the refused text raises a box; it is dropped here so that the check after the undo
        // starts from none.
        fx->takeBoxes();
        QCOMPARE(cellCodes(), uniform(filled));
        QCOMPARE(fx->window().mw_tableUndoStack()->count(), steps + 1);
        fx->takeLog();

        fx->window().mw_tableUndoStack()->undo();
        // The log is taken before boardCodes() sends anything, so the count of one covers the undo
        // alone.
        const QStringList lines = fx->takeLog();
        QCOMPARE(cellCodes(), before);
        QCOMPARE(boardCodes(), before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("撤销 同值配置填充%1：").arg(filled)),
            qPrintable(lines.first()));
        QVERIFY(fx->takeBoxes().isEmpty());

        fx->window().mw_tableUndoStack()->redo();
        QCOMPARE(cellCodes(), uniform(filled));
        QCOMPARE(boardCodes(), uniform(filled));
    }

    // The keys and the menu reach the same steps.
    void keysAndMenu()
    {
        showActive();
        command(kDifferentValues);
        type(2, 2, "77");
        // The current cell is moved away from the edited one, to show that undo finds its cell by
        // itself.
        table()->setCurrentCell(0, 0);
        table()->setFocus();

        QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("0"));
        QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("77"));

        QAction *undo = menuAction(QStringLiteral("撤销"));
        QAction *redo = menuAction(QStringLiteral("重做"));
        QVERIFY(undo);
        QVERIFY(redo);
        QCOMPARE(undo->text(), QStringLiteral("撤销 编辑第3行第3列"));
        undo->trigger();
        QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("0"));
        // The edit was the only step, so nothing is left to undo.
        QVERIFY(!undo->isEnabled());
        redo->trigger();
        QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("77"));
    }

    // The log pane keeps its own undo: Ctrl+Z there leaves the table alone.
    void textFieldsKeepTheirOwnUndo()
    {
        showActive();
        command(kDifferentValues);
        type(2, 2, "77");
        auto *timeout = fx->child<QLineEdit>("lineEdit_uartTimeOut");
        timeout->setFocus();
        QTest::keyClicks(timeout, QStringLiteral("5"));
        QTest::keyClick(timeout, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(timeout->text(), QStringLiteral("0"));
        // The 77 is still an undoable step at this point, so a Ctrl+Z that reached the table would
        // have turned it back to 0.
        QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("77"));
    }

    // What counts is the code before and after the edit. Both cells end at 0, as they began, so
    // the history stays empty even though "abc" was briefly in one of them.
    void nothingChangedIsNoStep()
    {
        command(kZero);
        type(1, 1, "0"); // the same code
        type(1, 2, "abc"); // refused, restored
        fx->takeBoxes();
        QCOMPARE(fx->window().mw_tableUndoStack()->count(), 0);
    }
};

// The macro supplies main() with a QApplication, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(UndoTest)
#include "tst_undo.moc"
