/*
 * Remembers on disk what codes each board holds, as a JSON record plus a log of the frames sent
 * since. beginFrame appends a frame's codes to the log before it is sent and endFrame appends how
 * it ended; save replaces the record and then removes the log, unless a frame is still in flight.
 * Reading replays the log over the record, so a crash between any two steps still shows the last
 * written codes and a frame whose end is not known. The three writers share m_pending, the open
 * log of one board at a time.
 */
#include "boardstate.h"

#include "appendfile.h"
#include "boardidentity.h"
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace kr508 {

namespace {

const char kSuffix[] = ".json";
const char kPendingSuffix[] = ".pending";
const char kLockSuffix[] = ".lock";
// A few frames between two records; far more is not a log this program wrote.
constexpr qint64 kMaxPendingBytes = 16 << 20;

QString said(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

// Runs of equal codes as CODExCOUNT, so the line of a same-value frame is a few bytes.
QByteArray pendingLine(const Codes &codes)
{
    // With 256 channels all at 512 the line is "pending 512x256"; with the first at 0 and the
    // others at 5 it is "pending 0,5x255".
    QByteArray line = "pending ";
    for (int i = 0; i < ChannelMap::kChannels;) {
        int run = 1;
        while (i + run < ChannelMap::kChannels && codes[i + run] == codes[i])
            ++run;
        if (i)
            line += ',';
        line += QByteArray::number(codes[i]);
        if (run > 1)
            line += 'x' + QByteArray::number(run);
        i += run;
    }
    line += '\n';
    return line;
}

// The reverse of pendingLine without its first word. True only when the runs fill the table
// exactly; on false the table may be partly overwritten.
bool parseCodes(const QByteArray &text, Codes *codes)
{
    int at = 0;
    for (const QByteArray &part : text.split(',')) {
        const int x = part.indexOf('x');
        bool ok = false;
        const int v = (x < 0 ? part : part.left(x)).toInt(&ok);
        if (!ok || v < 0 || v > ChannelMap::kMaxCode)
            return false;
        int run = 1;
        // The comma operator sets run and ok before they are tested, so ok here tells of the count
        // and no longer of the code.
        if (x >= 0 && (run = part.mid(x + 1).toInt(&ok), !ok || run < 1))
            return false;
        // Compared with the room left, not added to at, so a huge count can neither overflow nor
        // write past the table: after "0x250" six channels are left and "5x7" is refused.
        if (run > ChannelMap::kChannels - at)
            return false;
        for (int k = 0; k < run; ++k)
            (*codes)[at++] = v;
    }
    return at == ChannelMap::kChannels;
}

} // namespace

// The log of the board a frame was last begun for. inFlight holds from a whole pending line until
// endFrame is called for it.
struct BoardState::Pending
{
    QString identity;
    safefile::AppendFile file;
    bool inFlight = false;
};

BoardState::BoardState(const QString &directory)
    : m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
}

// The destructor and the moves are defined here because Pending is complete only in this file, and
// the pointer that owns it needs that to delete it.
BoardState::~BoardState() = default;
BoardState::BoardState(BoardState &&) noexcept = default;
BoardState &BoardState::operator=(BoardState &&) noexcept = default;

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
    // A relative path is passed over like an empty one, and the search goes on to the user's
    // folders.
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
    // "sim://ch347/0" becomes one file name on every system; a leading dot too, so no record
    // is a hidden file.
    QByteArray name = QUrl::toPercentEncoding(identity);
    // %2E decodes back to a dot, so "./port" is stored as "%2E%2Fport" and still read back as it
    // was.
    if (name.startsWith('.'))
        name = "%2E" + name.mid(1);
    return m_directory + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1String(kSuffix);
}

QString BoardState::pendingPathFor(const QString &identity) const
{
    QString path = pathFor(identity);
    // sizeof counts the terminating zero too: 6 for ".json", so 5 characters go.
    path.chop(int(sizeof kSuffix - 1));
    return path + QLatin1String(kPendingSuffix);
}

