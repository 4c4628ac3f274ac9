#include "logpane.h"

#include "loghandler.h"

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
}

QString LogPane::log_dropNotice(long long dropped, const QString &logFile)
{
    if (logFile.isEmpty())
        return tr("（较早的 %1 行已从日志窗口移除，没有日志文件）").arg(dropped);
    return tr("（较早的 %1 行已从日志窗口移除，全部日志在 %2）").arg(dropped).arg(logFile);
}

// The lines are counted in the document, not here, so a pane cleared or written to by someone
// else is still bounded; a notice that is no longer the first line starts the count again.
void LogPane::log_appendLine(const QString &line)
{
    QTextDocument *doc = m_pane->document();
    const int blocks = doc->isEmpty() ? 0 : doc->blockCount();
    const bool hasNotice = !m_notice.isEmpty() && doc->firstBlock().text() == m_notice;
    if (!hasNotice)
        m_dropped = 0;
    if (blocks + 1 > m_maxLines) {
        const int lines = blocks - (hasNotice ? 1 : 0);
        // In batches, so that a full pane does not rewrite its first line for every new one.
        const int over = blocks + 1 - m_maxLines + (hasNotice ? 0 : 1);
        const int batch = std::max(1, m_maxLines / 100) + (hasNotice ? 0 : 1);
        dropOldest(std::min(std::max(batch, over), lines - 1), hasNotice);
    }
    m_pane->appendPlainText(line);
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
