// The voltage table as a tool: undo and redo of every change, import and export of codes
// files, copy and paste of rectangles, filling a selection, and the heat map. Every bulk
// change goes through mw_applyCodes, so it is checked, stored and logged the same way.
#include "codeblock.h"
#include "codedelegate.h"
#include "codesfile.h"
#include "codesundocommand.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QSaveFile>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QUndoStack>
#include <algorithm>

namespace {

// Table order is row by row, index row * 16 + column, so row 2, column 3 (both from 0) is index
// 35. The loops below turn such an index back into a cell with / and %.
constexpr int kCells = APP_Icd::kRows * APP_Icd::kColumns;
// Enough for a day's work; each step holds two tables of 256 codes.
constexpr int kUndoLimit = 1000;

} // namespace

// Must run before mw_createTableMenu, which connects its actions to the undo stack made here, and
// before mw_setHeatMap, which passes its switch to the delegate.
void MainWindow::mw_initTableTools()
{
    mw_tableUndo = new QUndoStack(this);
    // QUndoStack takes a limit only while it is empty, so this comes before the first step is
    // pushed.
    mw_tableUndo->setUndoLimit(kUndoLimit);

    mw_codeDelegate = new CodeDelegate(this);
    // The view does not take ownership of a delegate; as the window's child it lives until the
    // window goes.
    ui->tableWidget_volInput->setItemDelegate(mw_codeDelegate);
    connect(mw_codeDelegate, &CodeDelegate::fillRequested, this,
        [this](const QString &text) { mw_fillSelection(text); });
}

void MainWindow::mw_createTableMenu(QMenu *menu)
{
    QTableWidget *table = ui->tableWidget_volInput;

    // Not the stack's own actions: they keep the prefix they were made with, in the language
    // of that moment, and would put it back at the next step after a switch of language.
    mw_undoAction = new QAction(this);
    mw_undoAction->setObjectName(QStringLiteral("action_undo"));
    mw_undoAction->setShortcut(QKeySequence::Undo);
    mw_redoAction = new QAction(this);
    mw_redoAction->setObjectName(QStringLiteral("action_redo"));
    // Qt::Redo stands for one primary key here, which differs by platform (Ctrl+Y on Windows), so
    // Ctrl+Shift+Z is listed by itself.
    mw_redoAction->setShortcuts(
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo });
    connect(mw_undoAction, &QAction::triggered, mw_tableUndo, &QUndoStack::undo);
    connect(mw_redoAction, &QAction::triggered, mw_tableUndo, &QUndoStack::redo);
    // All four signals are needed: a second edit leaves canUndo true and changes only the text,
    // while two steps of the same name change no text.
    connect(mw_tableUndo, &QUndoStack::canUndoChanged, this, &MainWindow::mw_showUndoTexts);
    connect(mw_tableUndo, &QUndoStack::undoTextChanged, this, &MainWindow::mw_showUndoTexts);
    connect(mw_tableUndo, &QUndoStack::canRedoChanged, this, &MainWindow::mw_showUndoTexts);
    connect(mw_tableUndo, &QUndoStack::redoTextChanged, this, &MainWindow::mw_showUndoTexts);
    // The actions were made without a text and the stack has signalled nothing yet, so the first
    // texts and enabled states are set by hand.
    mw_showUndoTexts();
    menu->addAction(mw_undoAction);
    menu->addAction(mw_redoAction);
    menu->addSeparator();

    QAction *importCodes = menu->addAction(tr("导入码值表(&I)..."));
    importCodes->setObjectName(QStringLiteral("action_importCodes"));
    connect(importCodes, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("导入码值表"), QString(), tr("码值表 (*.txt *.csv);;所有文件 (*)"));
        // A cancelled dialog returns an empty path, which must not reach the import and its error
        // box.
        if (!path.isEmpty())
            mw_importCodes(path);
    });
    QAction *exportCodes = menu->addAction(tr("导出码值表(&E)..."));
    exportCodes->setObjectName(QStringLiteral("action_exportCodes"));
    connect(exportCodes, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("导出码值表"), QString(), tr("码值表 (*.txt *.csv);;所有文件 (*)"));
        if (!path.isEmpty())
            mw_exportCodes(path);
    });
    menu->addSeparator();

    // Only while the table has the focus: elsewhere these keys belong to the text fields.
    const auto tableAction = [&](const QString &text, const QList<QKeySequence> &keys) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        // A widget shortcut fires only for a widget that holds the action, hence the action is
        // added to the table as well as to the menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        table->addAction(action);
        menu->addAction(action);
        return action;
    };
    QAction *copy = tableAction(tr("复制(&C)"), { QKeySequence::Copy });
    copy->setObjectName(QStringLiteral("action_copy"));
    connect(copy, &QAction::triggered, this, &MainWindow::mw_copySelection);
    QAction *paste = tableAction(tr("粘贴(&P)"), { QKeySequence::Paste });
    paste->setObjectName(QStringLiteral("action_paste"));
    connect(paste, &QAction::triggered, this, &MainWindow::mw_pasteClipboard);
    QAction *fill = tableAction(tr("用当前单元格的值填充所选(&F)"),
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    fill->setObjectName(QStringLiteral("action_fillSelection"));
    connect(fill, &QAction::triggered, this, [this] {
        // The current cell need not have an item, and its text is checked again by
        // mw_fillSelection, since it is what is shown and not the stored code.
        const QTableWidgetItem *current = ui->tableWidget_volInput->currentItem();
        if (current)
            mw_fillSelection(current->text());
    });
    menu->addSeparator();

    mw_heatMapAction = menu->addAction(tr("热力图(&H)"));
    mw_heatMapAction->setObjectName(QStringLiteral("action_heatMap"));
    mw_heatMapAction->setCheckable(true);
    // Connected to toggled, not triggered, so a setChecked from code switches the map too.
    // mw_setHeatMap sets the action only when it differs, which ends the round trip.
    connect(mw_heatMapAction, &QAction::toggled, this, &MainWindow::mw_setHeatMap);
}