QString BoardState::lockPathFor(const QString &identity) const
{
    QString path = pathFor(identity);
    path.chop(int(sizeof kSuffix - 1));
    return path + QLatin1String(kLockSuffix);
}

bool BoardState::makeDirectory(QString *why) const
{
    // Only success is remembered; after a failure the next call tries again.
    if (m_directoryMade)
        return true;
    const QFileInfo info(m_directory);
    if (info.exists() && !info.isDir()) {
        if (why)
            *why = said(m_directory, QStringLiteral("not a folder"));
        return false;
    }
    if (!QDir().mkpath(m_directory)) {
        if (why)
            *why = said(m_directory, QStringLiteral("the folder cannot be made"));
        return false;
    }
    m_directoryMade = true;
    return true;
}

namespace {

// The record at base.json and the frames of base.pending after it.
BoardState::Loaded readAt(const QString &base, const QString &expectedIdentity)
{
    BoardState::Loaded loaded;
    const QString path = base + QLatin1String(kSuffix);
    auto fail = [&](const QString &file, const QString &reason) {
        loaded.ok = false;
        loaded.known = false;
        loaded.error = said(file, reason);
        return loaded;
    };
    const StateFileRead json = readStateFile(path, 1 << 20);
    if (!json.ok) {
        loaded.error = json.why;
        return loaded;
    }
    // A missing record is no error: the log alone may make the board known, and then this is the
    // name it has.
    loaded.record.identity = expectedIdentity;
    if (json.exists) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json.bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return fail(path, QStringLiteral("not a board record"));
        const QJsonObject object = doc.object();
        const QJsonArray codes = object.value(QLatin1String("codes")).toArray();
        if (codes.size() != ChannelMap::kChannels)
            return fail(path, QStringLiteral("not 256 codes"));
        for (int i = 0; i < ChannelMap::kChannels; ++i) {
            // Anything that is not a number reads as -1 and fails the range test; a fraction such
            // as 512.5 fails the comparison with its whole part.
            const double v = codes.at(i).toDouble(-1);
            if (v < 0 || v > ChannelMap::kMaxCode || int(v) != v)
                return fail(path, QStringLiteral("channel %1: not a code 0-1023").arg(i + 1));
            loaded.record.codes[i] = int(v);
        }
        // Taken as the file says and not compared here: load() does that, while all() lists each
        // record under its own name.
        loaded.record.identity = object.value(QLatin1String("identity")).toString();
        loaded.record.time = QDateTime::fromString(
            object.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
        loaded.known = true;
    }

    const QString pendingPath = base + QLatin1String(kPendingSuffix);
    const StateFileRead log = readStateFile(pendingPath, kMaxPendingBytes);
    if (!log.ok) {
        loaded.error = log.why;
        loaded.known = false;
        return loaded;
    }
    if (log.bytes.size() > kMaxPendingBytes)
        return fail(pendingPath, QStringLiteral("longer than a record of frames can be"));
    // The last line may be cut by the crash that ended its program: that frame was not sent
    // yet (its line is written before the frame), so the line is left out.
    const QList<QByteArray> lines = log.bytes.split('\n');
    bool frames = false;
    // The part after the last newline is never read: it is empty when the log ends whole, and the
    // cut line otherwise. An empty log splits into one part, so the loop does not run.
    for (int n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        // An end counts only after a pending line. "pending 5x256", "written", "pending 9x256",
        // "failed" leaves the record at 5 with nothing pending; without the last line the record
        // is still 5, and 9 is reported as pending.
        if (line.startsWith("pending ")) {
            if (!parseCodes(line.mid(8), &loaded.pendingCodes))
                return fail(pendingPath, QStringLiteral("line %1: not a frame's codes").arg(n + 1));
            loaded.pending = true;
        } else if (line == "written" && loaded.pending) {
            loaded.record.codes = loaded.pendingCodes;
            loaded.pending = false;
            frames = true;
        } else if (line == "failed" && loaded.pending) {
            loaded.pending = false;
        } else {
            return fail(pendingPath, QStringLiteral("line %1: not a frame's record").arg(n + 1));
        }
    }
    if (frames || loaded.pending) {
        loaded.known = true;
        // Log lines carry no time, so the file's last change dates the frames. A frame that is
        // only pending does not change what the record holds, so a valid time stays.
        if (frames || !loaded.record.time.isValid())
            loaded.record.time = QFileInfo(pendingPath).lastModified().toUTC();
    }
    loaded.ok = true;
    return loaded;
}

QString baseOf(const QString &recordPath)
{
    return recordPath.left(recordPath.size() - int(sizeof kSuffix - 1));
}

} // namespace

