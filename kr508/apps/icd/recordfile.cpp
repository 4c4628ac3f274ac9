/*
 * Appends lines to a recording file that stays open between calls and is opened again when the
 * name changes or the file is no longer at its path. Failed appends are counted, and the count
 * goes out as a warning about once a second while they go on. start, close and the destructor send
 * out what is still waiting.
 */
#include "recordfile.h"

#include "platform_clock.h"

#include <QFile>
#include <QtDebug>
#include <cstring>

namespace {

constexpr qint64 kReportEveryMs = 1000;

std::string systemName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8().toStdString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

} // namespace

RecordFile::~RecordFile()
{
    flushLossReport();
}

bool RecordFile::start(const QString &name)
{
    // Opened in a local first, so a failed start leaves the present file and name in use.
    safefile::AppendFile file;
    if (!file.open(systemName(name)))
        return false;
    m_file = std::move(file);
    m_name = name;
    // Losses of the file before are its own.
    flushLossReport();
    return true;
}

bool RecordFile::append(const QString &name, const QByteArray &line)
{
    if (name != m_name) {
        m_file.close();
        m_name = name;
    }
    // A failed open costs this record only; the next call comes here and tries again.
    if (!m_file.isOpen() || !m_file.stillAtPath()) {
        if (!m_file.open(systemName(name))) {
            reportLoss(name);
            return false;
        }
    }
    // One write of the whole line, so that it is all in the file or none of it is.
    static const char *const lineEnd = safefile::lineEnd();
    static const std::size_t lineEndSize = std::strlen(lineEnd);
    std::string record;
    record.reserve(static_cast<std::size_t>(line.size()) + lineEndSize);
    record.append(line.constData(), static_cast<std::size_t>(line.size()));
    record.append(lineEnd, lineEndSize);
    if (!m_file.appendWhole(record)) {
        reportLoss(name);
        return false;
    }
    return true;
}

void RecordFile::close()
{
    m_file.close();
    flushLossReport();
}

// With losses at 0, 300 and 1200 ms, the first is reported at once, the second waits, and the
// third reports 2.
void RecordFile::reportLoss(const QString &name)
{
    ++m_lostSinceReport;
    m_lostFile = name;
    const QDateTime now = platform::now();
    // A clock set back counts as a second gone by.
    if (m_lastReport.isValid() && m_lastReport <= now && m_lastReport.msecsTo(now) < kReportEveryMs)
        return;
    m_lastReport = now;
    flushLossReport();
}

void RecordFile::flushLossReport()
{
    if (m_lostSinceReport == 0)
        return;
    qWarning().noquote() << QStringLiteral(
        "%1 record(s) not written to the recording file %2; the file is incomplete")
                                .arg(m_lostSinceReport)
                                .arg(m_lostFile);
    m_lostSinceReport = 0;
}