void MainWindow::mw_retranslateSteps()
{
    // The stack hands out its steps as const, but they are ours and only their names change.
    for (int k = 0; k < mw_tableUndo->count(); ++k) {
        if (auto *step = dynamic_cast<const CodesUndoCommand *>(mw_tableUndo->command(k)))
            const_cast<CodesUndoCommand *>(step)->retranslate();
    }
    // Renaming a step in place is no push, undo or redo, so the stack does not announce it and the
    // menu would keep the old names.
    mw_showUndoTexts();
}

void MainWindow::mw_showUndoTexts()
{
    // A change of names may come before the menu exists; mw_createTableMenu calls this again once
    // both actions are there.
    if (!mw_undoAction)
        return;
    const QString undo = mw_tableUndo->undoText();
    const QString redo = mw_tableUndo->redoText();
    mw_undoAction->setEnabled(mw_tableUndo->canUndo());
    mw_undoAction->setText(undo.isEmpty() ? tr("撤销") : tr("撤销 %1").arg(undo));
    mw_redoAction->setEnabled(mw_tableUndo->canRedo());
    mw_redoAction->setText(redo.isEmpty() ? tr("重做") : tr("重做 %1").arg(redo));
}

// Reads the service's stored codes and not the cells' texts, so a text that is no valid code never
// gets into a step, an export or a comparison.
QVector<int> MainWindow::mw_tableCodes() const
{
    QVector<int> codes;
    codes.reserve(kCells);
    for (int row = 0; row < APP_Icd::kRows; ++row)
        for (int column = 0; column < APP_Icd::kColumns; ++column)
            codes << mw_icd->icd_dacValues[row][column];
    return codes;
}

// The codes are shown and stored without the cell handler: it would log a line per cell and,
// in same-value mode, fill the whole table with the first one.
int MainWindow::mw_showCodes(const QVector<int> &codes)
{
    QTableWidget *table = ui->tableWidget_volInput;
    // Blocks the table widget's own signals, cellChanged among them, until the return. The model's
    // signals still reach the view, so the cells are repainted.
    const QSignalBlocker quiet(table);
    int changed = 0;
    for (int k = 0; k < kCells; ++k) {
        const int row = k / APP_Icd::kColumns;
        const int column = k % APP_Icd::kColumns;
        const int code = codes.at(k);
        QTableWidgetItem *item = table->item(row, column);
        // -1 is outside 0..1023, so it can never pass for a code that was read from the cell.
        int shown = -1;
        if (!item) {
            table->setItem(row, column, new QTableWidgetItem(QString::number(code)));
        } else if (!codeFromText(item->text(), &shown) || shown != code) {
            // Only a text that is invalid or means another code is rewritten; one that already
            // reads as the code keeps its spelling.
            item->setText(QString::number(code));
        }
        // Counted against the stored code, apart from the text above: a cell whose text alone was
        // corrected is not a change.
        if (mw_icd->icd_dacValues[row][column] != code) {
            mw_icd->ICD_setDacValue(row, column, code);
            ++changed;
        }
    }
    return changed;
}

