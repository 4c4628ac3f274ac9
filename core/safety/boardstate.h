// What each board holds: the codes of the last voltage frame written to it, kept per board under
// its identity (boardidentity.h) in the user's state folder ($XDG_STATE_HOME/kr508/, by default
// ~/.local/state/kr508/; the application data folder on Windows). Two files a board:
//
//   NAME.json     the record: the codes, the identity, when. Replaced whole (written beside it,
//                 then renamed over it), at most every few frames.
//   NAME.pending  the frames since: before a frame is written, a line with the codes it will
//                 set ("pending 0,0,...") is appended; after it, "written" or "failed". Appends
//                 reach the kernel before the frame leaves, so they survive a crash of the
//                 program (kill -9 included). A frame recorded as pending and never ended means
//                 the board holds either the codes before it or its own; the session's first
//                 frame then re-sends it, within max_step of both.
//
// This is safe against a crash of the program, not a power cut: nothing is synced to the disk.
// Every file of the folder is opened so that nothing at its name hangs or redirects the program
// (statefile.h). NAME never starts with a dot.
#ifndef KR508_BOARDSTATE_H
#define KR508_BOARDSTATE_H

#include "channelmap.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <memory>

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
    ~BoardState();
    BoardState(BoardState &&) noexcept;
    BoardState &operator=(BoardState &&) noexcept;

    // $KR508_STATE_DIR, else systemd's $STATE_DIRECTORY (its first folder), else
    // $XDG_STATE_HOME/kr508, else ~/.local/state/kr508.
    static QString defaultDirectory();
    const QString &directory() const { return m_directory; }
    QString pathFor(const QString &identity) const;
    QString pendingPathFor(const QString &identity) const;
    QString lockPathFor(const QString &identity) const;
    // Makes the folder; false with *why ("FOLDER: reason").
    bool makeDirectory(QString *why) const;

    struct Loaded
    {
        bool ok = false; // false: the record exists but could not be read (see error)
        bool known = false; // false: no record, the board is taken to be at power-on (all 0)
        BoardRecord record;
        QString error; // "FILE: reason"
        // A frame was being written when its program ended: the board holds record.codes or
        // pendingCodes.
        bool pending = false;
        Codes pendingCodes {};
        // Set when the record was found under an older name of the board and taken over.
        QString note;
        QString file; // the record's file (NAME.json), from all()

        // Why no voltage command may go while the record cannot be read (ok false).
        QString unknownText() const;
        // Said once when there is no record (known false): the board is taken to be at 0.
        QString powerOnText(const QString &directory) const;
    };
    // The record of identity, with the frames since; a record kept under another name of the
    // same board (an older program's key) is taken over once, with a note.
    Loaded load(const QString &identity);
    // Replaces the record; once it is in place, the frames before it are dropped unless one is
    // still pending. False with *error (may be null) when the file could not be written; the
    // old one stays.
    bool save(const BoardRecord &record, QString *error);
    // Before a frame is written: what it will set. False with *error: the frame must not go.
    bool beginFrame(const QString &identity, const Codes &applied, QString *error);
    // After it: written, or not (a frame cut short is not applied by the board).
    bool endFrame(const QString &identity, bool written, QString *error);
    // Every record in the folder; unreadable files come back as not ok.
    QVector<Loaded> all() const;

private:
    struct Pending;
    Loaded readRecord(const QString &identity) const;
    QString m_directory;
    mutable bool m_directoryMade = false;
    std::unique_ptr<Pending> m_pending; // the open NAME.pending of the board last written
};

} // namespace kr508

#endif
