/*
 * Turns presets, one code for each of the 256 channels plus optional register settings and a note
 * of origin, into JSON files and back, and compares one set of codes with another before it is
 * sent. Reading runs from readPreset() to parsePreset(), which checks each field it takes and sets
 * ok as its last act; a refusal comes back as a text instead. PresetStore maps a name to a file in
 * its folder and builds load, save, rename and import on that pair. diffCodes() then holds the
 * codes against the channel map and asks the gate for a plan. The store keeps no cache: its one
 * state is the folder, and each call goes to the disk again.
 */
#include "presets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>

namespace kr508 {

namespace {

const QString kFormat = QStringLiteral("kr508-preset");
// Written into each preset. The reader takes versions from 1 up to this one, so a higher number
// here would still let files of version 1 through.
constexpr int kVersion = 1;
// Counted in UTF-16 units, as QString::size() does.
constexpr int kNameMax = 100;
const QString kSuffix = QStringLiteral(".json");

// A name as a person reads it, controls and all shown.
QString quoted(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isPrint())
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// One integer field of a register entry: its JSON key and its highest value. The lowest is not
// kept here: parseRegisters() takes 1 for the first two rows and 0 for the rest, so the order of
// the rows matters.
struct RegisterField
{
    const char *key;
    int max;
};

// The register configuration's fields and their ranges, as the board's register bytes hold them.
const RegisterField kRegisterFields[] = {
    { "dac", 20 },
    { "channel", 256 },
    { "en_tadc", 1 },
    { "fbk_en", 1 },
    { "temptest_en", 1 },
    { "test_tadc", 1 },
    { "trig_tadc", 1 },
    { "icon18", 15 },
    { "n_clkdiv18", 3 },
};

// The keys must stay those of kRegisterFields, or a saved preset would be refused when read back.
// The flags go out as 0 or 1, since the reader takes numbers and refuses true and false.
QJsonObject registersObject(const icd::RegConfig &c)
{
    return QJsonObject { { QStringLiteral("dac"), c.dacNumber },
        { QStringLiteral("channel"), c.channel }, { QStringLiteral("en_tadc"), int(c.enTadc) },
        { QStringLiteral("fbk_en"), int(c.fbkEn) },
        { QStringLiteral("temptest_en"), int(c.tempTestEn) },
        { QStringLiteral("test_tadc"), int(c.testTadc) },
        { QStringLiteral("trig_tadc"), int(c.trigTadc) }, { QStringLiteral("icon18"), c.icon18 },
        { QStringLiteral("n_clkdiv18"), c.nClkDiv18 } };
}

// Takes a JSON number without a fraction within min to max: 3 and 3.0 pass, 3.5 and "3" do not. A
// missing key gives an undefined value, which is no number, so it is refused too. *out is written
// only on success.
bool wholeNumber(const QJsonValue &v, int min, int max, int *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is tested on the double, before the cast: converting a double that does not fit an
    // int is undefined behaviour.
    if (d != std::floor(d) || d < min || d > max)
        return false;
    *out = int(d);
    return true;
}

// Appends one configuration for each list entry and stops at the first bad one, leaving those
// before it in *out. Messages count entries from 1.
bool parseRegisters(const QJsonValue &v, QVector<icd::RegConfig> *out, QString *why)
{
    if (!v.isArray()) {
        *why = QStringLiteral("\"registers\" is not a list");
        return false;
    }
    const QJsonArray list = v.toArray();
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject()) {
            *why = QStringLiteral("registers %1: not an object").arg(i + 1);
            return false;
        }
        const QJsonObject o = list.at(i).toObject();
        // One slot for each row of kRegisterFields, in its order. A new field needs a row there, a
        // larger count here and in the loop, and its own assignment below.
        int values[9] = {};
        for (int f = 0; f < 9; ++f) {
            const RegisterField &field = kRegisterFields[f];
            // DAC and channel numbers count from 1; flags and the other settings may be 0.
            const int min = f < 2 ? 1 : 0;
            if (!wholeNumber(o.value(QLatin1String(field.key)), min, field.max, &values[f])) {
                *why = QStringLiteral("registers %1: \"%2\" is not a whole number %3 to %4")
                           .arg(i + 1)
                           .arg(QLatin1String(field.key))
                           .arg(min)
                           .arg(field.max);
                return false;
            }
        }
        icd::RegConfig c;
        c.dacNumber = values[0];
        c.channel = values[1];
        c.enTadc = values[2] != 0;
        c.fbkEn = values[3] != 0;
        c.tempTestEn = values[4] != 0;
        c.testTadc = values[5] != 0;
        c.trigTadc = values[6] != 0;
        c.icon18 = values[7];
        c.nClkDiv18 = values[8];
        *out << c;
    }
    return true;
}

