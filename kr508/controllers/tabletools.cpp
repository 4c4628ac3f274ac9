/*
 * Turns a table widget and the service's code table into an editor with undo, file import and
 * export, clipboard, fill and heat map. Import, paste and fill each build a full list of codes and
 * hand it to applyCodes, which checks it, lets vetCodes change or refuse it, and pushes a step on
 * the undo stack. The step's callback writes the codes to both widget and service through
 * showCodes and reports the count. A cell edit is already stored when recordCellEdit adds its
 * step. The service's table is the source for reading codes; the widget's texts only follow it.
 */
#include "tabletools.h"

#include "app_icd.h"
#include "codeblock.h"
#include "codedelegate.h"
#include "codesfile.h"
#include "codesundocommand.h"
#include "heatlegend.h"
#include "settingsfile.h"
#include "shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QUndoStack>
#include <algorithm>

namespace {

// Length of every full code list here. Lists are row by row: index k is row k / icd::kColumns,
// column k % icd::kColumns, so with 16 columns index 37 is row 2, column 5, counted from 0.
constexpr int kCells = icd::kRows * icd::kColumns;
// Enough for a day's work; each step holds two tables of 256 codes.
constexpr int kUndoLimit = 1000;
const char *const kHeatMapKey = "view/heatMap";
const char *const kFolderKey = "table/lastFolder";

} // namespace

