/*
 * Filters, searches, marks and saves the lines of a text pane. Each line is one text block: shows
 * decides from the current level whether it is visible, applyFilter sets that on the blocks, and
 * the contentsChange connection runs it again for added text. isFailureLine serves both the red
 * marks and the failure level, so the two agree. Hiding a line does not remove it, and find skips
 * hidden ones. The two saves differ in source: savePaneText takes the pane's text, saveLog copies
 * the run's log file.
 */
#include "logview.h"

#include "loghandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The level words of the log handler's lines, after the time.
bool hasLevel(const QString &line, const char *word)
{
    // In "[12:00:00] [WARN] x" the first "] [" is at 9, so the word is compared from 12. A line
    // without that pattern has no level.
    const int at = line.indexOf(QLatin1String("] ["));
    return at >= 0 && line.midRef(at + 3).startsWith(QLatin1String(word));
}

// The word boundaries keep "failover" or "failsafe" from matching; the Chinese word needs none and
// matches anywhere in the line.
const QRegularExpression &failedWords()
{
    // The drivers' "failure"/"Failed", the handlers' "failed!", the "ERROR" box texts.
    static const QRegularExpression words(
        QStringLiteral("\\bfail(ed|ure|s)?\\b|失败"), QRegularExpression::CaseInsensitiveOption);
    return words;
}

// Failure lines in red on a light red ground; the text itself stays as it is.
class FailureMarks : public QSyntaxHighlighter
{
public:
    explicit FailureMarks(QTextDocument *document)
        : QSyntaxHighlighter(document)
    {
        m_format.setForeground(QColor(0xb7, 0x1c, 0x1c));
        m_format.setBackground(QColor(0xff, 0xeb, 0xee));
    }

protected:
    void highlightBlock(const QString &text) override
    {
        if (LogView::isFailureLine(text))
            setFormat(0, text.size(), m_format);
    }

private:
    QTextCharFormat m_format;
};

} // namespace

LogView::LogView(QPlainTextEdit *pane, ShowError showError, QObject *parent)
    : QObject(parent)
    , m_pane(pane)
    , m_showError(std::move(showError))
    , m_marks(new FailureMarks(pane->document()))
{
    askPath = [this](bool logged) { return dialogPath(logged); };
    // New lines take the filter as they come.
    connect(
        m_pane->document(), &QTextDocument::contentsChange, this, [this](int position, int, int) {
            // The filter runs from the edited block to the end, as one change can bring several
            // lines. At level All setLevel has already shown every block.
            if (m_level != Level::All)
                applyFilter(m_pane->document()->findBlock(position).blockNumber());
        });
}

void LogView::addToolRow(QVBoxLayout *layout)
{
    m_row = new QWidget(m_pane->parentWidget());
    m_row->setObjectName(QStringLiteral("widget_logTools"));
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    m_levelBox = new QComboBox(m_row);
    m_levelBox->setObjectName(QStringLiteral("comboBox_logLevel"));
    // The items stay empty until retranslate names them. Their positions are cast straight to
    // Level, so their order has to match the enum.
    m_levelBox->addItems({ QString(), QString(), QString() });
    m_levelBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected after the items are added: the first item moves the index from -1 to 0, which
    // would otherwise call setLevel here.
    connect(m_levelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int index) { setLevel(static_cast<Level>(index)); });
    m_routineBox = new QCheckBox(m_row);
    m_routineBox->setObjectName(QStringLiteral("checkBox_logRoutine"));
    m_routineBox->setChecked(m_showsRoutine);
    connect(m_routineBox, &QCheckBox::toggled, this, &LogView::setShowsRoutine);
    m_search = new QLineEdit(m_row);
    m_search->setObjectName(QStringLiteral("lineEdit_logSearch"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { find(m_search->text()); });
    auto *previous = new QToolButton(m_row);
    previous->setObjectName(QStringLiteral("button_logFindPrevious"));
    previous->setArrowType(Qt::UpArrow);
    connect(previous, &QToolButton::clicked, this, [this] { find(m_search->text(), true); });
    auto *next = new QToolButton(m_row);
    next->setObjectName(QStringLiteral("button_logFindNext"));
    next->setArrowType(Qt::DownArrow);
    connect(next, &QToolButton::clicked, this, [this] { find(m_search->text()); });
    row->addWidget(m_levelBox);
    row->addWidget(m_routineBox);
    row->addWidget(m_search, 1);
    row->addWidget(previous);
    row->addWidget(next);
    m_row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->insertWidget(0, m_row);
    layout->setStretchFactor(m_pane, 1);
    // Made after the pane, the row would come after it on Tab; it is above it.
    QWidget::setTabOrder(next, m_pane);
    retranslate();
}