// A missing key and an explicit null both count as not given and leave *out as it was. Any other
// value that is not a string is an error, not skipped.
bool optionalText(const QJsonObject &o, const char *key, QString *out, QString *why)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        *why = QStringLiteral("\"origin\".\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

// A preset without "origin" is accepted and keeps the empty one. A null there is refused, unlike a
// null inside it, which optionalText() lets pass.
bool parseOrigin(const QJsonValue &v, PresetOrigin *out, QString *why)
{
    if (v.isUndefined())
        return true;
    if (!v.isObject()) {
        *why = QStringLiteral("\"origin\" is not an object");
        return false;
    }
    const QJsonObject o = v.toObject();
    QString time;
    // The chain stops at the first bad field, so *why names that one. The time goes to a local
    // string first because it still has to be parsed.
    if (!optionalText(o, "time", &time, why) || !optionalText(o, "board", &out->board, why)
        || !optionalText(o, "map_file", &out->mapFile, why)
        || !optionalText(o, "map_sha256", &out->mapHash, why)
        || !optionalText(o, "program", &out->program, why)
        || !optionalText(o, "version", &out->version, why)
        || !optionalText(o, "note", &out->note, why))
        return false;
    // No time, or an empty one, leaves out->time invalid, which presetJson() takes as the sign to
    // write none.
    if (!time.isEmpty()) {
        out->time = QDateTime::fromString(time, Qt::ISODateWithMs);
        if (!out->time.isValid()) {
            *why = QStringLiteral("\"origin\".\"time\" %1 is not a time").arg(quoted(time));
            return false;
        }
    }
    return true;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The name becomes a file name in the store's folder, so both kinds of separator are refused on
// every platform, and the leading dot rules out ".." and hidden files. why may be null when only
// the answer matters.
bool checkPresetName(const QString &name, QString *why)
{
    QString reason;
    if (name.isEmpty())
        reason = QStringLiteral("a preset needs a name");
    else if (name.size() > kNameMax)
        reason = QStringLiteral("preset name %1 is longer than %2 characters")
                     .arg(quoted(name.left(20) + QStringLiteral("...")))
                     .arg(kNameMax);
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        reason = QStringLiteral("preset name %1 has a path separator").arg(quoted(name));
    else if (name.startsWith(QLatin1Char('.')))
        reason = QStringLiteral("preset name %1 starts with a dot").arg(quoted(name));
    else {
        for (const QChar c : name) {
            // Tested by UTF-16 unit. The plain space is the one space allowed: a no-break space
            // counts as printable but would look the same in a list. Surrogates are not printable,
            // so characters outside the 16-bit range are refused.
            if (!c.isPrint() || (c.isSpace() && c != QLatin1Char(' '))) {
                reason = QStringLiteral("preset name %1 has a character that is not printable")
                             .arg(quoted(name));
                break;
            }
        }
    }
    if (reason.isEmpty())
        return true;
    if (why)
        *why = reason;
    return false;
}

PresetRead parsePreset(const QByteArray &json, const QString &fileName)
{
    PresetRead r;
    // Hands back r as far as it was filled, so after a refusal the preset may hold a name and some
    // codes: look at ok before using it.
    const auto refuse = [&](const QString &reason) {
        // Both texts go in through one arg() call, so a percent sign in the file name is not taken
        // for a place marker.
        r.error = QStringLiteral("%1: %2").arg(fileName, reason);
        return r;
    };
    // Tested before the parser sees the bytes. readPreset() reads at most one byte past the limit,
    // which is just enough to end here.
    if (json.size() > kPresetMaxBytes)
        return refuse(
            QStringLiteral("larger than %1 KiB: not a preset").arg(kPresetMaxBytes / 1024));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(
            QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != kFormat)
        return refuse(QStringLiteral("\"format\" is not \"%1\"").arg(kFormat));
    int version = 0;
    if (!wholeNumber(o.value(QStringLiteral("version")), 1, 1000, &version) || version > kVersion)
        return refuse(QStringLiteral("\"version\" is not %1").arg(kVersion));
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString())
        return refuse(QStringLiteral("\"name\" is not a text"));
    QString why;
    // A name from a file meets the same rules as a typed one, because importFile() may save under
    // it.
    if (!checkPresetName(name.toString(), &why))
        return refuse(why);
    r.preset.name = name.toString();

    const QJsonValue codes = o.value(QStringLiteral("codes"));
    if (!codes.isArray())
        return refuse(QStringLiteral("\"codes\" is not a list"));
    const QJsonArray list = codes.toArray();
    // The exact count is needed before the loop, which indexes the list by channel. A short list
    // is refused, not filled up with zeros.
    if (list.size() != ChannelMap::kChannels)
        return refuse(QStringLiteral("%1 codes, not 256").arg(list.size()));
    for (int i = 0; i < ChannelMap::kChannels; ++i) {
        // Entry i belongs to channel i + 1. Only the range of a code is checked here; the limits
        // of each channel depend on the map and wait for diffCodes(). For the message the value is
        // wrapped in a list, since a JSON document cannot hold a bare number, and the brackets are
        // cut off again: [1.5] shows as 1.5.
        if (!wholeNumber(list.at(i), 0, ChannelMap::kMaxCode, &r.preset.codes[std::size_t(i)]))
            return refuse(
                QStringLiteral("channel %1: %2 is not a code 0 to 1023")
                    .arg(i + 1)
                    .arg(QString::fromUtf8(
                        QJsonDocument(QJsonArray { list.at(i) }).toJson(QJsonDocument::Compact))
                             .mid(1)
                             .chopped(1)));
    }
    const QJsonValue registers = o.value(QStringLiteral("registers"));
    if (!registers.isUndefined() && !parseRegisters(registers, &r.preset.registers, &why))
        return refuse(why);
    if (!parseOrigin(o.value(QStringLiteral("origin")), &r.preset.origin, &why))
        return refuse(why);
    r.ok = true;
    return r;
}

PresetRead readPreset(const QString &path)
{
    PresetRead r;
    QFile file(path);
    const QFileInfo info(path);
    // Refused before opening: opening a named pipe could block until something writes to it. A
    // path that does not exist goes on to open(), which supplies the error text.
    if (info.exists() && !info.isFile()) {
        r.error = QStringLiteral("%1: not a regular file").arg(path);
        return r;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return r;
    }
    // One byte more than the limit tells a huge file without reading it all.
    const QByteArray bytes = file.read(kPresetMaxBytes + 1);
    return parsePreset(bytes, path);
}

// The counterpart of parsePreset(). Empty origin texts and an empty register list are left out,
// which reads back the same as having none.
QByteArray presetJson(const Preset &preset)
{
    QJsonArray codes;
    for (const int c : preset.codes)
        codes.append(c);
    QJsonObject origin;
    const PresetOrigin &from = preset.origin;
    // Stored in UTC, so the moment stays the same on a machine in another time zone.
    if (from.time.isValid())
        origin.insert(QStringLiteral("time"), from.time.toUTC().toString(Qt::ISODateWithMs));
    const auto put = [&origin](const char *key, const QString &value) {
        if (!value.isEmpty())
            origin.insert(QLatin1String(key), value);
    };
    put("board", from.board);
    put("map_file", from.mapFile);
    put("map_sha256", from.mapHash);
    put("program", from.program);
    put("version", from.version);
    put("note", from.note);
    QJsonObject o { { QStringLiteral("format"), kFormat }, { QStringLiteral("version"), kVersion },
        { QStringLiteral("name"), preset.name }, { QStringLiteral("codes"), codes },
        { QStringLiteral("origin"), origin } };
    if (!preset.registers.isEmpty()) {
        QJsonArray registers;
        for (const icd::RegConfig &c : preset.registers)
            registers.append(registersObject(c));
        o.insert(QStringLiteral("registers"), registers);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Here why must not be null. The folder has to exist already; PresetStore::save() makes it first.
bool writePreset(const QString &path, const Preset &preset, QString *why)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves an earlier preset at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // The result needs no test of its own: QSaveFile remembers a failed write, and commit() then
    // returns false.
    file.write(presetJson(preset));
    if (!file.commit()) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Covers the codes alone, so two presets that differ in name, origin or registers share a hash.
// The commas keep neighbours apart: 1,23 and 12,3 would otherwise both be 123.
QString presetHash(const Preset &preset)
{
    QByteArray text;
    for (std::size_t i = 0; i < preset.codes.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(preset.codes[i]);
    }
    return sha256(text);
}

// Hashes the raw bytes, so a map file with only its spacing changed gets another hash. Without a
// path, or when the file cannot be opened, the result is empty.
QString mapFileHash(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return sha256(file.readAll());
}

// Records the map a preset is saved under, for presetMapNotice() to compare later. Only the file
// name is kept, not its folder. A map without a source leaves both fields empty.
void setPresetMap(Preset *preset, const ChannelMap &map)
{
    preset->origin.mapFile
        = map.source().isEmpty() ? QString() : QFileInfo(map.source()).fileName();
    preset->origin.mapHash = mapFileHash(map.source());
}

QString presetMapNotice(const Preset &preset, const ChannelMap &map)
{
    const QString now = mapFileHash(map.source());
    // The content decides, not the name: a map that was moved or renamed but not changed gives no
    // notice.
    if (now == preset.origin.mapHash)
        return QString();
    const QString then = preset.origin.mapHash.isEmpty()
        ? QStringLiteral("without a channel map")
        : QStringLiteral("under the channel map %1 (SHA-256 %2)")
              .arg(preset.origin.mapFile.isEmpty() ? QStringLiteral("?") : preset.origin.mapFile,
                  preset.origin.mapHash.left(12));
    const QString current = now.isEmpty()
        ? QStringLiteral("no channel map is in force")
        : QStringLiteral("the map in force is %1 (SHA-256 %2)")
              .arg(QFileInfo(map.source()).fileName(), now.left(12));
    return QStringLiteral("preset %1 was saved %2; %3: its limits may have changed")
        .arg(quoted(preset.name), then, current);
}

PresetStore::PresetStore(const QString &directory)
    : m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
}

QString PresetStore::defaultDirectory()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kr508/presets");
#else
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rule: a relative path there is to be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg + QStringLiteral("/kr508/presets");
    return QDir::homePath() + QStringLiteral("/.local/share/kr508/presets");
#endif
}

// Anything ending in .json, in upper or lower case, is a path and is used as given, without the
// name rules. So "night" means night.json in the store's folder, but "night.json" means that file
// in the current directory.
bool PresetStore::resolve(const QString &nameOrPath, QString *path, QString *why) const
{
    if (nameOrPath.endsWith(kSuffix, Qt::CaseInsensitive)) {
        *path = nameOrPath;
        return true;
    }
    if (!checkPresetName(nameOrPath, why))
        return false;
    *path = m_directory + QLatin1Char('/') + nameOrPath + kSuffix;
    return true;
}

// Files that fail to parse are listed too, with ok false and the reason in error. The entry's name
// comes from the file name, which may differ from the name inside the file.
QVector<PresetStore::Entry> PresetStore::list() const
{
    QVector<Entry> entries;
    const QStringList files
        = QDir(m_directory).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        Entry e;
        e.name = file.chopped(kSuffix.size());
        // Skips files whose name resolve() would refuse, as they could not be loaded by it.
        if (!checkPresetName(e.name, nullptr))
            continue;
        e.path = m_directory + QLatin1Char('/') + file;
        const PresetRead r = readPreset(e.path);
        e.ok = r.ok;
        e.error = r.error;
        e.preset = r.preset;
        entries << e;
    }
    return entries;
}

