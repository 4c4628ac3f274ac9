/*
 * Starts the board program as a child process and parses the statistics it prints, and opens a
 * pseudo-terminal for tests that act as the far end themselves. The constructor waits for the path
 * line, the test uses that port, and stop() returns the remaining output for frames() and codes()
 * to read. A failed start leaves the path empty and a failed open leaves the descriptor at -1, so
 * callers check these first.
 */
#include "serialsupport.h"

#include <QRegularExpression>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Starting, printing a line, ending: a board that takes longer is broken.
constexpr int kProcessWaitMs = 10000;

} // namespace

BoardProcess::BoardProcess(const QStringList &options)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(
        QStringLiteral(KR508_BOARD_EXE), QStringList { QStringLiteral("--stats") } + options);
    if (!m_process.waitForStarted(kProcessWaitMs))
        return;
    // Output may arrive in pieces, so this waits until a whole line is there; a wait that fails,
    // by timeout or because the process ended, leaves the path empty.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(kProcessWaitMs)) { }
    if (m_process.canReadLine())
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

BoardProcess::~BoardProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        stop();
}

QString BoardProcess::stop(int signal)
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), signal);
    m_endedByItself = m_process.waitForFinished(kProcessWaitMs)
        && m_process.exitStatus() == QProcess::NormalExit;
    if (!m_endedByItself) {
        m_process.kill();
        m_process.waitForFinished(kProcessWaitMs);
    }
    return QString::fromLocal8Bit(m_process.readAllStandardOutput());
}

int BoardProcess::frames(const QString &stats, bool good)
{
    const QRegularExpression line(
        QStringLiteral("^frames good (\\d+) bad (\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(stats);
    return m.hasMatch() ? m.captured(good ? 1 : 2).toInt() : -1;
}

QVector<int> BoardProcess::codes(const QString &stats)
{
    // The codes follow this heading to the end of the text; the 6 below is its length, newline
    // included.
    const int at = stats.indexOf(QLatin1String("codes\n"));
    if (at < 0)
        return {};
    QVector<int> out;
    const QStringList words
        = stats.mid(at + 6).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &word : words)
        out << word.toInt();
    return out;
}

TestPty::TestPty()
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0)
        return;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || !ptsname(fd)) {
        ::close(fd);
        return;
    }
    m_master = fd;
    m_slave = QString::fromLocal8Bit(ptsname(fd));
}

TestPty::~TestPty()
{
    if (m_master >= 0)
        ::close(m_master);
}

termios TestPty::line() const
{
    termios t {};
    // On Linux the master descriptor reports the settings of the slave side, so the slave need not
    // be opened here.
    tcgetattr(m_master, &t);
    return t;
}
