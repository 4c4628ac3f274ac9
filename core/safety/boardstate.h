// What each board holds: the codes of the last voltage frame written to it successfully, one
// small JSON file a board, keyed by the bridge's or port's identity, in the user's state folder
// ($XDG_STATE_HOME/kr508/, by default ~/.local/state/kr508/; the application data folder on
// Windows). Each save replaces the file whole (written beside it, then renamed over it), so a
// crash leaves the old record or the new one, never half of one.
#ifndef KR508_BOARDSTATE_H
#define KR508_BOARDSTATE_H

#include "channelmap.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace kr508 {

struct BoardRecord
{
    QString identity;
    Codes codes {};
    QDateTime time; // UTC, when the frame was written
};

class BoardState
{
public:
    // directory empty: defaultDirectory().
    explicit BoardState(const QString &directory = QString());

    // $KR508_STATE_DIR, else systemd's $STATE_DIRECTORY (its first folder), else
    // $XDG_STATE_HOME/kr508, else ~/.local/state/kr508.
    static QString defaultDirectory();
    const QString &directory() const { return m_directory; }
    QString pathFor(const QString &identity) const;

    struct Loaded
    {
        bool ok = false; // false: the record exists but could not be read (see error)
        bool known = false; // false: no record, the board is taken to be at power-on (all 0)
        BoardRecord record;
        QString error; // "FILE: reason"
    };
    Loaded load(const QString &identity) const;
    // False with *error (may be null) when the file could not be written; the old one stays.
    bool save(const BoardRecord &record, QString *error) const;
    // Every record in the folder, by identity; unreadable files come back as not ok.
    QVector<Loaded> all() const;

private:
    Loaded readFile(const QString &path) const;
    QString m_directory;
    mutable bool m_directoryMade = false;
};

} // namespace kr508

#endif
