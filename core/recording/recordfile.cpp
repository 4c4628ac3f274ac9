/*
 * Appends timestamped hex lines to a recording file that stays open between records. append()
 * opens the file again when the name changes or the path no longer leads to it, builds the line in
 * a reused buffer and writes it in one call. A failure at either step goes through reportLoss(),
 * which counts it and holds back frequent warnings; start(), close() and the destructor flush what
 * was held back.
 */
#include "recordfile.h"

#include "platform_clock.h"
#include "platform_file.h"

#include <QLocale>
#include <QtDebug>
#include <algorithm>

namespace {

constexpr qint64 kReportEveryMs = 1000;

} // namespace

RecordFile::~RecordFile()
{
    flushLossReport();
}

bool RecordFile::start(const QString &name)
{
    // Opened in a local first, so a failed open returns before m_file and m_name change.
    safefile::AppendFile file;
    if (!file.open(platform::fileSystemName(name)))
        return false;
    m_file = std::move(file);
    m_name = name;
    // Losses of the file before are its own.
    flushLossReport();
    return true;
}

const std::string &RecordFile::timeText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Milliseconds are dropped, so records at 12:00:05.010 and 12:00:05.990 share one text.
    const QTime second(clock.hour(), clock.minute(), clock.second());
    if (m_timeText.empty() || date != m_textDate || second != m_textTime) {
        m_textDate = date;
        m_textTime = second;
        // Digits only, but the C locale keeps them ASCII whatever the operator's locale is.
        m_timeText = QLocale::c()
                         .toString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                         .toLatin1()
                         .toStdString();
    }
    return m_timeText;
}

bool RecordFile::append(
    const QString &name, const QDateTime &time, bool transmit, const QByteArray &bytes)
{
    if (name != m_name) {
        m_file.close();
        m_name = name;
    }
    if (!m_file.isOpen() || !m_file.stillAtPath()) {
        if (!m_file.open(platform::fileSystemName(name))) {
            reportLoss(name);
            return false;
        }
    }
    static const char kDigits[] = "0123456789ABCDEF";
    static const std::string lineEnd = safefile::lineEnd();
    const std::string &stamp = timeText(time);
    const char *tag = transmit ? " tx data: " : " rx data: ";
    // Must equal the length of both tags, which are copied by this count.
    constexpr std::size_t kTagSize = 10;
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    // Two digits and a space for each byte but the last: 3 bytes give 8 characters. Zero is apart
    // because 3 * 0 - 1 would wrap round in size_t.
    const std::size_t hexSize = n == 0 ? 0 : 3 * n - 1;
    m_line.resize(stamp.size() + kTagSize + hexSize + lineEnd.size());
    char *out = &m_line[0];
    out = std::copy(stamp.begin(), stamp.end(), out);
    out = std::copy(tag, tag + kTagSize, out);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            *out++ = ' ';
        *out++ = kDigits[in[i] >> 4];
        *out++ = kDigits[in[i] & 0x0F];
    }
    std::copy(lineEnd.begin(), lineEnd.end(), out);
    // One write of the whole line, so that it is all in the file or none of it is.
    if (!m_file.appendWhole(m_line)) {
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

void RecordFile::reportLoss(const QString &name)
{
    ++m_lostSinceReport;
    ++m_lostTotal;
    m_lostFile = name;
    // The first loss is reported at once, while m_lastReport is still invalid. Losses at 0, 300,
    // 900 and 1000 ms give two warnings, counting 1 and 3.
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
