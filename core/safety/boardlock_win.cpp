// Windows: LockFileEx on a byte far past the holder's line, taken without waiting, so the line
// stays readable to a refused program.
#include "boardlock.h"

#include <QFile>
#include <windows.h>

namespace kr508 {

bool BoardLock::take(const QString &path, const QString &identity)
{
    release();
    m_inUse = false;
    m_why.clear();
    // Sharing both read and write lets a second program open the file while it is locked, so the
    // refusal comes from the lock and the holder's line can still be read.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_why = QStringLiteral("KR508: %1 cannot be locked: %2 (error %3)")
                    .arg(identity, path)
                    .arg(GetLastError());
        return false;
    }
    OVERLAPPED at {};
    // A byte beyond the end of the file can be locked without making the file grow. Windows
    // enforces such locks on reads too, so one over the text would hide the holder's line.
    at.Offset = 0x40000000;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        char text[256] = {};
        DWORD n = 0;
        ReadFile(h, text, sizeof text - 1, &n, nullptr);
        CloseHandle(h);
        QString holder = QString::fromUtf8(text, int(n)).trimmed();
        if (holder.isEmpty())
            holder = QStringLiteral("another program");
        m_inUse = true;
        m_why = QStringLiteral("KR508: %1 is in use by %2").arg(identity, holder);
        return false;
    }
    const QByteArray holder
        = QStringLiteral("%1 (pid %2)\r\n").arg(program()).arg(GetCurrentProcessId()).toUtf8();
    DWORD written = 0;
    // SetEndOfFile cuts at the file pointer, so going to the start first empties the file before
    // the new line is written.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    WriteFile(h, holder.constData(), DWORD(holder.size()), &written, nullptr);
    m_handle = reinterpret_cast<std::intptr_t>(h);
    m_identity = identity;
    return true;
}

void BoardLock::release()
{
    // kNone is -1, the value of INVALID_HANDLE_VALUE, so no handle that opened can be mistaken for
    // it.
    if (m_handle != kNone)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kNone;
    m_identity.clear();
}

} // namespace kr508