QString BoardState::Loaded::unknownText() const
{
    return QStringLiteral("what the board holds is unknown: %1 (remove the file once the board "
                          "is known to be at 0)")
        .arg(error);
}

QString BoardState::Loaded::powerOnText(const QString &directory) const
{
    return QStringLiteral("no record of what %1 holds in %2: taken to be at 0, as after power-on")
        .arg(record.identity, directory);
}

BoardState::Loaded BoardState::readRecord(const QString &identity) const
{
    return readAt(baseOf(pathFor(identity)), identity);
}

BoardState::Loaded BoardState::load(const QString &identity)
{
    Loaded loaded = readRecord(identity);
    // A file renamed or copied by hand would give this board another one's codes. A log without a
    // record passes, as it has the expected name already.
    if (loaded.known && loaded.record.identity != identity) {
        loaded.ok = false;
        loaded.known = false;
        loaded.error = QStringLiteral("%1: the record of another board (%2)")
                           .arg(pathFor(identity), loaded.record.identity);
    }
    loaded.record.identity = identity;
    // A record that failed to read ends here too, so it is not replaced by an older one from
    // another name.
    if (!loaded.ok || loaded.known)
        return loaded;

    // Nothing under this name: an older program may have kept it under another name of the
    // same board (a link, a relative path). The newest such record is taken over once.
    const QVector<Loaded> records = all();
    // Points into records, which must stay unchanged while it is used.
    const Loaded *older = nullptr;
    QStringList olderNames;
    for (const Loaded &r : records) {
        // boardIdentity() resolves the old name as the system stands now: a link counts only while
        // it leads to this board.
        if (!r.ok || !r.known || r.record.identity == identity
            || boardIdentity(r.record.identity) != identity)
            continue;
        olderNames << r.record.identity;
        if (!older || r.record.time > older->record.time)
            older = &r;
    }
    if (!older)
        return loaded;
    Loaded taken = *older;
    taken.record.identity = identity;
    QString why;
    // save() leaves no log under the new name, so a frame the old log had pending is begun again
    // there and stays visible as unfinished.
    if (!save(taken.record, &why)
        || (taken.pending && !beginFrame(identity, taken.pendingCodes, &why))) {
        loaded.ok = false;
        loaded.error = why;
        return loaded;
    }
    // The older files go only once all they held is written under the new name. Every older name
    // goes, not just the newest, so none is taken over later.
    for (const Loaded &r : records) {
        if (olderNames.contains(r.record.identity)) {
            QFile::remove(r.file);
            QFile::remove(baseOf(r.file) + QLatin1String(kPendingSuffix));
        }
    }
    taken.note = QStringLiteral("the record of %1 was kept under the older name %2: taken over")
                     .arg(identity, olderNames.join(QStringLiteral(", ")));
    return taken;
}

