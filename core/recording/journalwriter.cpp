/*
 * Writes a session's events as lines of compact JSON, one object a line, into the journal named
 * after the recording file. begin() only prepares the session's state and its start object;
 * frame(), reply(), received(), event() and end() build an object each and pass it to write(),
 * which puts the start line first, adds the session's id and appends. Outside a session these
 * calls return without writing. Counters kept along the way go out in the session-end line.
 */
#include "journalwriter.h"

#include "icd_codec.h"
#include "platform_file.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUuid>

namespace kr508 {

namespace {

// Upper-case pairs with a space between: the bytes 0x0a 0xff give "0A FF".
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

void JournalWriter::begin(
    const QString &recordFile, const QDateTime &time, const QJsonObject &about)
{
    // Before m_name and m_session change, so that the old session's last line still goes to its
    // own journal under its own id.
    if (active())
        end(time);
    m_name = journalNameFor(recordFile);
    m_session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The caller's fields go in first: event, time, record_file and pid then replace any of the
    // same name, while a program or version given by the caller stays.
    m_start = about;
    m_start.insert(QStringLiteral("event"), QStringLiteral("session-start"));
    m_start.insert(QStringLiteral("time"), journalTime(time));
    m_start.insert(QStringLiteral("record_file"), recordFile);
    if (!m_start.contains(QStringLiteral("program")))
        m_start.insert(QStringLiteral("program"), QCoreApplication::applicationName());
    if (!m_start.contains(QStringLiteral("version")))
        m_start.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    m_start.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    m_startWritten = false;
    m_frames = m_notWritten = m_recordsLost = 0;
}

void JournalWriter::describe(const QJsonObject &about)
{
    if (!active())
        return;
    // Until the start line is out, new facts are merged into it, replacing equal keys; afterwards
    // they need a session-info line of their own, which carries the session's start time.
    if (!m_startWritten) {
        for (auto it = about.begin(); it != about.end(); ++it)
            m_start.insert(it.key(), it.value());
        return;
    }
    QJsonObject info = about;
    info.insert(QStringLiteral("event"), QStringLiteral("session-info"));
    info.insert(QStringLiteral("time"), m_start.value(QStringLiteral("time")));
    write(info);
}

void JournalWriter::flushStart()
{
    if (m_startWritten)
        return;
    // Set before the call, as write() calls flushStart() again: the other way round the two would
    // recurse without end.
    m_startWritten = true;
    write(m_start);
}

void JournalWriter::frame(const QDateTime &time, int counter, int type, bool written,
    const QString &reasonKind, const QString &reasonText, bool recorded)
{
    if (!active())
        return;
    ++m_frames;
    // Independent counts: a frame neither written nor recorded adds one to both, and m_recordsLost
    // also grows with replies and received bytes.
    m_notWritten += written ? 0 : 1;
    m_recordsLost += recorded ? 0 : 1;
    QJsonObject o {
        { QStringLiteral("event"), QStringLiteral("frame") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("tx") },
        { QStringLiteral("counter"), counter },
        { QStringLiteral("type"), type },
        { QStringLiteral("written"), written },
        { QStringLiteral("recorded"), recorded },
    };
    if (!written) {
        o.insert(QStringLiteral("reason"), reasonKind);
        if (!reasonText.isEmpty())
            o.insert(QStringLiteral("reason_text"), reasonText);
    }
    write(o);
}

void JournalWriter::reply(
    const QDateTime &time, int dac, bool readOk, const QByteArray &bytes, bool recorded)
{
    if (!active())
        return;
    m_recordsLost += recorded ? 0 : 1;
    QJsonObject o {
        { QStringLiteral("event"), QStringLiteral("reply") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("rx") },
        { QStringLiteral("dac"), dac },
        { QStringLiteral("read"), readOk },
        { QStringLiteral("bytes"), hex(bytes) },
        { QStringLiteral("recorded"), recorded },
    };
    ParsedData fields;
    // The raw bytes are in the line either way; the decoded fields are added only when the decoder
    // accepts the reply.
    if (icd::decodeRegisterReply(bytes, &fields)) {
        QJsonObject f;
        for (const icd::RegisterField &field : icd::registerFields(fields))
            f.insert(QLatin1String(field.name), static_cast<int>(field.value));
        o.insert(QStringLiteral("fields"), f);
    }
    write(o);
}

void JournalWriter::received(const QDateTime &time, const QByteArray &bytes, bool recorded)
{
    if (!active())
        return;
    m_recordsLost += recorded ? 0 : 1;
    write(QJsonObject {
        { QStringLiteral("event"), QStringLiteral("received") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("rx") },
        { QStringLiteral("bytes"), hex(bytes) },
        { QStringLiteral("recorded"), recorded },
    });
}

void JournalWriter::event(const QString &name, const QDateTime &time, QJsonObject fields)
{
    if (!active())
        return;
    // Inserted last, so a caller's field called "event" or "time" cannot displace these.
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("time"), journalTime(time));
    write(fields);
}

void JournalWriter::end(const QDateTime &time)
{
    if (!active())
        return;
    write(QJsonObject {
        { QStringLiteral("event"), QStringLiteral("session-end") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("frames"), m_frames },
        { QStringLiteral("not_written"), m_notWritten },
        { QStringLiteral("records_lost"), m_recordsLost },
    });
    // After the last write(), which needs both the file and the session's id.
    m_file.close();
    m_session.clear();
}

void JournalWriter::write(QJsonObject object)
{
    flushStart();
    object.insert(QStringLiteral("session"), m_session);
    // A line is written whole or not at all, so a reader never meets half an event from us.
    std::string line = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    line += '\n';
    // Opened at the first line, and again whenever the open file is no longer the one at its path.
    // A line that can't be opened for or appended is dropped and counted in m_lost, which begin()
    // doesn't reset.
    if (!m_file.isOpen() || !m_file.stillAtPath()) {
        if (!m_file.open(platform::fileSystemName(m_name))) {
            ++m_lost;
            return;
        }
    }
    if (!m_file.appendWhole(line))
        ++m_lost;
}

} // namespace kr508
