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

void LogPane::log_appendLine(const QString &line)
{
    const bool hasNotice = m_dropped > 0;
    if (m_lines + (hasNotice ? 1 : 0) + 1 > m_maxLines) {
        // In batches, so that a full pane does not rewrite its first line for every new one.
        const int batch = std::max(1, m_maxLines / 100) + (hasNotice ? 0 : 1);
        dropOldest(std::min(batch, m_lines - 1));
    }
    m_pane->appendPlainText(line);
    ++m_lines;
}

void LogPane::dropOldest(int count)
{
    QTextDocument *doc = m_pane->document();
    const bool hasNotice = m_dropped > 0;
    const int first = hasNotice ? 1 : 0;
    QTextCursor cursor(doc->findBlockByNumber(first));
    cursor.beginEditBlock();
    const QTextBlock keep = doc->findBlockByNumber(first + count);
    cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_lines -= count;
    m_dropped += count;

    const QString notice = log_dropNotice(m_dropped, LogHandler::log_filePath());
    if (hasNotice) {
        QTextCursor head(doc->firstBlock());
        head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        head.insertText(notice);
    } else {
        cursor.insertText(notice + QLatin1Char('\n'));
    }
    cursor.endEditBlock();
}