bool BoardState::save(const BoardRecord &record, QString *error)
{
    QString why;
    if (!makeDirectory(&why)) {
        if (error)
            *error = said(pathFor(record.identity), why);
        return false;
    }
    // Written by hand: the same JSON a document would give, at a fraction of its cost a frame.
    QByteArray bytes = "{\"codes\":[";
    // 256 codes of up to four digits and 255 commas make 1279 bytes, which leaves 121 for the rest
    // before the buffer must grow.
    bytes.reserve(1400);
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        if (i)
            bytes += ',';
        bytes += QByteArray::number(record.codes[i]);
    }
    // A JSON document must be an array or an object, so the identity is put in an array for its
    // quoting and escaping, and the brackets are cut off again.
    bytes += "],\"identity\":"
        + QJsonDocument(QJsonArray { record.identity })
              .toJson(QJsonDocument::Compact)
              .mid(1)
              .chopped(1)
        + ",\"time\":\"" + record.time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + "\"}\n";
    // On failure the log is left alone, as it may be the only account of the latest frames.
    if (!writeStateFile(pathFor(record.identity), bytes, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // The record now holds what the frames before it left; a frame still pending must stay.
    const bool own = m_pending && m_pending->identity == record.identity;
    // The log's own handle is closed before the file is removed, since Windows does not as a rule
    // delete a file that is open.
    if (!own || !m_pending->inFlight) {
        if (own)
            m_pending->file.close();
        QFile::remove(pendingPathFor(record.identity));
    }
    return true;
}

// To be called before the frame is sent: true means its codes are in the log, so a crash from here
// on leaves a trace of it.
bool BoardState::beginFrame(const QString &identity, const Codes &applied, QString *error)
{
    QString why;
    if (!makeDirectory(&why)) {
        if (error)
            *error = said(pendingPathFor(identity), why);
        return false;
    }
    if (!m_pending)
        m_pending = std::make_unique<Pending>();
    Pending &p = *m_pending;
    const QString path = pendingPathFor(identity);
    // Opened anew for another board, or when the file at the path is no longer the open one; lines
    // added to a removed file would be lost to the next reader.
    if (p.identity != identity || !p.file.stillAtPath()) {
        p.file.close();
        p.identity = identity;
        // An end still to come for the earlier frame must not land in the newly opened log.
        p.inFlight = false;
        if (!p.file.open(QFile::encodeName(path).toStdString())) {
            if (error)
                *error = said(path, notRegularReason(path, errno));
            return false;
        }
    }
    if (!p.file.appendWhole(pendingLine(applied).toStdString())) {
        if (error)
            *error = said(path, QStringLiteral("the frame could not be recorded"));
        return false;
    }
    p.inFlight = true;
    return true;
}

bool BoardState::endFrame(const QString &identity, bool written, QString *error)
{
    // With no frame begun there is nothing to end. A stray "written" line would make the next read
    // refuse the whole log.
    if (!m_pending || m_pending->identity != identity || !m_pending->inFlight)
        return true;
    // Cleared before the line is written, so the frame counts as over even if that fails; the log
    // then still shows it as pending.
    m_pending->inFlight = false;
    // The lengths must match the texts with their newline: 8 for "written", 7 for "failed".
    if (m_pending->file.appendWhole(written ? "written\n" : "failed\n", written ? 8 : 7))
        return true;
    if (error)
        *error = said(
            pendingPathFor(identity), QStringLiteral("the frame's end could not be recorded"));
    return false;
}

QVector<BoardState::Loaded> BoardState::all() const
{
    QVector<Loaded> records;
    const QDir dir(m_directory);
    // Hidden too: an older program named a record after a relative path ("./port").
    const QStringList names
        = dir.entryList({ QStringLiteral("*") + QLatin1String(kSuffix),
                            QStringLiteral("*") + QLatin1String(kPendingSuffix) },
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList bases;
    for (const QString &name : names) {
        // Cut at the last dot only, as the identity may contain dots. A board with both a record
        // and a log gives the same base twice and is listed once.
        const QString base = dir.filePath(name.left(name.lastIndexOf(QLatin1Char('.'))));
        if (!bases.contains(base))
            bases << base;
    }
    for (const QString &base : bases) {
        const QString identity = QUrl::fromPercentEncoding(QFileInfo(base).fileName().toLatin1());
        Loaded loaded = readAt(base, identity);
        // Only an entry that says nothing, such as an empty log alone, is left out. One that
        // failed to read stays, with its error, for the caller to see.
        if (loaded.ok && !loaded.known)
            continue;
        // Named after the record even when only the log exists; load() finds the log's name from
        // it.
        loaded.file = base + QLatin1String(kSuffix);
        records.append(loaded);
    }
    return records;
}

} // namespace kr508
