// The table tools on a bare table and the command service: codes files in and out, copy and
// paste of rectangles, filling a selection, the heat map, what they remember, and the one entry
// point every bulk change takes. (With the whole window: tests/panels/tst_tabletools.cpp.)
#include "codesfile.h"
#include "heatlegend.h"
#include "tablebench.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

namespace {

// A table with a different code in every cell, the extremes included.
QVector<int> ramp()
{
    QVector<int> codes;
    // Steps of 4 reach 1016 at k = 254; the last cell takes 1023 instead of 1020, so both ends of
    // the range occur and no code repeats.
    for (int k = 0; k < 256; ++k)
        codes << (k == 255 ? 1023 : k * 4);
    return codes;
}

// One text line per table row, with the separator between values but not after the last. The
// ramp's first line is 0,4,8 and so on to 60.
QByteArray grid(const QVector<int> &codes, char separator = ',')
{
    QByteArray text;
    for (int row = 0; row < 16; ++row) {
        QByteArrayList values;
        for (int column = 0; column < 16; ++column)
            values << QByteArray::number(codes.at(row * 16 + column));
        text += values.join(separator) + '\n';
    }
    return text;
}

// Answers the next file dialog from inside its own event loop: types name into it (a path, or
// a bare name in the folder it opened in) and accepts. Keeps what the dialog offered.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString &name)
        : m_name(name)
    {
        // The filter sits on the application because the dialog does not exist yet: it is made
        // while the triggered action runs, and the test never holds a pointer to it.
        qApp->installEventFilter(this);
    }
    ~FileDialogAnswer() override { qApp->removeEventFilter(this); }

    QStringList titles;
    QStringList filters;
    QString folder;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            titles << dialog->windowTitle();
            filters = dialog->nameFilters();
            folder = dialog->directory().absolutePath();
            // A copy for the queued call, which then needs nothing from this object.
            const QString name = m_name;
            // Queued, because the Show event arrives before the dialog is ready to be closed; the
            // call runs once the dialog's event loop turns. With the dialog as its context, the
            // call is dropped if the dialog is deleted first.
            QMetaObject::invokeMethod(
                dialog,
                [dialog, name] {
                    dialog->selectFile(name);
                    // accept() is protected in QFileDialog but public in QDialog. The call is
                    // virtual, so the file dialog's own version still runs.
                    static_cast<QDialog *>(dialog)->accept();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_name;
};

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, and init() and cleanup() run around each row, so
// undo steps, log lines and errors do not carry over.
class TableToolsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TableBench> b;

    // Nothing changed: cells, the service's table, the undo history, the board.
    void expectUnchanged(const QVector<int> &codes, int steps)
    {
        // A QCOMPARE that fails here leaves this helper but not the test that called it: the
        // failure is recorded and the caller runs on. steps is the undo count expected, including
        // the steps the test itself made while preparing.
        QCOMPARE(b->cellCodes(), codes);
        QCOMPARE(b->tools().codes(), codes);
        QCOMPARE(b->tools().undoStack()->count(), steps);
        // Sends the whole table to the device, so a refused change that had reached the service's
        // table without showing in the cells would turn up here.
        QCOMPARE(b->boardCodes(), codes);
    }
    // Joined into one string, so a missing line and an extra one both fail, and the report shows
    // the whole log. The log is empty afterwards.
    void expectOneLine(const QString &line) { QCOMPARE(b->takeLog().join("|"), line); }

private slots:
    void init() { b.reset(new TableBench); }
    // Must leave b empty. In init() the new bench is built before reset() deletes an old one, and
    // the old destructor would then move the current directory and reset the simulator under the
    // new bench.
    void cleanup() { b.reset(); }

    void importExportRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<char>("separator");
        QTest::newRow("comma-separated") << "ramp.csv" << ',';
        QTest::newRow("tab-separated") << "ramp.tsv" << '\t';
    }
    void importExportRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(char, separator);
        const QString in = b->writeFile(name, grid(ramp(), separator));
        QVERIFY(b->tools().importCodes(in));
        // 255 and not 256: the ramp's first code is 0, which that cell already held.
        expectOneLine(QStringLiteral("导入码值表 %1：改变了255个单元格").arg(in));
        QCOMPARE(b->cellCodes(), ramp());
        // boardCodes() drops the messages of its own send, so the check after the export sees the
        // export's line alone.
        QCOMPARE(b->boardCodes(), ramp());
        QCOMPARE(b->tools().undoStack()->count(), 1);

