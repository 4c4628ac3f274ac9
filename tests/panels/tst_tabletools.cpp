// The voltage table's tools inside the whole window: what they share with the cell handler, the
// keys and the frames sent. The tools on their own: tests/controllers/tst_tabletools.cpp.
#include "ch347sim.h"
#include "codesfile.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QUndoStack>
#include <QtTest>
#include <memory>

namespace {

enum Command { kZero = 0, kSameValue = 1, kDifferentValues = 2 };

// A table with a different code in every cell, the extremes included.
QVector<int> ramp()
{
    QVector<int> codes;
    for (int k = 0; k < 256; ++k)
        codes << (k == 255 ? 1023 : k * 4);
    return codes;
}

QByteArray grid(const QVector<int> &codes)
{
    QByteArray text;
    for (int row = 0; row < 16; ++row) {
        QStringList values;
        for (int column = 0; column < 16; ++column)
            values << QString::number(codes.at(row * 16 + column));
        text += values.join(QLatin1Char(',')).toLatin1() + '\n';
    }
    return text;
}

} // namespace

class TableToolsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

    MainWindow &w() { return fx->window(); }
    QTableWidget *table() const { return fx->child<QTableWidget>("tableWidget_volInput"); }
    QVector<int> boardCodes()
    {
        fx->sendVoltage(kDifferentValues, 0, 0);
        QVector<int> codes;
        for (int channel = 1; channel <= 256; ++channel)
            codes << ch347sim_code(0, channel);
        return codes;
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = fx->dir().filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void select(int top, int left, int bottom, int right)
    {
        table()->clearSelection();
        table()->setCurrentCell(top, left);
        table()->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }
    void showActive()
    {
        w().show();
        QApplication::setActiveWindow(&w());
        QApplication::processEvents();
    }
    QLineEdit *openEditor(const QString &typed)
    {
        table()->setFocus();
        // Typing a digit starts the current cell's editor, and the selection stays.
        QTest::keyClick(table(), typed.at(0).toLatin1());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (editor)
            QTest::keyClicks(editor, typed.mid(1));
        return editor;
    }
    // Nothing changed: cells, the service's table, the undo history.
    void expectUnchanged(const QVector<int> &codes, int steps)
    {
        QCOMPARE(fx->cellCodes(), codes);
        QCOMPARE(w().mw_tableUndoStack()->count(), steps);
        QCOMPARE(boardCodes(), codes);
    }
    void expectBox(const QString &text)
    {
        const QList<ShownBox> boxes = fx->takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("ERROR"));
        QCOMPARE(boxes[0].text, text);
    }
    // The lines logged since the last call, without the offscreen platform's note on every
    // box it shows.
    QStringList logged()
    {
        QStringList lines = fx->takeLog();
        lines.removeAll(
            QStringLiteral("[warning] This plugin does not support propagateSizeHints()"));
        return lines;
    }
    // A valid bulk change: one log line, and no cell handler ran.
    void expectOneLine(const QString &line) { QCOMPARE(logged(), QStringList { line }); }

