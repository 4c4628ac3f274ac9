// One journal line read by JournalReader and by QJsonDocument::fromJson, field by field: the
// yardstick of tst_journal's table and of fuzz_journal_line. Header only, QtCore.
#ifndef JOURNALORACLE_H
#define JOURNALORACLE_H

#include "journal.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cctype>

namespace journaloracle {

// An object's fields by iterating it; a key given twice (two spellings Qt reads alike) is left
// out of the map and counted in repeated.
inline QHash<QString, QJsonValue> documentFields(const QJsonObject &object, int *repeated = nullptr)
{
    QHash<QString, QJsonValue> fields;
    int twice = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (fields.contains(it.key()))
            ++twice;
        fields.insert(it.key(), it.value());
    }
    if (repeated)
        *repeated = twice;
    return fields;
}

// The event QJsonDocument reads from line, as the reader is to give it (session numbered 1);
// false when it is no object, or has no event or session text.
inline bool byDocument(const QByteArray &line, kr508::JournalEntry *out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    // The keys as iterating the object gives them, not QJsonObject::value(): Qt drops a
    // byte-order mark that begins a key ("\xEF\xBB\xBFevent" is read as "event", as the
    // reader reads it) but files the key where the mark would sort it, so a look-up misses it.
    const QHash<QString, QJsonValue> o = documentFields(doc.object());
    const auto text = [&o](const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    const auto integer = [&o](const char *key, int otherwise) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isDouble() && v.toInt(-1) == v.toInt(0) ? v.toInt() : otherwise;
    };
    const auto flag = [&o](const char *key, bool otherwise) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : otherwise;
    };
    const QString event = text("event");
    if (event.isEmpty() || text("session").isEmpty())
        return false;
    kr508::JournalEntry e;
    e.session = 1;
    e.time = text("time");
    e.transmit = o.value(QLatin1String("direction")) == QLatin1String("tx");
    e.recorded = flag("recorded", true);
    if (event == QLatin1String("session-start")) {
        e.kind = kr508::JournalEntry::Kind::SessionStart;
    } else if (event == QLatin1String("session-end")) {
        e.kind = kr508::JournalEntry::Kind::SessionEnd;
    } else if (event == QLatin1String("frame")) {
        e.kind = kr508::JournalEntry::Kind::Frame;
        e.counter = integer("counter", -1);
        e.type = integer("type", -1);
        e.written = flag("written", true);
        e.reason = text("reason");
    } else if (event == QLatin1String("reply")) {
        e.kind = kr508::JournalEntry::Kind::Reply;
    } else if (event == QLatin1String("received")) {
        e.kind = kr508::JournalEntry::Kind::Received;
    }
    *out = e;
    return true;
}

// What QJsonDocument takes and the reader refuses on purpose, being no JSON: an unknown escape
// in a string, a number with no digit on one side of its point.
inline bool laxerThanJson(const QByteArray &line)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool inString = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                if (i + 1 < line.size() && !QByteArray("\"\\/bfnrtu").contains(line.at(i + 1)))
                    return true;
                ++i;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '.'
            && (i == 0 || !digit(line.at(i - 1)) || i + 1 == line.size()
                || !digit(line.at(i + 1)))) {
            return true;
        }
    }
    return false;
}

// Whether a key the reader reads is given twice in line (at any depth, escapes undone): which of
// them counts JSON leaves open. The reader takes the last; QJsonDocument sorts an object's keys
// and keeps one of the same, the last in a small object, any in a larger one.
inline bool keyRepeated(const QByteArray &line)
{
    static const char *const known[] = { "event", "session", "time", "direction", "recorded",
        "counter", "type", "written", "reason" };
    QHash<QString, int> seen;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) != '"')
            continue;
        QString key;
        int j = i + 1;
        for (; j < line.size() && line.at(j) != '"'; ++j) {
            if (line.at(j) == '\\' && j + 5 < line.size() && line.at(j + 1) == 'u') {
                key += QChar(line.mid(j + 2, 4).toUShort(nullptr, 16));
                j += 5;
            } else if (line.at(j) == '\\' && j + 1 < line.size()) {
                key += QLatin1Char(line.at(++j));
            } else {
                key += QLatin1Char(line.at(j));
            }
        }
        int k = j + 1;
        while (k < line.size() && QByteArray(" \t\r\n").contains(line.at(k)))
            ++k;
        if (k < line.size() && line.at(k) == ':') {
            for (const char *name : known)
                if (key == QLatin1String(name) && ++seen[key] > 1)
                    return true;
        }
        i = j;
    }
    return false;
}

// Empty when the reader and QJsonDocument read one line (no line end) alike: the same event or
// both none; otherwise what differs.
inline QString difference(QByteArray line)
{
    // The reader takes a line without the blanks around it.
    while (!line.isEmpty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove(0, 1);
    while (!line.isEmpty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.chop(1);
    kr508::JournalReader reader;
    reader.openText(line);
    kr508::JournalEntry ours;
    const bool read = reader.next(&ours);
    kr508::JournalEntry theirs;
    const bool document = byDocument(line, &theirs);
    if (!read && document && laxerThanJson(line))
        return QString();
    int readAlike = 0;
    documentFields(QJsonDocument::fromJson(line).object(), &readAlike);
    if (keyRepeated(line) || readAlike > 0) {
        // Either may read an event, or none; but no line QJsonDocument refuses as JSON.
        return read && QJsonDocument::fromJson(line).isNull()
            ? QStringLiteral("read, but QJsonDocument refuses it")
            : QString();
    }
    if (read != document)
        return read ? QStringLiteral("read, but QJsonDocument gives no event")
                    : QStringLiteral("skipped, but QJsonDocument gives an event");
    if (!read)
        return reader.skipped() == (line.isEmpty() ? 0 : 1) ? QString()
                                                            : QStringLiteral("not counted");
    QString diff;
    const auto compare = [&diff](const char *field, const QString &a, const QString &b) {
        if (a != b)
            diff += QStringLiteral("%1: %2, QJsonDocument %3; ").arg(QLatin1String(field), a, b);
    };
    const auto number = [](int v) { return QString::number(v); };
    const auto boolean = [](bool b) { return QString::fromLatin1(b ? "true" : "false"); };
    compare("kind", number(int(ours.kind)), number(int(theirs.kind)));
    compare("session", number(ours.session), number(theirs.session));
    compare("time", ours.time, theirs.time);
    compare("transmit", boolean(ours.transmit), boolean(theirs.transmit));
    compare("counter", number(ours.counter), number(theirs.counter));
    compare("type", number(ours.type), number(theirs.type));
    compare("written", boolean(ours.written), boolean(theirs.written));
    compare("reason", ours.reason, theirs.reason);
    compare("recorded", boolean(ours.recorded), boolean(theirs.recorded));
    return diff;
}

} // namespace journaloracle

#endif