void LogView::setShowsRoutine(bool on)
{
    m_showsRoutine = on;
    // setChecked calls back into this method through toggled; that call finds the box already
    // equal and stops. Before addToolRow there is no box, and the stored value sets it later.
    if (m_routineBox && m_routineBox->isChecked() != on)
        m_routineBox->setChecked(on);
}

void LogView::retranslate()
{
    if (!m_levelBox)
        return;
    m_levelBox->setItemText(0, tr("全部日志"));
    m_levelBox->setItemText(1, tr("仅警告和错误"));
    m_levelBox->setItemText(2, tr("仅失败"));
    m_levelBox->setToolTip(tr("按级别筛选日志"));
    m_routineBox->setText(tr("读回轮询"));
    m_routineBox->setToolTip(
        tr("在窗格中显示读回监视每次采样的日志行（运行日志文件总是保存全部）"));
    m_search->setPlaceholderText(tr("搜索日志（回车查找下一个）"));
    // These names have to match the ones set in addToolRow, as the buttons are not kept as
    // members.
    m_row->findChild<QToolButton *>(QStringLiteral("button_logFindPrevious"))
        ->setToolTip(tr("查找上一个"));
    m_row->findChild<QToolButton *>(QStringLiteral("button_logFindNext"))
        ->setToolTip(tr("查找下一个"));
}

QString LogView::dialogPath(bool logged)
{
    const QString suggested
        = QStringLiteral("KR508_log_%1%2.txt")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                  logged ? QString() : QStringLiteral("_notes"));
    return QFileDialog::getSaveFileName(m_pane->window(),
        logged ? tr("save as…") : tr("保存窗格文本（含备注）"), suggested,
        tr("文本文件 (*.txt);;所有文件 (*)"));
}

QMenu *LogView::createMenu()
{
    // Each call builds a new menu, which the caller owns and has to delete.
    QMenu *menu = m_pane->createStandardContextMenu();
    menu->addSeparator();
    QAction *pane = menu->addAction(tr("保存窗格文本（含备注）…"));
    pane->setObjectName(QStringLiteral("action_logSavePane"));
    connect(pane, &QAction::triggered, this, [this]() {
        const QString path = askPath ? askPath(false) : QString();
        if (!path.isEmpty())
            savePaneText(path);
    });
    QAction *clear = menu->addAction(tr("clear"));
    clear->setObjectName(QStringLiteral("action_logClear"));
    // This empties the pane only; saveLog is unaffected, because it reads the log file.
    connect(clear, &QAction::triggered, m_pane, &QPlainTextEdit::clear);
    QAction *save = menu->addAction(tr("save as…"));
    save->setObjectName(QStringLiteral("action_logSaveAs"));
    save->setToolTip(tr("保存本次运行记录的日志行（不含窗格中的备注）"));
    connect(save, &QAction::triggered, this, [this]() {
        const QString path = askPath ? askPath(true) : QString();
        if (!path.isEmpty())
            saveLog(path);
    });
    return menu;
}

