#include "logpane.h"

#include "loghandler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

LogPane::LogPane(QPlainTextEdit *pane, int maxLines)
    : QObject(pane)
    , m_pane(pane)
    , m_maxLines(std::max(3, maxLines))
{
    m_paint.setSingleShot(true);
    connect(&m_paint, &QTimer::timeout, this, &LogPane::paintNow);
}

void LogPane::paintSoon()
{
    if (m_paint.isActive())
        return; // held already; painted when the timer runs out
    if (!m_sincePaint.isValid() || m_sincePaint.elapsed() >= kPaintEveryMs) {
        m_sincePaint.start();
        return;
    }
    m_pane->setUpdatesEnabled(false);
    m_paint.start(int(kPaintEveryMs - m_sincePaint.elapsed()));
}

void LogPane::paintNow()
{
    m_sincePaint.start();
    // Enabled again, the pane and its scroll bars are painted once, as they stand now, and at
    // once: a line coming before the posted paint would hold the pane again and drop it.
    m_pane->setUpdatesEnabled(true);
    if (m_pane->isVisible())
        m_pane->repaint();
}

QString LogPane::log_dropNotice(long long dropped, const QString &logFile)
{
    if (logFile.isEmpty())
        return tr("（较早的 %1 行已从日志窗口移除，没有日志文件）").arg(dropped);
    return tr("（较早的 %1 行已从日志窗口移除，全部日志在 %2）").arg(dropped).arg(logFile);
}

int LogPane::linesToDrop(int blocks, bool hasNotice) const
{
    if (blocks + 1 <= m_maxLines)
        return 0;
    const int lines = blocks - (hasNotice ? 1 : 0);
    // In batches, so that a full pane does not rewrite its first line for every new one.
    const int over = blocks + 1 - m_maxLines + (hasNotice ? 0 : 1);
    const int batch = std::max(1, m_maxLines / 100) + (hasNotice ? 0 : 1);
    return std::min(std::max(batch, over), lines - 1);
}

// The lines are counted in the document, not here, so a pane cleared or written to by someone
// else is still bounded; a notice that is no longer the first line starts the count again.
void LogPane::log_appendLine(const QString &line)
{
    paintSoon();
    QTextDocument *doc = m_pane->document();
    const int blocks = doc->isEmpty() ? 0 : doc->blockCount();
    const bool hasNotice = !m_notice.isEmpty() && doc->firstBlock().text() == m_notice;
    if (!hasNotice)
        m_dropped = 0;
    if (const int count = linesToDrop(blocks, hasNotice))
        dropOldest(count, hasNotice);
    m_pane->appendPlainText(line);
}

namespace {

// Characters the document turns into a new block.
bool splitsBlocks(const QString &line)
{
    for (const QChar c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
            || c == QChar(0xfdd0) || c == QChar(0xfdd1)) // and the frame marks
            return true;
    }
    return false;
}

} // namespace

// The drops that appending one by one would make are counted first and made at once; only
// when they would reach into the new lines themselves (a burst about as long as the pane), or
// a line would become several blocks, are the lines added one by one.
void LogPane::log_appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    paintSoon();
    QTextDocument *doc = m_pane->document();
    const int blocks = doc->isEmpty() ? 0 : doc->blockCount();
    const bool hasNotice = !m_notice.isEmpty() && doc->firstBlock().text() == m_notice;

    long long drops = 0;
    int count = blocks;
    bool notice = hasNotice;
    bool oneByOne = lines.size() == 1;
    for (const QString &line : lines) {
        if (splitsBlocks(line)) {
            oneByOne = true;
            break;
        }
        if (const int drop = linesToDrop(count, notice)) {
            drops += drop;
            count += (notice ? 0 : 1) - drop;
            notice = true;
        }
        ++count;
    }
    const int oldLines = blocks - (hasNotice ? 1 : 0);
    if (oneByOne || (drops > 0 && drops >= oldLines)) {
        for (const QString &line : lines)
            log_appendLine(line);
        return;
    }

    if (!hasNotice)
        m_dropped = 0;
    if (drops > 0)
        dropOldest(int(drops), hasNotice);
    m_pane->appendPlainText(lines.join(QLatin1Char('\n')));
}

void LogPane::dropOldest(int count, bool hasNotice)
{
    QTextDocument *doc = m_pane->document();
    const int first = hasNotice ? 1 : 0;
    QTextCursor cursor(doc->findBlockByNumber(first));
    cursor.beginEditBlock();
    cursor.setPosition(doc->findBlockByNumber(first + count).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_dropped += count;

    m_notice = log_dropNotice(m_dropped, LogHandler::log_filePath());
    if (hasNotice) {
        QTextCursor head(doc->firstBlock());
        head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        head.insertText(m_notice);
    } else {
        cursor.insertText(m_notice + QLatin1Char('\n'));
    }
    cursor.endEditBlock();
}

void LogPane::log_queueLine(const QString &line)
{
    if (m_gathering) {
        m_gathering->append(line);
        return;
    }
    // The queued calls waiting now would run in this same pass of the event loop anyway.
    QStringList lines { line };
    m_gathering = &lines;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_gathering = nullptr;
    log_appendLines(lines);
}
