// Presets: what a board held (or codes given), kept as one JSON file a preset, so a set-up found
// by hand survives a warm-up, a power cycle or a colleague's experiment. On Linux they live in
// $XDG_DATA_HOME/kr508/presets/NAME.json (default ~/.local/share/kr508/presets/); a path may be
// given instead of a name. A file:
//
//   {"format": "kr508-preset", "version": 1, "name": "rest",
//    "codes": [256 codes, channel 1 first, row by row],
//    "registers": [{"dac": 1, "channel": 1, "en_tadc": 0, "fbk_en": 0, "temptest_en": 0,
//                   "test_tadc": 0, "trig_tadc": 0, "icon18": 0, "n_clkdiv18": 0}],   optional
//    "origin": {"time": "2027-01-05T02:03:04.567Z", "board": "/dev/pts/3",
//               "map_file": "bias.json", "map_sha256": "...", "program": "kr508ctl",
//               "version": "1.2.0", "note": "after cool-down"}}
//
// A file that breaks any of this is refused whole, with "FILE: reason". Pure logic and files:
// the session's side (saving what the board holds, applying through the gate) is presetops.h.
#ifndef KR508_PRESETS_H
#define KR508_PRESETS_H

#include "channelmap.h"
#include "gate.h"
#include "icd_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace kr508 {

struct PresetOrigin
{
    QDateTime time; // UTC, to the millisecond
    QString board; // the board's identity (boardidentity.h); empty for codes given
    QString mapFile; // the channel map's file name; empty without a map
    QString mapHash; // SHA-256 of the map file's bytes, hex; empty without a map
    QString program;
    QString version;
    QString note;
};

struct Preset
{
    QString name;
    Codes codes {};
    QVector<icd::RegConfig> registers; // may be empty
    PresetOrigin origin;
};

// The largest preset file read: 256 codes, 20 DACs' registers and a note fit many times over.
constexpr qint64 kPresetMaxBytes = 256 * 1024;

// A name is printable, at most 100 characters, has no path separator and no dot first. False
// with *why (may be null), quoting the name as a person reads it.
bool checkPresetName(const QString &name, QString *why);

struct PresetRead
{
    bool ok = false;
    QString error; // "FILE: reason"
    Preset preset;
};
// fileName is what the error calls the input.
PresetRead parsePreset(const QByteArray &json, const QString &fileName);
PresetRead readPreset(const QString &path);
QByteArray presetJson(const Preset &preset);
// Replaces the file whole (written beside it, renamed over it). False with *why.
bool writePreset(const QString &path, const Preset &preset, QString *why);
// SHA-256 of the codes as the file writes them, hex: what the journal names an applied preset by.
QString presetHash(const Preset &preset);
// SHA-256 of a channel map's file, hex; empty when it cannot be read (or path is empty).
QString mapFileHash(const QString &path);
// Fills the origin's map fields from the map in force (nothing for the map without limits).
void setPresetMap(Preset *preset, const ChannelMap &map);
// Said before applying when the preset was saved under another map than the one in force
// (by its hash); empty when they agree.
QString presetMapNotice(const Preset &preset, const ChannelMap &map);

// The folder of presets, one NAME.json each.
class PresetStore
{
public:
    // directory empty: defaultDirectory().
    explicit PresetStore(const QString &directory = QString());
    static QString defaultDirectory();
    const QString &directory() const { return m_directory; }

    // A name's file in the folder, or the argument itself when it ends in ".json" (a path).
    // False with *why when a name breaks checkPresetName.
    bool resolve(const QString &nameOrPath, QString *path, QString *why) const;

    struct Entry
    {
        QString name;
        QString path;
        bool ok = false;
        QString error;
        Preset preset; // when ok
    };
    // Every NAME.json of the folder, by name; unreadable files come back not ok.
    QVector<Entry> list() const;
    PresetRead load(const QString &nameOrPath) const;
    // Makes the folder when needed. overwrite false refuses an existing file.
    bool save(const QString &nameOrPath, const Preset &preset, bool overwrite, QString *why) const;
    bool remove(const QString &nameOrPath, QString *why) const;
    bool rename(const QString &from, const QString &to, QString *why) const;
    // A preset file from anywhere into the folder under name (its own name when empty).
    bool importFile(const QString &file, const QString &name, QString *why) const;

private:
    QString m_directory;
};

// One channel that a preset changes.
struct PresetChange
{
    int channel = 0; // 1..256
    int from = 0;
    int to = 0;
    bool hasVolts = false;
    double fromVolts = 0;
    double toVolts = 0;
};

struct PresetDiff
{
    QVector<PresetChange> changes; // channel order; empty when equal
    int largestStep = 0;
    int largestChannel = 0; // 0 when equal
    // The gate's frames from "from" to "to" (no frames when equal or refused).
    GatePlan plan;
    // Channels whose new code lies outside their limits: the whole preset is refused.
    QVector<int> refused;
    QString refusal; // naming every refused channel, its code and the limit

    bool equal() const { return changes.isEmpty(); }
    int frames() const { return plan.ok && !equal() ? int(plan.frames.size()) : 0; }
};
// What moving the board from "from" to "to" takes under map.
PresetDiff diffCodes(const Codes &from, const Codes &to, const ChannelMap &map);
// "channel 17 (P1): 600 → 300 (1.4648 V → 0.7324 V)"
QString describeChange(const PresetChange &change, const ChannelMap &map);
// "256 channels differ, largest step 300 on channel 1; a ramp of 7 frames, 60 ms"
QString describeDiff(const PresetDiff &diff);

} // namespace kr508

#endif