TableTools::TableTools(QTableWidget *table, APP_Icd *icd, ShowError showError, QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_icd(icd)
    , m_showError(std::move(showError))
    , m_undo(new QUndoStack(this))
    , m_delegate(new CodeDelegate(this))
{
    // QUndoStack accepts a limit only while it is empty, so this comes before any step can be
    // pushed. Past the limit the oldest steps are dropped.
    m_undo->setUndoLimit(kUndoLimit);
    // A view does not take ownership of its delegate; the delegate lives as a child of this
    // object.
    m_table->setItemDelegate(m_delegate);
    // Tab goes on to the next control; arrows and Enter move inside the table.
    m_table->setTabKeyNavigation(false);
    m_table->installEventFilter(this);
    connect(m_delegate, &CodeDelegate::fillRequested, this,
        [this](const QString &text) { fillSelection(text); });
    // A default only: the owner may put another function here, and the menu entries look it up at
    // each click, so a later replacement takes effect.
    askCodesPath = [this](bool save) { return askPath(save); };
}

TableTools::~TableTools()
{
    // The stack empties itself as it goes and would tell the entries it holds no step.
    disconnect(m_undo, nullptr, this, nullptr);
}

void TableTools::setSettings(QSettings *settings)
{
    // A file that cannot be decoded is neither read nor written (the settings reader says so).
    m_settings = settings && settingsDecodable(*settings) ? settings : nullptr;
    // With no usable settings the present heat map and folder stay as they are, and later changes
    // last only for this run.
    if (!m_settings)
        return;
    m_lastFolder = m_settings->value(QLatin1String(kFolderKey)).toString();
    // m_settings is already set, so setHeatMap also writes the value straight back. The menu entry
    // and the legend may not exist yet; both take their state from heatMap() when they are made.
    setHeatMap(m_settings->value(QLatin1String(kHeatMapKey), false).toBool());
}

bool TableTools::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_table || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter and arrows on the number pad carry KeypadModifier; without masking it, keypad Enter
    // would match neither case below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        // Shift+Enter goes up, Enter down. With no current cell currentColumn() is -1 and nothing
        // moves.
        const int row = m_table->currentRow() + (modifiers == Qt::ShiftModifier ? -1 : 1);
        if (m_table->currentColumn() >= 0 && row >= 0 && row < m_table->rowCount())
            m_table->setCurrentCell(row, m_table->currentColumn());
        // Taken even at the first or last row, where the current cell stays put, so the table
        // never handles these keys itself.
        return true;
    }
    // Qt moves the focus on a plain Tab only; an operator trying Ctrl+Tab means the same.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        && (modifiers & Qt::ControlModifier)) {
        // Other modifiers are kept, so Ctrl+Shift+Tab still goes backwards. The new event passes
        // through this filter again, but without Control it matches no case and reaches the table,
        // so there is no endless loop.
        QKeyEvent plain(QEvent::KeyPress, key->key(), modifiers & ~Qt::ControlModifier);
        QCoreApplication::sendEvent(m_table, &plain);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TableTools::commitEdit()
{
    // The open editor is the current cell's index widget.
    QWidget *editor = m_table->indexWidget(m_table->currentIndex());
    if (!editor)
        return;
    // The view listens to both signals of its delegate. The data must be committed first, because
    // closing the editor gives it up along with the text typed in it.
    emit m_delegate->commitData(editor);
    emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TableTools::addMenuEntries(QMenu *menu)
{
    // Not the stack's own actions: they keep the prefix they were made with, in the language
    // of that moment, and would put it back at the next step after a switch of language.
    m_undoAction = new QAction(this);
    m_undoAction->setObjectName(QStringLiteral("action_undo"));
    m_undoAction->setShortcuts(Shortcuts::undo());
    m_redoAction = new QAction(this);
    m_redoAction->setObjectName(QStringLiteral("action_redo"));
    m_redoAction->setShortcuts(Shortcuts::redo());
    // The actions drive the stack directly; its signals below then bring their texts and enabled
    // states up to date.
    connect(m_undoAction, &QAction::triggered, m_undo, &QUndoStack::undo);
    connect(m_redoAction, &QAction::triggered, m_undo, &QUndoStack::redo);
    // Text and availability are signalled separately and either can change alone: undoing one of
    // two steps changes the undo text while undo stays available.
    connect(m_undo, &QUndoStack::canUndoChanged, this, &TableTools::showUndoTexts);
    connect(m_undo, &QUndoStack::undoTextChanged, this, &TableTools::showUndoTexts);
    connect(m_undo, &QUndoStack::canRedoChanged, this, &TableTools::showUndoTexts);
    connect(m_undo, &QUndoStack::redoTextChanged, this, &TableTools::showUndoTexts);
    // The stack signals only changes, so the first texts and enabled states have to be set by
    // hand.
    showUndoTexts();
    menu->addAction(m_undoAction);
    menu->addAction(m_redoAction);
    menu->addSeparator();

    QAction *importCodes = menu->addAction(tr("导入码值表(&I)..."));
    importCodes->setObjectName(QStringLiteral("action_importCodes"));
    connect(importCodes, &QAction::triggered, this, [this] {
        const QString path = askCodesPath(false);
        // The method needs this-> because the local action has the same name and would hide it.
        if (!path.isEmpty())
            this->importCodes(path);
    });
    QAction *exportCodes = menu->addAction(tr("导出码值表(&E)..."));
    exportCodes->setObjectName(QStringLiteral("action_exportCodes"));
    connect(exportCodes, &QAction::triggered, this, [this] {
        const QString path = askCodesPath(true);
        if (!path.isEmpty())
            this->exportCodes(path);
    });
    menu->addSeparator();

    // Only while the table has the focus: elsewhere these keys belong to the text fields.
    const auto tableAction = [&](const QString &text, const QList<QKeySequence> &keys) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        // A WidgetShortcut works only for a widget that holds the action, so the action is added
        // to the table for its keys and to the menu for clicks.
        m_table->addAction(action);
        menu->addAction(action);
        return action;
    };
    QAction *copy = tableAction(tr("复制(&C)"), QKeySequence::keyBindings(QKeySequence::Copy));
    copy->setObjectName(QStringLiteral("action_copy"));
    connect(copy, &QAction::triggered, this, &TableTools::copySelection);
    QAction *paste = tableAction(tr("粘贴(&P)"), QKeySequence::keyBindings(QKeySequence::Paste));
    paste->setObjectName(QStringLiteral("action_paste"));
    connect(paste, &QAction::triggered, this, &TableTools::pasteClipboard);
    QAction *fill = tableAction(tr("用当前单元格的值填充所选(&F)"), Shortcuts::fill());
    fill->setObjectName(QStringLiteral("action_fillSelection"));
    connect(fill, &QAction::triggered, this, [this] {
        const QTableWidgetItem *current = m_table->currentItem();
        if (current)
            fillSelection(current->text());
    });
    menu->addSeparator();

    m_heatMapAction = menu->addAction(tr("热力图(&H)"));
    m_heatMapAction->setObjectName(QStringLiteral("action_heatMap"));
    m_heatMapAction->setCheckable(true);
    // Checked before the connection is made, so that showing the present state does not run
    // setHeatMap and write the settings.
    m_heatMapAction->setChecked(heatMap());
    connect(m_heatMapAction, &QAction::toggled, this, &TableTools::setHeatMap);
}