MainWindow::StepName MainWindow::mw_stepName(const char *source, const QStringList &arguments)
{
    // The translation is looked up at each call, which lets one step follow a switch of language.
    // The lambda holds only the pointer source, but its own copy of the arguments.
    return [source, arguments] {
        // In one pass, so that an argument holding "%2" (a path) is kept as it is.
        const QString text = QCoreApplication::translate("MainWindow", source);
        QString name;
        for (int k = 0; k < text.size(); ++k) {
            // Placeholders have one digit: "%12" is argument 1 followed by "2". At the end of the
            // text, or before anything but a digit, n is -1 and the "%" is copied as it stands.
            const int n = k + 1 < text.size() ? text.at(k + 1).digitValue() : -1;
            if (text.at(k) == QLatin1Char('%') && n >= 1 && n <= arguments.size()) {
                name += arguments.at(n - 1);
                // Steps over the digit, which the loop would otherwise copy after the argument.
                ++k;
            } else {
                name += text.at(k);
            }
        }
        return name;
    };
}

bool MainWindow::mw_applyCodes(const QVector<int> &codes, const QString &what, QString *error)
{
    // A finished string is wrapped as it is, so this step's name does not change with the
    // language.
    return mw_applyCodes(codes, StepName([what] { return what; }), error);
}

bool MainWindow::mw_applyCodes(const QVector<int> &codes, const StepName &what, QString *error)
{
    // Size and every value are checked before anything is touched, so a refused table leaves
    // cells, service and undo stack as they were. error may be null.
    if (codes.size() != kCells) {
        if (error)
            *error = tr("需要%1个码值，实际为%2个").arg(kCells).arg(codes.size());
        return false;
    }
    for (int k = 0; k < kCells; ++k) {
        // Positions in the message count from 1: a bad code at index 35 is reported as row 3,
        // column 4.
        if (codes.at(k) < 0 || codes.at(k) > APP_Icd::kMaxCode) {
            if (error)
                *error = tr("第%1行第%2列的码值%3不在0-1023之间")
                             .arg(k / APP_Icd::kColumns + 1)
                             .arg(k % APP_Icd::kColumns + 1)
                             .arg(codes.at(k));
            return false;
        }
    }

    const QVector<int> before = mw_tableCodes();
    // An unchanged table is a success but gets no undo step, which would undo nothing; the log
    // still has its line, with 0 cells.
    if (before == codes) {
        // The two-string form of arg replaces both places in one pass, so a "%2" inside the name,
        // from a path for instance, is not filled with the count.
        qDebug().noquote() << tr("%1：改变了%2个单元格").arg(what(), QString::number(0));
        return true;
    }
    // false: the new codes are not in the table yet, and running the step is what puts them there.
    mw_pushCodesStep(what, before, codes, false);
    return true;
}

bool MainWindow::mw_importCodes(const QString &path)
{
    const CodesFile::Result read = CodesFile::read(path);
    QString error = read.error;
    // error starts as the reader's reason and is overwritten by mw_applyCodes if the codes were
    // read but refused, so one box serves both failures.
    if (read.ok
        && mw_applyCodes(read.codes,
            mw_stepName(QT_TR_NOOP("导入码值表 %1"), { QDir::toNativeSeparators(path) }), &error))
        return true;
    mw_showError(tr("导入码值表失败：%1").arg(error));
    return false;
}