private slots:
    void init()
    {
        fx.reset(new WindowFixture);
        QVERIFY(fx->openUart());
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->takeLog();
    }
    void cleanup() { fx.reset(); }

    // The frames carry the same codes whichever way they came in.
    void framesAfterImportEqualThoseAfterTyping()
    {
        QVERIFY(w().mw_importCodes(writeFile("ramp.csv", grid(ramp()))));
        fx->sendVoltage(kDifferentValues, 0, 0);
        const QByteArray imported = WindowFixture::uartWritten(0);

        fx.reset();
        fx.reset(new WindowFixture);
        QVERIFY(fx->openUart());
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        for (int k = 0; k < 256; ++k)
            fx->cell(k / 16, k % 16)->setText(QString::number(ramp().at(k)));
        fx->sendVoltage(kDifferentValues, 0, 0);
        const QByteArray typed = WindowFixture::uartWritten(0);

        QCOMPARE(typed.size(), 340);
        QCOMPARE(imported.toHex(), typed.toHex());
    }

    // In the same-value mode a paste sets every cell, as a typed code does, so a same-value frame
    // never carries a mixed table; a paste of different codes is refused whole.
    void pasteInSameValueModeSetsEveryCell()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        QApplication::clipboard()->setText(QStringLiteral("8\t9"));
        select(0, 0, 0, 0);
        QVERIFY(!w().mw_pasteClipboard());
        fx->expectErrorBoxes(
            { QStringLiteral("粘贴失败：同值配置下所有通道为同一个码值，这次改动含有不同的码值") });
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));

        QApplication::clipboard()->setText(QStringLiteral("8"));
        select(2, 3, 2, 3);
        QVERIFY(w().mw_pasteClipboard());
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 8));
        QCOMPARE(boardCodes(), QVector<int>(256, 8));
        QVERIFY(fx->logLinesStartingWith(QStringLiteral("Cell at (")).isEmpty());
    }

    // Ctrl+C and Ctrl+V act on the table while it has the focus, and leave text fields alone.
    void clipboardKeys()
    {
        showActive();
        QVERIFY(w().mw_applyCodes(ramp(), QStringLiteral("ramp")));
        select(0, 1, 0, 2);
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4\t8\n"));
        select(10, 10, 10, 10);
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(fx->cell(10, 10)->text(), QStringLiteral("4"));
        QCOMPARE(fx->cell(10, 11)->text(), QStringLiteral("8"));

        auto *timeout = fx->child<QLineEdit>("lineEdit_uartTimeOut");
        timeout->setFocus();
        timeout->selectAll();
        QTest::keyClick(timeout, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(timeout->text().startsWith(QStringLiteral("4\t8")));
        QCOMPARE(fx->cell(10, 10)->text(), QStringLiteral("4"));
    }

    void ctrlEnterFillsTheSelection_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("异值配置") << int(kDifferentValues);
        // The whole table, as a typed code fills it.
        QTest::newRow("同值配置") << int(kSameValue);
    }

    void ctrlEnterFillsTheSelection()
    {
        QFETCH(int, command);

        showActive();
        fx->combo("comboBox_icdCmd")->setCurrentIndex(command);
        select(3, 3, 5, 6);
        QLineEdit *editor = openEditor(QStringLiteral("321"));
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QApplication::processEvents();

        QVector<int> expected(256, 0);
        for (int row = 3; row <= 5; ++row)
            for (int column = 3; column <= 6; ++column)
                expected[row * 16 + column] = 321;
        // The same-value mode fills every cell, as a typed code does.
        if (command == kSameValue)
            expected.fill(321);
        QCOMPARE(fx->cellCodes(), expected);
        expectOneLine(QStringLiteral("填充12个单元格为321：改变了%1个单元格")
                          .arg(command == kSameValue ? 256 : 12));
        QCOMPARE(w().mw_tableUndoStack()->count(), 1);
        QCOMPARE(boardCodes(), expected);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table()));
    }

    void ctrlEnterWithARefusedValue()
    {
        showActive();
        select(0, 0, 1, 1);
        QLineEdit *editor = openEditor(QStringLiteral("2000"));
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Enter, Qt::ControlModifier);
        QApplication::processEvents();
        expectBox(QStringLiteral("plase input 0-1023 digit!"));
        QCOMPARE(logged(), QStringList());
        expectUnchanged(QVector<int>(256, 0), 0);
        QCOMPARE(w().focusWidget(), static_cast<QWidget *>(table()));
    }

    // Without an editor, Ctrl+Enter spreads the current cell's code over the selection.
    void ctrlEnterWithoutAnEditor()
    {
        showActive();
        fx->cell(7, 7)->setText("99");
        fx->takeLog();
        select(7, 7, 7, 9);
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(fx->cell(7, 8)->text(), QStringLiteral("99"));
        QCOMPARE(fx->cell(7, 9)->text(), QStringLiteral("99"));
        expectOneLine(QStringLiteral("填充3个单元格为99：改变了2个单元格"));
    }

    // The cells drawn from kept texts look exactly as the style draws them, selection and
    // current cell included.
    void cellsLookAsTheStyleDrawsThem()
    {
        w().resize(703, 997);
        showActive();
        QVERIFY(w().mw_applyCodes(ramp(), QStringLiteral("ramp")));
        table()->setCurrentCell(0, 0);
        table()->setRangeSelected(QTableWidgetSelectionRange(2, 2, 3, 5), true);
        const QImage fast = table()->viewport()->grab().toImage();
        QAbstractItemDelegate *mine = table()->itemDelegate();
        QStyledItemDelegate plain;
        table()->setItemDelegate(&plain);
        const QImage styled = table()->viewport()->grab().toImage();
        table()->setItemDelegate(mine);
        int differ = 0;
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                differ += fast.pixel(x, y) != styled.pixel(x, y);
        QCOMPARE(differ, 0);
    }
};

QTEST_MAIN(TableToolsTest)
#include "tst_tabletools.moc"