bool LogView::writeFile(const QString &path, const QByteArray &bytes)
{
    // Written aside and renamed, so a failed save leaves an existing file as it was.
    QSaveFile file(path);
    // The first step that fails ends the chain, and a short write counts as failure. Without
    // commit() the target is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_showError(tr("日志保存失败: %1 (%2)").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool LogView::saveLog(const QString &path)
{
    const QString logged = LogHandler::log_filePath();
    if (logged.isEmpty()) {
        m_showError(tr("日志保存失败: %1 (%2)").arg(path, tr("本次运行没有日志文件")));
        return false;
    }
    QFile file(logged);
    if (!file.open(QIODevice::ReadOnly)) {
        m_showError(tr("日志保存失败: %1 (%2)").arg(logged, file.errorString()));
        return false;
    }
    return writeFile(path, file.readAll());
}

bool LogView::savePaneText(const QString &path)
{
    // Lines hidden by the filter are saved too. toPlainText() puts line breaks between lines but
    // none after the last, so one is added.
    return writeFile(path, m_pane->toPlainText().toUtf8() + '\n');
}

bool LogView::isFailureLine(const QString &line)
{
    // A line of another level still counts when its text holds a failure word: one marked INFO
    // that says "write failed" appears at level Failures but not at Warnings.
    return hasLevel(line, "WARN") || hasLevel(line, "ERROR") || hasLevel(line, "FATAL")
        || line.contains(failedWords());
}

bool LogView::shows(const QString &line) const
{
    switch (m_level) {
    case Level::All:
        return true;
    case Level::Warnings:
        return hasLevel(line, "WARN") || hasLevel(line, "ERROR") || hasLevel(line, "FATAL");
    case Level::Failures:
        return isFailureLine(line);
    }
    // Reached for a value outside the enum, such as the -1 a combo box reports with nothing
    // selected; such a level shows every line.
    return true;
}

void LogView::setLevel(Level level)
{
    m_level = level;
    // Moving the box calls setLevel again with the same level; that inner call filters, and the
    // pass below then finds nothing to change.
    if (m_levelBox && m_levelBox->currentIndex() != int(level))
        m_levelBox->setCurrentIndex(int(level));
    applyFilter(0);
}

void LogView::applyFilter(int fromBlock)
{
    QTextDocument *document = m_pane->document();
    bool changed = false;
    for (QTextBlock block = document->findBlockByNumber(qMax(0, fromBlock)); block.isValid();
         block = block.next()) {
        const bool visible = shows(block.text());
        // Only real changes count, so appending visible lines causes no new layout of the pane.
        if (block.isVisible() != visible) {
            block.setVisible(visible);
            changed = true;
        }
    }
    if (changed) {
        // The layout learns of visibility only through a change of contents.
        const QTextBlock first = document->findBlockByNumber(qMax(0, fromBlock));
        document->markContentsDirty(
            first.position(), document->characterCount() - first.position());
        m_pane->viewport()->update();
    }
}

int LogView::shownLines() const
{
    int shown = 0;
    for (QTextBlock block = m_pane->document()->begin(); block.isValid(); block = block.next())
        shown += block.isVisible() ? 1 : 0;
    return shown;
}

bool LogView::find(const QString &text, bool backwards)
{
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags
        = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextDocument *document = m_pane->document();
    QTextCursor from = m_pane->textCursor();
    // The first round searches from the cursor, the second from the document's start, or its end
    // when going backwards, so the search wraps. With the last of three matches selected, the
    // first round finds none and the second gives the first match.
    for (int round = 0; round < 2; ++round) {
        QTextCursor found = document->find(text, from, flags);
        // Hidden lines are skipped: the operator searches what the filter shows.
        while (!found.isNull() && !found.block().isVisible())
            found = document->find(text, found, flags);
        if (!found.isNull()) {
            // Selecting the match makes the next find go on behind it, or before it when searching
            // backwards.
            m_pane->setTextCursor(found);
            m_pane->ensureCursorVisible();
            return true;
        }
        from = QTextCursor(document);
        if (backwards)
            from.movePosition(QTextCursor::End);
    }
    return false;
}