bool MainWindow::mw_exportCodes(const QString &path)
{
    // Written aside and renamed: a failed export leaves the file that was there.
    QSaveFile file(path);
    // Stops at the first failure, which errorString then describes. Only commit replaces the
    // target file; leaving before it drops the temporary one.
    if (!file.open(QIODevice::WriteOnly) || file.write(CodesFile::format(mw_tableCodes())) < 0
        || !file.commit()) {
        mw_showError(
            tr("导出码值表失败：%1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    qDebug().noquote() << tr("导出码值表 %1").arg(QDir::toNativeSeparators(path));
    return true;
}

void MainWindow::mw_pushCodesStep(
    const StepName &what, const QVector<int> &before, const QVector<int> &after, bool alreadyMade)
{
    // The stack keeps this function for later undos and redos, so what is captured by value; a
    // reference would dangle after the return.
    const auto apply = [this, what](const QVector<int> &shown, CodesUndoCommand::Way way) {
        const int changed = mw_showCodes(shown);
        const QString step = way == CodesUndoCommand::Way::Undo ? tr("撤销 %1").arg(what())
            : way == CodesUndoCommand::Way::Redo                ? tr("重做 %1").arg(what())
                                                                : what();
        qDebug().noquote() << tr("%1：改变了%2个单元格").arg(step, QString::number(changed));
    };
    // push takes ownership of the command, discards the steps that could still be redone and,
    // beyond kUndoLimit, drops the oldest one.
    mw_tableUndo->push(new CodesUndoCommand(what, before, after, apply, alreadyMade));
}

void MainWindow::mw_recordCellEdit(const QVector<int> &before, int row, int column)
{
    const QVector<int> after = mw_tableCodes();
    // An edit that left every stored code alone, such as a refused text or the same number typed
    // again, makes no step.
    if (after == before)
        return;
    int changed = 0;
    for (int k = 0; k < kCells; ++k)
        changed += before.at(k) != after.at(k) ? 1 : 0;
    // One typed cell changes one code, so more than one means the same-value fill ran, and the
    // edited cell supplies its value. A fill that altered a single cell is named as an edit.
    const StepName what = changed > 1
        ? mw_stepName(QT_TR_NOOP("同值配置填充%1"),
            { QString::number(after.at(row * APP_Icd::kColumns + column)) })
        : mw_stepName(QT_TR_NOOP("编辑第%1行第%2列"),
            { QString::number(row + 1), QString::number(column + 1) });
    // true: the cell handler has already shown and stored the codes, so the step is only recorded.
    mw_pushCodesStep(what, before, after, true);
}

void MainWindow::mw_focusCell(int row, int column)
{
    QTableWidget *table = ui->tableWidget_volInput;
    // NoUpdate moves the current cell and leaves the operator's selection as it is.
    table->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    table->setFocus(Qt::OtherFocusReason);
}

void MainWindow::mw_copySelection()
{
    QTableWidget *table = ui->tableWidget_volInput;
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    // Without a selection the current cell alone is copied.
    int top = table->currentRow(), left = table->currentColumn();
    int bottom = top, right = left;
    if (!ranges.isEmpty()) {
        // Starts inside out, so the first range sets all four edges and the later ones can only
        // widen them.
        top = left = APP_Icd::kRows;
        bottom = right = -1;
        for (const QTableWidgetSelectionRange &range : ranges) {
            top = std::min(top, range.topRow());
            left = std::min(left, range.leftColumn());
            bottom = std::max(bottom, range.bottomRow());
            right = std::max(right, range.rightColumn());
        }
    }
    // With neither a selection nor a current cell both are -1, and the clipboard keeps what it
    // had.
    if (top < 0 || left < 0)
        return;

    CodeBlock block;
    block.rows = bottom - top + 1;
    block.columns = right - left + 1;
    // The whole rectangle is copied, unselected cells in it included: selecting row 1, column 1
    // and row 3, column 2 gives 3 rows of 2 codes.
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            block.codes << mw_icd->icd_dacValues[row][column];
    QApplication::clipboard()->setText(writeCodeBlock(block));
}

bool MainWindow::mw_pasteClipboard()
{
    QTableWidget *table = ui->tableWidget_volInput;
    const CodeBlockRead read
        = readCodeBlock(QApplication::clipboard()->text(), APP_Icd::kRows, APP_Icd::kColumns);

    int top = table->currentRow(), left = table->currentColumn();
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    if (!ranges.isEmpty()) {
        top = ranges.first().topRow();
        left = ranges.first().leftColumn();
        // Row and column are minimised separately, so the anchor need not be a selected cell:
        // ranges starting at (2, 5) and (4, 1) paste from (2, 1).
        for (const QTableWidgetSelectionRange &range : ranges) {
            top = std::min(top, range.topRow());
            left = std::min(left, range.leftColumn());
        }
    }
    // No current cell gives -1; the paste then starts at the table's first row or column.
    top = std::max(top, 0);
    left = std::max(left, 0);

    QString reason;
    switch (read.failure) {
    case CodeBlockRead::Failure::Empty:
        reason = tr("剪贴板中没有码值");
        break;
    case CodeBlockRead::Failure::Ragged:
        reason = tr("剪贴板的第%1行有%2个值，第1行有%3个")
                     .arg(read.row + 1)
                     .arg(read.found)
                     .arg(read.block.columns > 0 ? read.block.columns : 0);
        break;
    case CodeBlockRead::Failure::BadValue:
        // Names the cell the value would have landed in, not its place in the clipboard: anchor
        // (2, 1) with a bad value in the block's row 1, column 0 reads row 4, column 2.
        reason = tr("第%1行第%2列的值“%3”不是0-1023的数字")
                     .arg(top + read.row + 1)
                     .arg(left + read.column + 1)
                     .arg(read.text);
        break;
    case CodeBlockRead::Failure::TooLarge: // the table's own size check below says so
    case CodeBlockRead::Failure::None:
        break;
    }
    if (!reason.isEmpty()) {
        mw_showError(tr("粘贴失败：%1").arg(reason));
        return false;
    }

    const CodeBlock &block = read.block;
    // With at most one cell selected a single value goes on as a 1×1 block and lands on the
    // anchor.
    if (block.rows == 1 && block.columns == 1 && table->selectedItems().size() > 1)
        return mw_fillSelection(QString::number(block.codes.first()));

    // Ending exactly at the edge is allowed: 2 rows from row 14 make 16 and fit, 3 make 17 and are
    // refused whole.
    if (top + block.rows > APP_Icd::kRows || left + block.columns > APP_Icd::kColumns) {
        mw_showError(tr("粘贴失败：%1行×%2列的码值从第%3行第%4列起超出了16×16的表格")
                         .arg(block.rows)
                         .arg(block.columns)
                         .arg(top + 1)
                         .arg(left + 1));
        return false;
    }

    // Starts from the present codes, so cells outside the block keep theirs and the paste is still
    // one full table for mw_applyCodes.
    QVector<int> codes = mw_tableCodes();
    for (int row = 0; row < block.rows; ++row)
        for (int column = 0; column < block.columns; ++column)
            codes[(top + row) * APP_Icd::kColumns + left + column] = block.at(row, column);
    return mw_applyCodes(codes,
        mw_stepName(QT_TR_NOOP("粘贴%1行×%2列到第%3行第%4列"),
            { QString::number(block.rows), QString::number(block.columns), QString::number(top + 1),
                QString::number(left + 1) }));
}

bool MainWindow::mw_fillSelection(const QString &text)
{
    QTableWidget *table = ui->tableWidget_volInput;
    int code = 0;
    if (!codeFromText(text, &code)) {
        mw_showError(tr("plase input 0-1023 digit!"));
        // The box took the focus; this gives it back to the current cell so that the operator can
        // type again.
        mw_focusCell(table->currentRow(), table->currentColumn());
        return false;
    }

    // Indexes rather than items, so selected cells that have no item yet are filled as well.
    QModelIndexList cells = table->selectionModel()->selectedIndexes();
    // With no current cell either, the list stays empty: the codes come out unchanged and the call
    // succeeds without a step.
    if (cells.isEmpty() && table->currentIndex().isValid())
        cells << table->currentIndex();
    QVector<int> codes = mw_tableCodes();
    for (const QModelIndex &cell : cells)
        codes[cell.row() * APP_Icd::kColumns + cell.column()] = code;
    // The name counts the cells filled, the log line those that changed: 4 selected cells set to
    // 512, one of them at 512 before, give 4 and 3.
    return mw_applyCodes(codes,
        mw_stepName(QT_TR_NOOP("填充%1个单元格为%2"),
            { QString::number(cells.size()), QString::number(code) }));
}

void MainWindow::mw_setHeatMap(bool on)
{
    mw_codeDelegate->setHeatMap(on);
    // Brings the menu's tick along when the call did not come from the menu; before the menu is
    // made there is no tick to set.
    if (mw_heatMapAction && mw_heatMapAction->isChecked() != on)
        mw_heatMapAction->setChecked(on);
    // Switching the delegate changes no item, so the view has to be told to repaint.
    ui->tableWidget_volInput->viewport()->update();
}
