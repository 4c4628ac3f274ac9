// What the board an owner has open holds, kept in its record (boardstate.h): each voltage frame
// recorded as pending before it is written and as written after it, so a crash of the program
// leaves the record with the board. A board without a record is taken to be at 0, which the
// notice says once; a record that cannot be read refuses every voltage command until it is
// removed: nobody knows what that board holds. One board at a time, by its identity (the key).
#ifndef KR508_HELDCODES_H
#define KR508_HELDCODES_H

#include "boardstate.h"
#include "fault.h"
#include "gate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace kr508 {

class HeldCodes : public QObject
{
    Q_OBJECT

public:
    explicit HeldCodes(QObject *parent = nullptr);

    // The folder of the records (BoardState's default until set); read again from there.
    void setDirectory(const QString &directory);
    const BoardState &state() const { return m_state; }

    // The codes the board holds; hasCodes() is false until a frame was written since (what its
    // record said does not count).
    const Codes &codes() const { return m_held; }
    bool hasCodes() const { return m_haveWritten; }

    // Meets the board key: its record is read the first time. False while its record cannot be
    // read (refusal() says why); an empty key (nothing open) changes nothing.
    bool meet(const QString &key);
    const QString &refusal() const { return m_stateError; }
    // What the record said on meeting the board (no record, a frame cut by a crash), once.
    QString takeNotice();
    // From what the board holds, or from either of the two it may hold after a crash.
    GatePlan planTo(const Codes &table, uint8_t command, const ChannelMap &map) const;

    // Around the write of a voltage frame of command carrying table to board key: recorded as
    // pending before (a fault: it must not go), then as written or not sent.
    Fault beginFrame(const QString &key, uint8_t command, const Codes &table);
    Fault endFrame(const QString &key, uint8_t command, bool written);
    // A frame of this type carrying table was written: what the board holds now.
    void setWritten(int type, const Codes &table);
    // Saves what board key holds; frames closer together than a few milliseconds share one
    // write, later (a failure of that one comes as saveFailed).
    Fault save(const QString &key);
    // Writes the record a burst of frames left for later; nothing when none is waiting.
    Fault flush();
    // The board is let go: flushed, and read again when next met (another program may drive it).
    void release();

signals:
    void saveFailed(const kr508::Fault &fault);

private:
    Fault write(const QString &key);

    BoardState m_state;
    Codes m_held {};
    bool m_haveWritten = false;
    QString m_key; // the board m_held belongs to
    // A frame was being written when it was last driven: the board holds m_held or these.
    bool m_unsure = false;
    Codes m_unsureCodes {};
    Codes m_saved {}; // what its record says, so a frame that changes nothing rewrites none
    bool m_savedKnown = false;
    qint64 m_lastSaveMs = -1;
    bool m_saveDeferred = false;
    QString m_stateError; // its record could not be read
    QString m_notice;
    QElapsedTimer m_saveClock;
};

} // namespace kr508

#endif