        const QString out = b->dir().filePath("out.txt");
        QVERIFY(b->tools().exportCodes(out));
        expectOneLine(QStringLiteral("导出码值表 %1").arg(out));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the file back with the parser instead of comparing bytes, so the test holds the
        // codes and not the layout of the exported text.
        QCOMPARE(CodesFile::parse(file.readAll(), out).codes, ramp());

        // Back to zeros first; importing the exported file over the ramp would prove nothing.
        b->tools().undoStack()->undo();
        QCOMPARE(b->cellCodes(), QVector<int>(256, 0));
        QVERIFY(b->tools().importCodes(out));
        QCOMPARE(b->cellCodes(), ramp());
        QVERIFY(b->takeErrors().isEmpty());
    }

    // The menu's entries ask for the file, then do the same. Export names a file without an
    // extension .csv; import offers .tsv beside .txt and .csv; both open in the last folder,
    // which the settings remember.
    void importAndExportFromTheMenu()
    {
        // Comes before the export, so the folder chosen there is written to these settings and can
        // be read from them at the end.
        b->tools().setSettings(b->settings());
        QVERIFY(b->tools().applyCodes(ramp(), [] { return QStringLiteral("ramp"); }));
        QVERIFY(b->dir().mkdir(QStringLiteral("tables")));
        const QString folder = b->dir().filePath(QStringLiteral("tables"));
        {
            // Lives in a block of its own, so its event filter is gone before the next dialog
            // opens. Two answers alive together would both type into the same dialog.
            FileDialogAnswer answer(folder + QStringLiteral("/menu"));
            b->action("action_exportCodes")->trigger();
            QCOMPARE(answer.titles, QStringList { "导出码值表" });
            QVERIFY2(answer.filters.first().contains(QLatin1String("*.csv")),
                qPrintable(answer.filters.join(';')));
        }
        const QString path = folder + QStringLiteral("/menu.csv");
        QVERIFY(QFile::exists(path));
        QCOMPARE(b->tools().lastFolder(), folder);
        // Zeros again, so the import has 255 cells to change. The takeLog() after it throws away
        // the lines of the export and of both applyCodes() calls.
        QVERIFY(b->tools().applyCodes(QVector<int>(256, 0), [] { return QStringLiteral("zero"); }));
        b->takeLog();
        {
            // A bare name this time: it leads to the exported file only if the dialog opened in
            // the folder of the last export.
            FileDialogAnswer answer(QStringLiteral("menu.csv"));
            b->action("action_importCodes")->trigger();
            QCOMPARE(answer.titles, QStringList { "导入码值表" });
            QCOMPARE(answer.folder, folder);
            QVERIFY2(answer.filters.first().contains(QLatin1String("*.tsv")),
                qPrintable(answer.filters.join(';')));
        }
        expectOneLine(QStringLiteral("导入码值表 %1：改变了255个单元格").arg(path));
        QCOMPARE(b->cellCodes(), ramp());
        QVERIFY(b->takeErrors().isEmpty());

        // A typed extension is kept.
        {
            FileDialogAnswer answer(folder + QStringLiteral("/typed.txt"));
            b->action("action_exportCodes")->trigger();
        }
        QVERIFY(QFile::exists(folder + QStringLiteral("/typed.txt")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/typed.txt.csv")));

        // The next tools on the same settings open there.
        TableBench other;
        // A second QSettings on the same file. Within one process Qt shows one object's changes to
        // the others at once, so no sync() is needed. The path is absolute and still holds
        // although the second bench has moved the current directory.
        QSettings again(b->settings()->fileName(), QSettings::IniFormat);
        other.tools().setSettings(&again);
        QCOMPARE(other.tools().lastFolder(), folder);
    }

    // A file name is text, not a pattern.
    void fileNameWithPercentSigns()
    {
        // Nines in all cells, none equal to the zeros there before, so all 256 count as changed.
        const QString in = b->writeFile("50%1%2.csv", grid(QVector<int>(256, 9)));
        QVERIFY(b->tools().importCodes(in));
        // A single arg() does not look into the text it inserts, so the %1 and %2 of the name
        // survive here. A further arg() chained to it would take them for places to fill.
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

        // The mentions are fragments the error must contain; the number between colons is the
        // line, counted from 1.
        QTest::newRow("code above 1023") << high << QStringList { ":1:", "1024" };
        QTest::newRow("a word") << word << QStringList { ":16:", "volt" };
        QTest::newRow("a value missing") << shortRow << QStringList { ":16:" };
        QTest::newRow("empty file") << QByteArray() << QStringList { "bad.txt" };
        QTest::newRow("255 values") << QByteArray("1\n").repeated(255) << QStringList { "255" };
        QByteArray nul = grid(ramp());
        // The length is given because a plain C string would end at the NUL: the six bytes are 3,
        // 6, comma, 4, NUL, 0. The literal is split before the last 0, since \00 written together
        // would be read as one octal escape.
        nul.replace("36,40",
            QByteArray("36,4\0"
                       "0",
                6)); // row 1, eleventh value
        QTest::newRow("NUL inside a value")
            << nul << QStringList { ":1:", "column 11: '4\\x000' is not a number" };
        // The filler alone is 1048576 bytes; the newline and the table take the file past the
        // limit. The table behind it is the good ramp, so the size is the reason for the refusal.
        QTest::newRow("over 1 MiB") << QByteArray(1024 * 1024, '#') + "\n" + grid(ramp())
                                    << QStringList { ":0:", "larger than 1048576 bytes (1 MiB)" };
    }
    void badImportsChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, mentions);

        // One cell differs from a new table, so an import that cleared the cells before failing
        // would show. Setting it makes one undo step, the 1 given to expectUnchanged() below.
        QVector<int> before(256, 0);
        before[3 * 16 + 3] = 33;
        QVERIFY(b->tools().applyCodes(before, [] { return QStringLiteral("one"); }));
        b->takeLog();

        const QString path = b->writeFile("bad.txt", content);
        QVERIFY(!b->tools().importCodes(path));
        const QStringList errors = b->takeErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("导入码值表失败：")), qPrintable(errors[0]));
        for (const QString &mention : mentions)
            QVERIFY2(errors[0].contains(mention), qPrintable(errors[0]));
        // A refusal goes to the failure callback and leaves no line in the log.
        QCOMPARE(b->takeLog(), QStringList());
        expectUnchanged(before, 1);
    }

    void missingFileAndUnwritablePlace()
    {
        QVERIFY(!b->tools().importCodes(b->dir().filePath("none.txt")));
        QVERIFY(b->takeErrors().first().contains(QStringLiteral("none.txt")));
        // None of these folders exists, so the file cannot be created.
        const QString out = b->dir().filePath("no/such/dir/out.txt");
        QVERIFY(!b->tools().exportCodes(out));
        const QStringList errors = b->takeErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith(QStringLiteral("导出码值表失败：%1：").arg(out)));
        expectUnchanged(QVector<int>(256, 0), 0);
        // A failed import or export moves no folder.
        QVERIFY(b->tools().lastFolder().isEmpty());
    }

    void badPastesChangeNothing_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("box");

        // Row and column count from 0 as the table does, while the message counts from 1.
        QTest::newRow("above 1023")
            << "5\t1024" << 0 << 0 << "粘贴失败：第1行第2列的值“1024”不是0-1023的数字";
        // The word is the second value of the clip's second row. Placed from (2, 3) it would land
        // in row 3, column 4, which the message gives as row 4, column 5.
        QTest::newRow("a word in the second row, placed from (3, 4)")
            << "1\t2\n3\tx\n"
            << 2 << 3 << "粘贴失败：第4行第5列的值“x”不是0-1023的数字";
        QTest::newRow("an empty field")
            << "7\t\t9" << 5 << 5 << "粘贴失败：第6行第7列的值“”不是0-1023的数字";
        QTest::newRow("negative") << "-1" << 15 << 15
                                  << "粘贴失败：第16行第16列的值“-1”不是0-1023的数字";
        // Here the message counts rows of the clipboard, not of the table, since no single cell is
        // at fault.
        QTest::newRow("rows of different lengths")
            << "1\t2\t3\n4\t5\n"
            << 0 << 0 << "粘贴失败：剪贴板的第2行有2个值，第1行有3个";
        QTest::newRow("nothing") << "" << 0 << 0 << "粘贴失败：剪贴板中没有码值";
        // Three values from column 14 would need columns 14, 15 and 16, and the last one is 15.
        QTest::newRow("past the right edge")
            << "1\t2\t3" << 0 << 14 << "粘贴失败：1行×3列的码值从第1行第15列起超出了16×16的表格";
        QTest::newRow("past the bottom edge")
            << "1\n2\n3\n"
            << 14 << 0 << "粘贴失败：3行×1列的码值从第15行第1列起超出了16×16的表格";
        // 120 KB asking for 9·10^8 cells: the same box, and the tools stay.
        QTest::newRow("30,000 values on the first of 30,000 lines")
            << QStringLiteral("0\t").repeated(29999) + QStringLiteral("0\n")
                + QStringLiteral("0\n").repeated(29999)
            << 0 << 0 << "粘贴失败：30000行×30000列的码值从第1行第1列起超出了16×16的表格";
        // The size is judged first. Seventeen columns are refused for their number although the
        // last holds a word, just as the row above is refused for its size although its lines
        // differ in length.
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

        QVector<int> before(256, 0);
        before[1] = 9;
        QVERIFY(b->tools().applyCodes(before, [] { return QStringLiteral("one"); }));
        b->takeLog();

        QApplication::clipboard()->setText(clip);
        // A single cell is selected: the top left corner from which the clip would be laid out.
        b->select(row, column, row, column);
        QVERIFY(!b->tools().pasteClipboard());
        QCOMPARE(b->takeErrors(), QStringList { box });
        QCOMPARE(b->takeLog(), QStringList());
        expectUnchanged(before, 1);
    }

    void pasteAtTheTablesEdge()
    {
        // Lines end in \r\n here; the \r must not stay on the last value of a row, or 3 and 1023
        // would not be read as numbers.
        QApplication::clipboard()->setText(QStringLiteral("1\t2\t3\r\n1021\t1022\t1023\r\n"));
        b->select(14, 13, 14, 13);
        QStringList told;
        b->tools().succeeded = [&told](const QString &line) { told << line; };
        QVERIFY(b->tools().pasteClipboard());
        expectOneLine(QStringLiteral("粘贴2行×3列到第15行第14列：改变了6个单元格"));
        // The operator is told in the same words, where the window shows outcomes.
        QCOMPARE(told, QStringList { "粘贴2行×3列到第15行第14列：改变了6个单元格" });
        QVector<int> expected(256, 0);
        // Cell numbers are row * 16 + column, so (14, 13) is 237 and (15, 15) is 255. The block
        // ends exactly in the table's last corner, the furthest it can go without being refused.
        const int placed[] = { 14 * 16 + 13, 14 * 16 + 14, 14 * 16 + 15, 15 * 16 + 13, 15 * 16 + 14,
            15 * 16 + 15 };
        const int codes[] = { 1, 2, 3, 1021, 1022, 1023 };
        for (int i = 0; i < 6; ++i)
            expected[placed[i]] = codes[i];
        QCOMPARE(b->cellCodes(), expected);
        QCOMPARE(b->boardCodes(), expected);

        b->takeLog();
        b->tools().undoStack()->undo();
        // Undoing logs the same text with a word in front, and the line goes to succeeded as well.
        expectOneLine(QStringLiteral("撤销 粘贴2行×3列到第15行第14列：改变了6个单元格"));
        QCOMPARE(b->cellCodes(), QVector<int>(256, 0));
        QCOMPARE(told.last(), QStringLiteral("撤销 粘贴2行×3列到第15行第14列：改变了6个单元格"));
        // A refusal is no success.
        QApplication::clipboard()->setText(QStringLiteral("x"));
        QVERIFY(!b->tools().pasteClipboard());
        // Two lines are the paste and its undo; the refused paste added none.
        QCOMPARE(told.size(), 2);
    }

    void oneValueFillsTheSelection()
    {
        // The newline at the end makes no second row. A single value over a selection of several
        // cells goes into all of them, and the log then speaks of a fill instead of a paste.
        QApplication::clipboard()->setText(QStringLiteral("512\n"));
        b->select(1, 1, 2, 2);
        QVERIFY(b->tools().pasteClipboard());
        expectOneLine(QStringLiteral("填充4个单元格为512：改变了4个单元格"));
        QVector<int> expected(256, 0);
        // The corners (1, 1) and (2, 2) are cells 17 and 34.
        for (int k : { 17, 18, 33, 34 })
            expected[k] = 512;
        QCOMPARE(b->cellCodes(), expected);
    }

    void copyGivesTabSeparatedRows()
    {
        QVERIFY(b->tools().applyCodes(ramp(), [] { return QStringLiteral("ramp"); }));
        b->select(0, 13, 1, 15);
        b->tools().copySelection();
        // Cell 13 of the ramp holds 13 * 4 = 52 and the one below it, cell 29, holds 116. The last
        // row ends in a newline too, and the paste below must take that without seeing a third
        // row.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("52\t56\t60\n116\t120\t124\n"));

        // Back in elsewhere, as a spreadsheet would hand it over.
        QVERIFY(b->tools().applyCodes(QVector<int>(256, 0), [] { return QStringLiteral("zero"); }));
        // One cell is enough as a target: a clip of several values spreads from it to its own
        // size, two rows by three columns.
        b->select(0, 0, 0, 0);
        QVERIFY(b->tools().pasteClipboard());
        QCOMPARE(b->cellCodes().mid(0, 3), (QVector<int> { 52, 56, 60 }));
        QCOMPARE(b->cellCodes().mid(16, 3), (QVector<int> { 116, 120, 124 }));
    }

    void fillRefusesABadValue()
    {
        b->select(0, 0, 1, 1);
        QVERIFY(!b->tools().fillSelection(QStringLiteral("2000")));
        QCOMPARE(b->takeErrors(), QStringList { "plase input 0-1023 digit!" });
        QCOMPARE(b->takeLog(), QStringList());
        expectUnchanged(QVector<int>(256, 0), 0);
    }

    void applyCodesRefusals_data()
    {
        QTest::addColumn<QVector<int>>("codes");
        QTest::addColumn<QString>("error");

        // The other codes are 1 while the table holds 0, so a refusal that came after some cells
        // were written would show in expectUnchanged().
        QVector<int> high(256, 1);
        high[2 * 16 + 5] = 1024;
        QVector<int> negative(256, 1);
        negative[255] = -1;
        // The bad code sits at 2 * 16 + 5, and the message counts from 1: row 3, column 6.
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
        // With a place given for the error, the text goes there and the failure callback stays
        // silent, as the check of takeErrors() below holds.
        QVERIFY(!b->tools().applyCodes(
            codes, [] { return QStringLiteral("test"); }, &said));
        QCOMPARE(said, error);
        QCOMPARE(b->takeLog(), QStringList());
        QVERIFY(b->takeErrors().isEmpty());
        expectUnchanged(QVector<int>(256, 0), 0);
    }

    void applyingTheSameTableIsNoStep()
    {
        // The text the lambda returns begins the logged line. With no cell changed the line is
        // still logged, but undo gets no empty step.
        QVERIFY(
            b->tools().applyCodes(QVector<int>(256, 0), [] { return QStringLiteral("默认值"); }));
        expectOneLine(QStringLiteral("默认值：改变了0个单元格"));
        QCOMPARE(b->tools().undoStack()->count(), 0);
    }

    // The heat map, drawn: light at 0, dark at 1023, the same background everywhere when off;
    // remembered by the settings for the next start.
    void heatMap()
    {
        QTableWidget *table = b->table();
        table->resize(720, 480);
        table->show();
        // The table has to be on the screen and laid out before cell positions and pixels mean
        // anything.
        QVERIFY(QTest::qWaitForWindowExposed(table));
        b->tools().setSettings(b->settings());
        QVector<int> codes(256, 0);
        codes[1] = 1023;
        codes[2] = 512;
        QVERIFY(b->tools().applyCodes(codes, [] { return QStringLiteral("three"); }));
        // Lightness of one pixel in row 0, from 0 for black to 255 for white. visualRect() gives
        // positions within the viewport, which is why the viewport is grabbed and not the whole
        // table.
        const auto shade = [table](int column) {
            const QRect cell = table->visualRect(table->model()->index(0, column));
            const QImage image = table->viewport()->grab().toImage();
            // A corner, clear of the text.
            return QColor(image.pixel(cell.left() + 2, cell.bottom() - 2)).lightness();
        };
        // Moves the current cell away from the three sampled ones, whose highlight would change
        // their colour. Clearing follows, because making a cell current also selects it.
        table->setCurrentCell(5, 5);
        table->clearSelection();

        // The plain background, taken before the heat map is turned on and compared again after it
        // is turned off.
        const int plain = shade(0);
        QCOMPARE(shade(1), plain);

        // The key, under the table, only while the heat map is on.
        auto *legend = static_cast<HeatLegend *>(b->tools().addLegend(nullptr));
        // Deletes the legend when the test function ends, before cleanup() ends the tools.
        std::unique_ptr<QWidget> legendOwner(legend);
        // No layout gives the legend a size here, and the strip is measured from it below.
        legend->resize(400, legend->sizeHint().height());
        QVERIFY(legend->isHidden());

        QAction *heat = b->action("action_heatMap");
        QVERIFY(heat->isCheckable());
        heat->trigger();
        QVERIFY(!legend->isHidden());
        QCOMPARE(legend->codeAt(legend->strip().left()), 0);
        // right() of a QRect is the last pixel inside it, so the strip reaches both limits of the
        // range.
        QCOMPARE(legend->codeAt(legend->strip().right()), 1023);
        {
            const QImage key = legend->grab().toImage();
            const int y = legend->strip().center().y();
            // Two pixels in from each end, clear of the edge.
            const int light = QColor(key.pixel(legend->strip().left() + 2, y)).lightness();
            const int middle = QColor(key.pixel(legend->strip().center().x(), y)).lightness();
            const int dark = QColor(key.pixel(legend->strip().right() - 2, y)).lightness();
            QVERIFY(light > middle && middle > dark);
        }
        QVERIFY(shade(0) > shade(2));
        QVERIFY(shade(2) > shade(1));
        // Being in the right order is not enough: the darkest and lightest cells must also lie
        // near the ends of the 0-255 scale.
        QVERIFY(shade(1) < 80);
        QVERIFY(shade(0) > 230);
        {
            // Stands for the next start of the program. It moves the current directory and resets
            // the simulator, so it is kept in a block: its destructor puts the first bench's
            // directory back before the test goes on.
            TableBench other;
            QSettings again(b->settings()->fileName(), QSettings::IniFormat);
            other.tools().setSettings(&again);
            QVERIFY(other.tools().heatMap());
            QVERIFY(other.action("action_heatMap")->isChecked());
        }

        heat->trigger();
        QCOMPARE(shade(1), plain);
        QVERIFY(legend->isHidden());
        QSettings again(b->settings()->fileName(), QSettings::IniFormat);
        // A key that is not there reads as false as well, so either way of remembering "off"
        // passes.
        QVERIFY(!again.value(QStringLiteral("view/heatMap")).toBool());
    }
};

// The macro starts a QApplication, which the widgets and the clipboard need. The moc file is
// included below it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TableToolsTest)
#include "tst_tabletools.moc"
