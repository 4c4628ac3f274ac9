#include "boardstate.h"

#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

namespace kr508 {

namespace {

const char kSuffix[] = ".json";

} // namespace

BoardState::BoardState(const QString &directory)
    : m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
}

QString BoardState::defaultDirectory()
{
    // Said outright, for a service or a test: the folder itself.
    const QString own = qEnvironmentVariable("KR508_STATE_DIR");
    if (!own.isEmpty())
        return QDir::cleanPath(QFileInfo(own).absoluteFilePath());
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kr508/state");
#else
    // systemd's StateDirectory=: a service's user may have no home to write in (a dynamic user's
    // is /). Several directories come joined by ':', the unit's first one first.
    const QString service = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!service.isEmpty() && QDir::isAbsolutePath(service))
        return QDir::cleanPath(service);
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule: a relative path there is to be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg + QStringLiteral("/kr508");
    return QDir::homePath() + QStringLiteral("/.local/state/kr508");
#endif
}

QString BoardState::pathFor(const QString &identity) const
{
    // "sim://ch347/0" becomes one file name on every system.
    const QByteArray name = QUrl::toPercentEncoding(identity);
    return m_directory + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1String(kSuffix);
}

BoardState::Loaded BoardState::readFile(const QString &path) const
{
    Loaded loaded;
    QFile file(path);
    if (!file.exists()) {
        loaded.ok = true;
        return loaded;
    }
    auto fail = [&](const QString &reason) {
        loaded.ok = false;
        loaded.error = QStringLiteral("%1: %2").arg(path, reason);
        return loaded;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("not a board record"));
    const QJsonObject object = doc.object();
    const QJsonArray codes = object.value(QLatin1String("codes")).toArray();
    if (codes.size() != ChannelMap::kChannels)
        return fail(QStringLiteral("not 256 codes"));
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        const double v = codes.at(i).toDouble(-1);
        if (v < 0 || v > ChannelMap::kMaxCode || int(v) != v)
            return fail(QStringLiteral("channel %1: not a code 0-1023").arg(i + 1));
        loaded.record.codes[i] = int(v);
    }
    loaded.record.identity = object.value(QLatin1String("identity")).toString();
    loaded.record.time
        = QDateTime::fromString(object.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    loaded.ok = true;
    loaded.known = true;
    return loaded;
}

BoardState::Loaded BoardState::load(const QString &identity) const
{
    Loaded loaded = readFile(pathFor(identity));
    if (loaded.known && loaded.record.identity != identity) {
        loaded.ok = false;
        loaded.known = false;
        loaded.error = QStringLiteral("%1: the record of another board (%2)")
                           .arg(pathFor(identity), loaded.record.identity);
    }
    loaded.record.identity = identity;
    return loaded;
}

bool BoardState::save(const BoardRecord &record, QString *error) const
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(pathFor(record.identity), reason);
        return false;
    };
    if (!m_directoryMade && !QDir().mkpath(m_directory))
        return fail(QStringLiteral("the folder cannot be made"));
    m_directoryMade = true;
    // Written by hand: the same JSON a document would give, at a fraction of its cost a frame.
    QByteArray bytes = "{\"codes\":[";
    bytes.reserve(1400);
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        if (i)
            bytes += ',';
        bytes += QByteArray::number(record.codes[i]);
    }
    bytes += "],\"identity\":"
        + QJsonDocument(QJsonArray { record.identity })
              .toJson(QJsonDocument::Compact)
              .mid(1)
              .chopped(1)
        + ",\"time\":\"" + record.time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + "\"}\n";
    // Beside it, then renamed over it: without the sync to the disk a QSaveFile would make,
    // which would cost milliseconds a frame in a sweep, and a crash of the program still
    // leaves one whole record.
    const QString path = pathFor(record.identity);
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        file.remove();
        return fail(why);
    }
    file.close();
    // A file-size limit can cut the write short without the buffered calls above seeing it.
    if (QFileInfo(temporary).size() != bytes.size()) {
        QFile::remove(temporary);
        return fail(QStringLiteral("the record could not be written whole"));
    }
    QString why;
    if (!replaceFile(temporary, path, &why)) {
        QFile::remove(temporary);
        return fail(why);
    }
    return true;
}

QVector<BoardState::Loaded> BoardState::all() const
{
    QVector<Loaded> records;
    const QDir dir(m_directory);
    const QStringList names
        = dir.entryList({ QStringLiteral("*") + QLatin1String(kSuffix) }, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        Loaded loaded = readFile(dir.filePath(name));
        if (loaded.ok && !loaded.known)
            continue;
        records.append(loaded);
    }
    return records;
}

} // namespace kr508