PresetRead PresetStore::load(const QString &nameOrPath) const
{
    PresetRead r;
    QString path;
    if (!resolve(nameOrPath, &path, &r.error))
        return r;
    if (!QFileInfo::exists(path)) {
        r.error = QStringLiteral("%1: no such preset").arg(path);
        return r;
    }
    return readPreset(path);
}

bool PresetStore::save(
    const QString &nameOrPath, const Preset &preset, bool overwrite, QString *why) const
{
    QString path;
    if (!resolve(nameOrPath, &path, why))
        return false;
    // Taken from the resolved path, so the folder is also made when a path was given instead of a
    // name.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("%1: cannot make the folder").arg(folder);
        return false;
    }
    if (!overwrite && QFileInfo::exists(path)) {
        *why = QStringLiteral("%1: a preset of that name exists").arg(path);
        return false;
    }
    return writePreset(path, preset, why);
}

bool PresetStore::remove(const QString &nameOrPath, QString *why) const
{
    QString path;
    if (!resolve(nameOrPath, &path, why))
        return false;
    QFile file(path);
    if (!file.exists()) {
        *why = QStringLiteral("%1: no such preset").arg(path);
        return false;
    }
    if (!file.remove()) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The preset is written anew instead of the file being moved, because the name is also stored
// inside it. One that does not parse therefore cannot be renamed.
bool PresetStore::rename(const QString &from, const QString &to, QString *why) const
{
    const PresetRead r = load(from);
    if (!r.ok) {
        *why = r.error;
        return false;
    }
    Preset renamed = r.preset;
    renamed.name = to;
    // The new file is written before the old one is removed, so a failed save leaves the old
    // preset in place. As overwrite is false, a name already in use is refused, the preset's own
    // included.
    if (!save(to, renamed, false, why))
        return false;
    return remove(from, why);
}

// The file is parsed and written again, not copied, so keys the parser does not know are dropped.
// The source file stays, and an existing preset is not replaced. An empty name keeps the one in
// the file.
bool PresetStore::importFile(const QString &file, const QString &name, QString *why) const
{
    const PresetRead r = readPreset(file);
    if (!r.ok) {
        *why = r.error;
        return false;
    }
    Preset imported = r.preset;
    if (!name.isEmpty())
        imported.name = name;
    return save(imported.name, imported, false, why);
}

// One pass collects the changes, the largest step and the target codes outside the map's limits. A
// single refused channel stops the whole preset, and no plan is then made.
PresetDiff diffCodes(const Codes &from, const Codes &to, const ChannelMap &map)
{
    PresetDiff d;
    for (int ch = 1; ch <= ChannelMap::kChannels; ++ch) {
        const int a = from[std::size_t(ch - 1)];
        const int b = to[std::size_t(ch - 1)];
        const ChannelLimits &limits = map.channel(ch);
        // Tested before the check for equal codes, so a target outside the limits is refused even
        // where the channel would not change.
        if (!limits.allows(b)) {
            d.refused << ch;
            // Only the first 8 are described in full. With 11 refused channels the text ends in
            // "and 3 more channels", while the list of numbers built below still names all 11.
            if (d.refused.size() <= 8) {
                const bool below = b < limits.min;
                d.refusal += QStringLiteral("%1%2: %3 %4")
                                 .arg(d.refusal.isEmpty() ? QString() : QStringLiteral("; "))
                                 .arg(map.channelLabel(ch))
                                 .arg(b)
                                 .arg(below ? QStringLiteral("below its min %1").arg(limits.min)
                                            : QStringLiteral("above its max %1").arg(limits.max));
            }
        }
        if (a == b)
            continue;
        PresetChange c { ch, a, b, limits.hasVolts(), 0, 0 };
        if (c.hasVolts) {
            c.fromVolts = map.volts(ch, a);
            c.toVolts = map.volts(ch, b);
        }
        d.changes << c;
        // A strict comparison, so the lowest channel wins a tie: 500 to 450 on channel 2 and 300
        // to 350 on channel 3 are both steps of 50, and channel 2 is reported.
        if (std::abs(b - a) > d.largestStep) {
            d.largestStep = std::abs(b - a);
            d.largestChannel = ch;
        }
    }
    if (!d.refused.isEmpty()) {
        if (d.refused.size() > 8)
            d.refusal += QStringLiteral("; and %1 more channels").arg(d.refused.size() - 8);
        QStringList channels;
        for (const int ch : d.refused)
            channels << QString::number(ch);
        d.refusal = QStringLiteral("the whole preset is refused: %1 channel%2 outside the map's "
                                   "limits (%3): %4")
                        .arg(d.refused.size())
                        .arg(d.refused.size() == 1 ? QString() : QStringLiteral("s"))
                        .arg(channels.join(QLatin1Char(',')), d.refusal);
        // The plan carries the same text, so a caller that looks only at the plan also learns why.
        d.plan.refusal = d.refusal;
        return d;
    }
    // With nothing to change the gate is not asked: the plan is marked ok as it stands.
    if (!d.equal())
        d.plan = planVoltage(from, to, kCommandDifferent, map);
    else
        d.plan.ok = true;
    return d;
}

QString describeChange(const PresetChange &change, const ChannelMap &map)
{
    QString text = QStringLiteral("%1: %2 \u2192 %3")
                       .arg(map.channelLabel(change.channel))
                       .arg(change.from)
                       .arg(change.to);
    if (change.hasVolts)
        text += QStringLiteral(" (%1 \u2192 %2)")
                    .arg(formatVolts(change.fromVolts), formatVolts(change.toVolts));
    return text;
}

QString describeDiff(const PresetDiff &diff)
{
    if (diff.equal())
        return QStringLiteral("no channel differs");
    // The "s" moves between noun and verb: "1 channel differs", "2 channels differ".
    QString text = QStringLiteral("%1 channel%2 differ%3, largest step %4 on channel %5")
                       .arg(diff.changes.size())
                       .arg(diff.changes.size() == 1 ? QString() : QStringLiteral("s"))
                       .arg(diff.changes.size() == 1 ? QStringLiteral("s") : QString())
                       .arg(diff.largestStep)
                       .arg(diff.largestChannel);
    // Ends here for refused channels, since the plan's refusal is the same text and would appear
    // twice.
    if (!diff.refused.isEmpty())
        return text + QStringLiteral("; ") + diff.refusal;
    if (diff.plan.ok)
        text += QStringLiteral("; %1 frame%2 through the gate, %3 ms")
                    .arg(diff.frames())
                    .arg(diff.frames() == 1 ? QString() : QStringLiteral("s"))
                    .arg(diff.plan.totalMs);
    else
        text += QStringLiteral("; ") + diff.plan.refusal;
    return text;
}

} // namespace kr508