// One line in the log, and the same words for whoever shows the operator what happened.
void TableTools::report(const QString &line)
{
    qDebug().noquote() << line;
    if (succeeded)
        succeeded(line);
}

QString TableTools::askPath(bool save)
{
    QWidget *parent = m_table->window();
    if (save) {
        QFileDialog dialog(
            parent, tr("导出码值表"), m_lastFolder, tr("码值表 (*.csv *.txt *.tsv);;所有文件 (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Only when the operator typed no extension of their own.
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        // A cancelled dialog gives an empty string, which the menu entries take as nothing to do.
        // getOpenFileName below does the same for import.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().first()
            : QString();
    }
    return QFileDialog::getOpenFileName(
        parent, tr("导入码值表"), m_lastFolder, tr("码值表 (*.txt *.csv *.tsv);;所有文件 (*)"));
}

// Called only after an import or export has succeeded, so a failed or cancelled one leaves the
// remembered folder alone.
void TableTools::rememberFolder(const QString &path)
{
    m_lastFolder = QFileInfo(path).absolutePath();
    if (m_settings)
        m_settings->setValue(QLatin1String(kFolderKey), m_lastFolder);
}

void TableTools::retranslate()
{
    // The stack hands out its steps as const, but they are ours and only their names change.
    for (int k = 0; k < m_undo->count(); ++k) {
        if (auto *step = dynamic_cast<const CodesUndoCommand *>(m_undo->command(k)))
            const_cast<CodesUndoCommand *>(step)->retranslate();
    }
    // Renaming a step makes the stack emit nothing, so the two menu entries must be refreshed
    // here.
    showUndoTexts();
}

void TableTools::showUndoTexts()
{
    // Before addMenuEntries there are no actions, yet retranslate may already be called. Both
    // actions are made before the first call from there, so testing one is enough.
    if (!m_undoAction)
        return;
    const QString undo = m_undo->undoText();
    const QString redo = m_undo->redoText();
    m_undoAction->setEnabled(m_undo->canUndo());
    m_undoAction->setText(undo.isEmpty() ? tr("撤销") : tr("撤销 %1").arg(undo));
    m_redoAction->setEnabled(m_undo->canRedo());
    m_redoAction->setText(redo.isEmpty() ? tr("重做") : tr("重做 %1").arg(redo));
}

// Reads the service's table, not the cells' texts, so text still being typed in an open editor is
// not included.
QVector<int> TableTools::codes() const
{
    QVector<int> codes;
    codes.reserve(kCells);
    for (int row = 0; row < icd::kRows; ++row)
        for (int column = 0; column < icd::kColumns; ++column)
            codes << m_icd->icd_dacValues[row][column];
    return codes;
}

// The codes are shown and stored without the cell handler: it would log a line per cell and,
// in same-value mode, fill the whole table with the first one.
int TableTools::showCodes(const QVector<int> &codes)
{
    // Blocks the table widget's own signals, the ones a cell handler listens to. The model inside
    // still tells the view, so the new texts are drawn.
    const QSignalBlocker quiet(m_table);
    int changed = 0;
    for (int k = 0; k < kCells; ++k) {
        const int row = k / icd::kColumns;
        const int column = k % icd::kColumns;
        const int code = codes.at(k);
        QTableWidgetItem *item = m_table->item(row, column);
        int shown = -1;
        // A cell that was never filled has no item; the table takes ownership of the new one.
        if (!item) {
            m_table->setItem(row, column, new QTableWidgetItem(QString::number(code)));
        } else if (!codeFromText(item->text(), &shown) || shown != code) {
            // Reached when the text is no code or reads as another one. A text that already reads
            // as the right code is left untouched.
            item->setText(QString::number(code));
        }
        // Tested apart from the text: a cell may show the right number while the service holds
        // another. Only differences in the service's table count as changed, and only those are
        // stored.
        if (m_icd->icd_dacValues[row][column] != code) {
            m_icd->ICD_setDacValue(row, column, code);
            ++changed;
        }
    }
    return changed;
}

// Returns a function rather than a text, so each call looks the translation up again and a step
// made before a switch of language is named in the new one. The source pointer is captured as it
// is and must stay valid as long as the step.
TableTools::StepName TableTools::stepName(const char *source, const QStringList &arguments)
{
    return [source, arguments] {
        // In one pass, so that an argument holding "%2" (a path) is kept as it is.
        const QString text = QCoreApplication::translate("MainWindow", source);
        QString name;
        for (int k = 0; k < text.size(); ++k) {
            // One digit is read after the %, so a name can hold at most nine arguments. For
            // "编辑第%1行第%2列" with "3" and "5" the result is "编辑第3行第5列". A % at the end, or one whose
            // number has no argument, is copied unchanged.
            const int n = k + 1 < text.size() ? text.at(k + 1).digitValue() : -1;
            if (text.at(k) == QLatin1Char('%') && n >= 1 && n <= arguments.size()) {
                name += arguments.at(n - 1);
                // Skips the digit too; the loop's own step then moves past it.
                ++k;
            } else {
                name += text.at(k);
            }
        }
        return name;
    };
}

namespace {

// Marks the operator's own bulk changes while one runs (a paste may fill, nested).
class OperatorChange
{
public:
    explicit OperatorChange(bool *flag)
        : m_flag(flag)
        , m_was(*flag)
    {
        *m_flag = true;
    }
    // Puts back the earlier value instead of false: when a paste hands over to fillSelection, the
    // end of the fill must not clear the mark while the paste is still running.
    ~OperatorChange() { *m_flag = m_was; }

private:
    bool *m_flag;
    bool m_was;
};

} // namespace

bool TableTools::applyCodes(const QVector<int> &codes, const StepName &what, QString *error)
{
    // Comes before all else, because the loops below and showCodes index the list up to kCells
    // without a check of their own.
    if (codes.size() != kCells) {
        if (error)
            *error = tr("需要%1个码值，实际为%2个").arg(kCells).arg(codes.size());
        return false;
    }
    for (int k = 0; k < kCells; ++k) {
        if (codes.at(k) < 0 || codes.at(k) > icd::kMaxCode) {
            // Positions are told counting from 1: index 37 is reported as row 3, column 6.
            if (error)
                *error = tr("第%1行第%2列的码值%3不在0-1023之间")
                             .arg(k / icd::kColumns + 1)
                             .arg(k % icd::kColumns + 1)
                             .arg(codes.at(k));
            return false;
        }
    }

    const QVector<int> before = this->codes();
    // vetCodes works on a copy and may rewrite it, so from here on the vetted list counts, not the
    // caller's.
    QVector<int> vetted = codes;
    QString why;
    if (vetCodes && !vetCodes(&vetted, before, m_byOperator, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // Compared after vetting, since vetting may bring the list back to the present codes. No step
    // is pushed then, so undo never seems to do nothing, but the operator still gets a success
    // with 0 cells.
    if (before == vetted) {
        report(tr("%1：改变了%2个单元格").arg(what(), QString::number(0)));
        return true;
    }
    pushStep(what, before, vetted, false);
    return true;
}

bool TableTools::importCodes(const QString &path)
{
    const OperatorChange byOperator(&m_byOperator);
    const CodesFile::Result read = CodesFile::read(path);
    QString error = read.error;
    // applyCodes runs only when the file was read. Whichever of the two fails leaves its reason in
    // error for the box below.
    if (read.ok
        && applyCodes(read.codes,
            stepName(QT_TR_NOOP("导入码值表 %1"), { QDir::toNativeSeparators(path) }), &error)) {
        rememberFolder(path);
        return true;
    }
    m_showError(tr("导入码值表失败：%1").arg(error));
    return false;
}

bool TableTools::exportCodes(const QString &path)
{
    // Written aside and renamed: a failed export leaves the file that was there.
    QSaveFile file(path);
    // The conditions run in order and stop at the first failure. Without a commit QSaveFile throws
    // the temporary file away when it goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(CodesFile::format(codes())) < 0
        || !file.commit()) {
        m_showError(
            tr("导出码值表失败：%1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    rememberFolder(path);
    report(tr("导出码值表 %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void TableTools::pushStep(
    const StepName &what, const QVector<int> &before, const QVector<int> &after, bool alreadyMade)
{
    // The one callback serves doing, undoing and redoing; it gets the table to show and the way,
    // which only chooses the words. The name is captured by value because the step outlives this
    // call.
    const auto apply = [this, what](const QVector<int> &shown, CodesUndoCommand::Way way) {
        const int changed = showCodes(shown);
        const QString step = way == CodesUndoCommand::Way::Undo ? tr("撤销 %1").arg(what())
            : way == CodesUndoCommand::Way::Redo                ? tr("重做 %1").arg(what())
                                                                : what();
        // Both values go in through a single arg call, so a "%2" inside a path in the step's name
        // is not mistaken for the count.
        report(tr("%1：改变了%2个单元格").arg(step, QString::number(changed)));
    };
    // QUndoStack::push takes ownership of the command, runs its redo() at once and drops any steps
    // that had been undone. alreadyMade tells the command that the tables already hold the new
    // codes.
    m_undo->push(new CodesUndoCommand(what, before, after, apply, alreadyMade));
}

// before must be the result of codes() taken ahead of the edit. The cell handler has changed the
// tables by now, so this only finds out what happened and names it.
void TableTools::recordCellEdit(const QVector<int> &before, int row, int column)
{
    const QVector<int> after = codes();
    if (after == before)
        return;
    int changed = 0;
    for (int k = 0; k < kCells; ++k)
        changed += before.at(k) != after.at(k) ? 1 : 0;
    // More than one changed cell means the edit filled others too, so the step is named after the
    // value, read from the edited cell. Otherwise the cell's place is named, counting from 1.
    const StepName what = changed > 1
        ? stepName(QT_TR_NOOP("同值配置填充%1"),
            { QString::number(after.at(row * icd::kColumns + column)) })
        : stepName(QT_TR_NOOP("编辑第%1行第%2列"),
            { QString::number(row + 1), QString::number(column + 1) });
    pushStep(what, before, after, true);
}

void TableTools::focusCell(int row, int column)
{
    // NoUpdate moves the current cell without touching the selection, so after a refused fill the
    // same cells are still chosen for another try.
    m_table->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    m_table->setFocus(Qt::OtherFocusReason);
}

void TableTools::copySelection()
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    // With nothing selected the current cell alone is copied; with no current cell either, both
    // are -1 and the method returns below.
    int top = m_table->currentRow(), left = m_table->currentColumn();
    int bottom = top, right = left;
    if (!ranges.isEmpty()) {
        // Starting values beyond any cell, so the first range replaces all four. Separate ranges
        // are joined into the rectangle around them: rows 1-2 of column 1 plus the cell at row 4,
        // column 3 copy rows 1-4 by columns 1-3, unselected cells included.
        top = left = icd::kRows;
        bottom = right = -1;
        for (const QTableWidgetSelectionRange &range : ranges) {
            top = std::min(top, range.topRow());
            left = std::min(left, range.leftColumn());
            bottom = std::max(bottom, range.bottomRow());
            right = std::max(right, range.rightColumn());
        }
    }
    if (top < 0 || left < 0)
        return;

    CodeBlock block;
    block.rows = bottom - top + 1;
    block.columns = right - left + 1;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            block.codes << m_icd->icd_dacValues[row][column];
    QApplication::clipboard()->setText(writeCodeBlock(block));
}
bool TableTools::pasteClipboard()
{
    const OperatorChange byOperator(&m_byOperator);
    QTableWidget *table = m_table;
    const CodeBlockRead read
        = readCodeBlock(QApplication::clipboard()->text(), icd::kRows, icd::kColumns);

    // The block's first value goes to the top left corner of everything selected, else to the
    // current cell. Without either the -1 values are raised to 0 below and the paste starts at the
    // table's first cell.
    int top = table->currentRow(), left = table->currentColumn();
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    if (!ranges.isEmpty()) {
        top = ranges.first().topRow();
        left = ranges.first().leftColumn();
        for (const QTableWidgetSelectionRange &range : ranges) {
            top = std::min(top, range.topRow());
            left = std::min(left, range.leftColumn());
        }
    }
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
        // Tells the place in the table where the value would have gone, not its place in the
        // clipboard: starting at row index 4, a bad value in clipboard row index 2 is reported in
        // row 7. The clipboard's text is inserted last, so a "%1" in it is not replaced by a later
        // arg.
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
        m_showError(tr("粘贴失败：%1").arg(reason));
        return false;
    }

    const CodeBlock &block = read.block;
    // A single value with several cells selected fills them all instead of changing just the
    // corner. fillSelection shows its own failures, so its answer is passed on as it is.
    if (block.rows == 1 && block.columns == 1 && table->selectedItems().size() > 1)
        return fillSelection(QString::number(block.codes.first()));

    // A block that does not fit is refused whole, not cut off: 3 rows from row index 14 would need
    // 17 rows. This also keeps the writes below inside the list.
    if (top + block.rows > icd::kRows || left + block.columns > icd::kColumns) {
        m_showError(tr("粘贴失败：%1行×%2列的码值从第%3行第%4列起超出了16×16的表格")
                        .arg(block.rows)
                        .arg(block.columns)
                        .arg(top + 1)
                        .arg(left + 1));
        return false;
    }

    // Starts from the present table, so cells outside the block keep their codes and applyCodes
    // still gets a full list.
    QVector<int> codes = this->codes();
    for (int row = 0; row < block.rows; ++row)
        for (int column = 0; column < block.columns; ++column)
            codes[(top + row) * icd::kColumns + left + column] = block.at(row, column);
    QString error;
    if (applyCodes(codes,
            stepName(QT_TR_NOOP("粘贴%1行×%2列到第%3行第%4列"),
                { QString::number(block.rows), QString::number(block.columns),
                    QString::number(top + 1), QString::number(left + 1) }),
            &error))
        return true;
    m_showError(tr("粘贴失败：%1").arg(error));
    return false;
}

bool TableTools::fillSelection(const QString &text)
{
    const OperatorChange byOperator(&m_byOperator);
    QTableWidget *table = m_table;
    int code = 0;
    if (!codeFromText(text, &code)) {
        m_showError(tr("plase input 0-1023 digit!"));
        focusCell(table->currentRow(), table->currentColumn());
        return false;
    }

    // With no selection the current cell is filled. The step's name later gives the number of
    // cells chosen, while the log's count covers only those whose code changed.
    QModelIndexList cells = table->selectionModel()->selectedIndexes();
    if (cells.isEmpty() && table->currentIndex().isValid())
        cells << table->currentIndex();
    QVector<int> codes = this->codes();
    for (const QModelIndex &cell : cells)
        codes[cell.row() * icd::kColumns + cell.column()] = code;
    QString error;
    if (applyCodes(codes,
            stepName(QT_TR_NOOP("填充%1个单元格为%2"),
                { QString::number(cells.size()), QString::number(code) }),
            &error))
        return true;
    m_showError(tr("填充失败：%1").arg(error));
    return false;
}

void TableTools::setHeatMap(bool on)
{
    m_delegate->setHeatMap(on);
    // setChecked emits toggled, which calls this method once more with the same value; the test
    // then finds the entry in step and the calls end.
    if (m_heatMapAction && m_heatMapAction->isChecked() != on)
        m_heatMapAction->setChecked(on);
    m_table->viewport()->update();
    if (m_legend)
        m_legend->setVisible(on);
    if (m_settings)
        m_settings->setValue(QLatin1String(kHeatMapKey), on);
}

QWidget *TableTools::addLegend(QWidget *parent)
{
    m_legend = new HeatLegend(parent);
    m_legend->setToolTip(tr("热力图：码值0（浅）到1023（深）"));
    // The heat map may have been switched on from the settings before the legend was made, so it
    // takes the present state here; later changes reach it through setHeatMap.
    m_legend->setVisible(heatMap());
    return m_legend;
}

bool TableTools::heatMap() const
{
    // The delegate holds the only copy of this state; the menu entry and the legend are set from
    // it.
    return m_delegate->heatMap();
}
