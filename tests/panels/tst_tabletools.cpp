// The voltage table's tools: codes files in and out, copy and paste of rectangles, filling a
// selection, the heat map, and the one entry point every bulk change takes.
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

// Answers every file dialog with a path, from inside the dialog's own event loop, and keeps
// the titles of those it answered.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString &path)
        : m_path(path)
    {
        qApp->installEventFilter(this);
    }
    ~FileDialogAnswer() override { qApp->removeEventFilter(this); }

    QStringList titles;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            titles << dialog->windowTitle();
            const QString path = m_path;
            QMetaObject::invokeMethod(
                dialog,
                [dialog, path] {
                    dialog->selectFile(path);
                    static_cast<QDialog *>(dialog)->accept();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_path;
};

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
    QAction *menuAction(const QString &prefix) const
    {
        for (QAction *action : fx->window().menuBar()->actions().first()->menu()->actions())
            if (action->text().startsWith(prefix))
                return action;
        qFatal("no menu entry %s", qPrintable(prefix));
        return nullptr;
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

    void importExportRoundTrip()
    {
        const QString in = writeFile("ramp.csv", grid(ramp()));
        QVERIFY(w().mw_importCodes(in));
        expectOneLine(QStringLiteral("导入码值表 %1：改变了255个单元格").arg(in));
        QCOMPARE(fx->cellCodes(), ramp());
        QCOMPARE(w().mw_tableUndoStack()->count(), 1);

        const QString out = fx->dir().filePath("out.txt");
        QVERIFY(w().mw_exportCodes(out));
        expectOneLine(QStringLiteral("导出码值表 %1").arg(out));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(CodesFile::parse(file.readAll(), out).codes, ramp());

        w().mw_tableUndoStack()->undo();
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
        QVERIFY(w().mw_importCodes(out));
        QCOMPARE(fx->cellCodes(), ramp());
        QCOMPARE(boardCodes(), ramp());
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    // The menu's entries ask for the file, then do the same.
    void importAndExportFromTheMenu()
    {
        QVERIFY(w().mw_applyCodes(ramp(), QStringLiteral("ramp")));
        const QString path = fx->dir().filePath("menu.txt");
        {
            FileDialogAnswer answer(path);
            menuAction(QStringLiteral("导出码值表"))->trigger();
            QCOMPARE(answer.titles, QStringList { "导出码值表" });
        }
        QVERIFY(QFile::exists(path));
        QVERIFY(w().mw_applyCodes(QVector<int>(256, 0), QStringLiteral("zero")));
        logged();
        {
            FileDialogAnswer answer(path);
            menuAction(QStringLiteral("导入码值表"))->trigger();
            QCOMPARE(answer.titles, QStringList { "导入码值表" });
        }
        expectOneLine(QStringLiteral("导入码值表 %1：改变了255个单元格").arg(path));
        QCOMPARE(fx->cellCodes(), ramp());
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    // A file name is text, not a pattern.
    void fileNameWithPercentSigns()
    {
        const QString in = writeFile("50%1%2.csv", grid(QVector<int>(256, 9)));
        QVERIFY(w().mw_importCodes(in));
        expectOneLine(QStringLiteral("导入码值表 %1：改变了256个单元格").arg(in));
    }

    void badImportsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("mentions");

        QByteArray high = grid(ramp());
        high.replace("36,40", "36,1024"); // row 1, eleventh value
        QByteArray word = grid(ramp());
        word.replace("1012,1016", "1012,volt");
        QByteArray shortRow = grid(ramp());
        shortRow.replace(",1023", "");

        QTest::newRow("code above 1023") << high << QStringList { ":1:", "1024" };
        QTest::newRow("a word") << word << QStringList { ":16:", "volt" };
        QTest::newRow("a value missing") << shortRow << QStringList { ":16:" };
        QTest::newRow("empty file") << QByteArray() << QStringList { "bad.txt" };
        QTest::newRow("255 values") << QByteArray("1\n").repeated(255) << QStringList { "255" };
        QByteArray nul = grid(ramp());
        nul.replace("36,40",
            QByteArray("36,4\0"
                       "0",
                6)); // row 1, eleventh value
        QTest::newRow("NUL inside a value")
            << nul << QStringList { ":1:", "column 11: '4\\x000' is not a number" };
        QTest::newRow("over 1 MiB") << QByteArray(1024 * 1024, '#') + "\n" + grid(ramp())
                                    << QStringList { ":0:", "larger than 1048576 bytes (1 MiB)" };
    }

    void badImportsChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, mentions);

        fx->cell(3, 3)->setText("33");
        fx->takeLog();
        QVector<int> before(256, 0);
        before[3 * 16 + 3] = 33;

        const QString path = writeFile("bad.txt", content);
        QVERIFY(!w().mw_importCodes(path));
        const QList<ShownBox> boxes = fx->takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("ERROR"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("导入码值表失败：")),
            qPrintable(boxes[0].text));
        for (const QString &mention : mentions)
            QVERIFY2(boxes[0].text.contains(mention), qPrintable(boxes[0].text));
        QCOMPARE(logged(), QStringList());
        expectUnchanged(before, 1);
    }

    void missingFileAndUnwritablePlace()
    {
        QVERIFY(!w().mw_importCodes(fx->dir().filePath("none.txt")));
        QVERIFY(fx->takeBoxes().first().text.contains(QStringLiteral("none.txt")));
        const QString out = fx->dir().filePath("no/such/dir/out.txt");
        QVERIFY(!w().mw_exportCodes(out));
        const QList<ShownBox> boxes = fx->takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("ERROR"));
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("导出码值表失败：%1：").arg(out)));
        expectUnchanged(QVector<int>(256, 0), 0);
    }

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

    void badPastesChangeNothing_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("box");

        QTest::newRow("above 1023")
            << "5\t1024" << 0 << 0 << "粘贴失败：第1行第2列的值“1024”不是0-1023的数字";
        QTest::newRow("a word in the second row, placed from (3, 4)")
            << "1\t2\n3\tx\n"
            << 2 << 3 << "粘贴失败：第4行第5列的值“x”不是0-1023的数字";
        QTest::newRow("an empty field")
            << "7\t\t9" << 5 << 5 << "粘贴失败：第6行第7列的值“”不是0-1023的数字";
        QTest::newRow("negative") << "-1" << 15 << 15
                                  << "粘贴失败：第16行第16列的值“-1”不是0-1023的数字";
        QTest::newRow("rows of different lengths")
            << "1\t2\t3\n4\t5\n"
            << 0 << 0 << "粘贴失败：剪贴板的第2行有2个值，第1行有3个";
        QTest::newRow("nothing") << "" << 0 << 0 << "粘贴失败：剪贴板中没有码值";
        QTest::newRow("past the right edge")
            << "1\t2\t3" << 0 << 14 << "粘贴失败：1行×3列的码值从第1行第15列起超出了16×16的表格";
        QTest::newRow("past the bottom edge")
            << "1\n2\n3\n"
            << 14 << 0 << "粘贴失败：3行×1列的码值从第15行第1列起超出了16×16的表格";
        // 120 KB asking for 9·10^8 cells: the same box, and the window stays.
        QTest::newRow("30,000 values on the first of 30,000 lines")
            << QStringLiteral("0\t").repeated(29999) + QStringLiteral("0\n")
                + QStringLiteral("0\n").repeated(29999)
            << 0 << 0 << "粘贴失败：30000行×30000列的码值从第1行第1列起超出了16×16的表格";
        QTest::newRow("larger than the table, a word in it")
            << QStringLiteral("1\t").repeated(16) + QStringLiteral("x") << 0 << 0
            << "粘贴失败：1行×17列的码值从第1行第1列起超出了16×16的表格";
    }

    void badPastesChangeNothing()
    {
        QFETCH(QString, clip);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, box);

        fx->cell(0, 1)->setText("9");
        fx->takeLog();
        QVector<int> before(256, 0);
        before[1] = 9;

        QApplication::clipboard()->setText(clip);
        select(row, column, row, column);
        QVERIFY(!w().mw_pasteClipboard());
        expectBox(box);
        QCOMPARE(logged(), QStringList());
        expectUnchanged(before, 1);
    }

    void pasteAtTheTablesEdge()
    {
        QApplication::clipboard()->setText(QStringLiteral("1\t2\t3\r\n1021\t1022\t1023\r\n"));
        select(14, 13, 14, 13);
        QVERIFY(w().mw_pasteClipboard());
        expectOneLine(QStringLiteral("粘贴2行×3列到第15行第14列：改变了6个单元格"));
        QVector<int> expected(256, 0);
        const int placed[] = { 14 * 16 + 13, 14 * 16 + 14, 14 * 16 + 15, 15 * 16 + 13, 15 * 16 + 14,
            15 * 16 + 15 };
        const int codes[] = { 1, 2, 3, 1021, 1022, 1023 };
        for (int i = 0; i < 6; ++i)
            expected[placed[i]] = codes[i];
        QCOMPARE(fx->cellCodes(), expected);
        QCOMPARE(boardCodes(), expected);

        fx->takeLog();
        w().mw_tableUndoStack()->undo();
        expectOneLine(QStringLiteral("撤销 粘贴2行×3列到第15行第14列：改变了6个单元格"));
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
    }

    // Same-value mode does not widen a paste: the codes land where they were put.
    void pasteInSameValueModeKeepsItsCells()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        QApplication::clipboard()->setText(QStringLiteral("8\t9"));
        select(0, 0, 0, 0);
        QVERIFY(w().mw_pasteClipboard());
        QVector<int> expected(256, 0);
        expected[0] = 8;
        expected[1] = 9;
        QCOMPARE(fx->cellCodes(), expected);
        QVERIFY(fx->logLinesStartingWith(QStringLiteral("Cell at (")).isEmpty());
    }

    void oneValueFillsTheSelection()
    {
        QApplication::clipboard()->setText(QStringLiteral("512\n"));
        select(1, 1, 2, 2);
        QVERIFY(w().mw_pasteClipboard());
        expectOneLine(QStringLiteral("填充4个单元格为512：改变了4个单元格"));
        QVector<int> expected(256, 0);
        for (int k : { 17, 18, 33, 34 })
            expected[k] = 512;
        QCOMPARE(fx->cellCodes(), expected);
    }

    void copyGivesTabSeparatedRows()
    {
        QVERIFY(w().mw_applyCodes(ramp(), QStringLiteral("ramp")));
        select(0, 13, 1, 15);
        w().mw_copySelection();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("52\t56\t60\n116\t120\t124\n"));

        // Back in elsewhere, as a spreadsheet would hand it over.
        QVERIFY(w().mw_applyCodes(QVector<int>(256, 0), QStringLiteral("zero")));
        select(0, 0, 0, 0);
        QVERIFY(w().mw_pasteClipboard());
        QCOMPARE(fx->cellCodes().mid(0, 3), (QVector<int> { 52, 56, 60 }));
        QCOMPARE(fx->cellCodes().mid(16, 3), (QVector<int> { 116, 120, 124 }));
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
        // Only the selection, not the whole table.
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
        QCOMPARE(fx->cellCodes(), expected);
        expectOneLine(QStringLiteral("填充12个单元格为321：改变了12个单元格"));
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

    void applyCodesRefusals_data()
    {
        QTest::addColumn<QVector<int>>("codes");
        QTest::addColumn<QString>("error");

        QVector<int> high(256, 1);
        high[2 * 16 + 5] = 1024;
        QVector<int> negative(256, 1);
        negative[255] = -1;
        QTest::newRow("code above 1023") << high << "第3行第6列的码值1024不在0-1023之间";
        QTest::newRow("negative code") << negative << "第16行第16列的码值-1不在0-1023之间";
        QTest::newRow("255 codes") << QVector<int>(255, 1) << "需要256个码值，实际为255个";
        QTest::newRow("257 codes") << QVector<int>(257, 1) << "需要256个码值，实际为257个";
    }

    void applyCodesRefusals()
    {
        QFETCH(QVector<int>, codes);
        QFETCH(QString, error);

        QString said;
        QVERIFY(!w().mw_applyCodes(codes, QStringLiteral("test"), &said));
        QCOMPARE(said, error);
        QCOMPARE(logged(), QStringList());
        QVERIFY(fx->takeBoxes().isEmpty());
        expectUnchanged(QVector<int>(256, 0), 0);
    }

    void applyingTheSameTableIsNoStep()
    {
        QVERIFY(w().mw_applyCodes(QVector<int>(256, 0), QStringLiteral("默认值")));
        expectOneLine(QStringLiteral("默认值：改变了0个单元格"));
        QCOMPARE(w().mw_tableUndoStack()->count(), 0);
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

    // The heat map, drawn: light at 0, dark at 1023, the same background everywhere when off.
    void heatMap()
    {
        w().resize(703, 997);
        showActive();
        fx->cell(0, 1)->setText("1023");
        fx->cell(0, 2)->setText("512");
        const auto shade = [this](int column) {
            const QRect cell = table()->visualRect(table()->model()->index(0, column));
            const QImage image = table()->viewport()->grab().toImage();
            // A corner, clear of the text.
            return QColor(image.pixel(cell.left() + 2, cell.bottom() - 2)).lightness();
        };
        table()->setCurrentCell(5, 5);
        table()->clearSelection();

        const int plain = shade(0);
        QCOMPARE(shade(1), plain);

        QAction *heat = menuAction(QStringLiteral("热力图"));
        QVERIFY(heat->isCheckable());
        heat->trigger();
        QVERIFY(shade(0) > shade(2));
        QVERIFY(shade(2) > shade(1));
        QVERIFY(shade(1) < 80);
        QVERIFY(shade(0) > 230);

        heat->trigger();
        QCOMPARE(shade(1), plain);
    }
};

QTEST_MAIN(TableToolsTest)
#include "tst_tabletools.moc"
