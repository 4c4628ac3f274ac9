// One owner at a time: the lock a session takes on a board's identity when it opens the board,
// an advisory lock on a small file beside the board's state record. The kernel drops it when the
// process ends in any way, so a crash never leaves a board locked. The file names the holder
// ("kr508ctl serve (pid 4711)"), which a refused program shows; it is left in place on release,
// as removing it would race with the next owner.
#ifndef KR508_BOARDLOCK_H
#define KR508_BOARDLOCK_H

#include <QString>
#include <cstdint>

namespace kr508 {

class BoardLock
{
public:
    BoardLock() = default;
    ~BoardLock() { release(); }
    BoardLock(const BoardLock &) = delete;
    BoardLock &operator=(const BoardLock &) = delete;

    // Takes the lock at path for the board identity, releasing any held before. False when
    // another program holds it (inUse() true; why() is
    // "KR508: IDENTITY is in use by PROGRAM (pid N)") or when the file cannot be used (why()
    // names it and the reason).
    bool take(const QString &path, const QString &identity);
    void release();
    bool held() const { return m_handle != kNone; }
    const QString &identity() const { return m_identity; }
    bool inUse() const { return m_inUse; }
    const QString &why() const { return m_why; }

    // How this process names itself to a program it refuses ("kr508ctl serve"); by default
    // the application's name.
    static void setProgram(const QString &name);
    static QString program();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;
    QString m_identity;
    bool m_inUse = false;
    QString m_why;
};

} // namespace kr508

#endif
