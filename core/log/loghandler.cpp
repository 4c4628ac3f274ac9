#include "loghandler.h"

#include "appendfile.h"
#include "platform_clock.h"
#include "platform_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

QAtomicPointer<LogHandler> LogHandler::s_instance;
QMutex LogHandler::s_creationMutex;

namespace {

constexpr int kKeepDays = 30;

// The log file of the run, shared by every thread that logs.
struct RunFile
{
    QMutex mutex;
    // Opened as the recording file is: a FIFO at the name cannot hang the start, a link there
    // is not followed, and nothing but a regular file is written.
    std::unique_ptr<safefile::AppendFile> file;
    QString name;
};

// Why the safe open refused the name, as far as the name itself tells.
QString refusal(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("it is a symbolic link, which is not followed");
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file");
    return QStringLiteral("it cannot be created");
}

RunFile &runFile()
{
    static RunFile *const instance = new RunFile; // outlives every late message at exit
    return *instance;
}

void writeStderr(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Only names this program gives its log files; recording files and anything else stay.
void removeOldLogs(const QDir &dir, const QDateTime &now)
{
    static const QRegularExpression name(QStringLiteral("^KR508_\\d{8}_\\d{6}\\.log$"));
    const QDateTime limit = now.addDays(-kKeepDays);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (name.match(entry.fileName()).hasMatch() && entry.lastModified() < limit)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

LogHandler::LogHandler(QObject *parent)
    : QObject(parent)
    , logTarget(nullptr)
{
}

LogHandler *LogHandler::log_instance()
{
    LogHandler *instance = s_instance.loadAcquire();
    if (instance)
        return instance;

    QMutexLocker lock(&s_creationMutex);
    instance = s_instance.loadAcquire();
    if (!instance) {
        instance = new LogHandler(nullptr);
        s_instance.storeRelease(instance);
    }
    return instance;
}

void LogHandler::log_install(QWidget *target)
{
    log_instance()->logTarget = target;
    qInstallMessageHandler(log_messageHandler);
}

QString LogHandler::log_formatLine(QtMsgType type, const QDateTime &time, const QString &msg)
{
    QString level;
    switch (static_cast<int>(type)) {
    case QtDebugMsg:
        level = QStringLiteral("DEBUG");
        break;
    case QtWarningMsg:
        level = QStringLiteral("WARN");
        break;
    case QtCriticalMsg: // also QtSystemMsg
        level = QStringLiteral("ERROR");
        break;
    case QtFatalMsg:
        level = QStringLiteral("FATAL");
        break;
    case QtInfoMsg:
        level = QStringLiteral("INFO");
        break;
    default:
        break;
    }
    // ASCII digits whatever the locale, written directly: a date-time format is parsed anew on
    // every call, and a fill logs a line per cell. One-pass arg() leaves "%" in the text alone.
    QString timeText;
    if (time.isValid()) {
        const QTime t = time.time();
        char digits[20];
        std::snprintf(digits, sizeof digits, "[%02d:%02d:%02d.%03d] ", t.hour(), t.minute(),
            t.second(), t.msec());
        timeText = QString::fromLatin1(digits);
    }
    return QStringLiteral("%1[%2] %3").arg(timeText, level, msg);
}

namespace {
thread_local int routineDepth = 0;
} // namespace

LogHandler::Routine::Routine()
{
    ++routineDepth;
}

LogHandler::Routine::~Routine()
{
    --routineDepth;
}

bool LogHandler::Routine::active()
{
    return routineDepth > 0;
}

void LogHandler::log_messageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(context)
    LogHandler *instance = log_instance();
    const QString line = log_formatLine(type, platform::nowForStamp(), msg);

    // A message Qt sends from inside the file's own write must not take the lock again.
    static thread_local bool writingFile = false;
    if (!writingFile) {
        writingFile = true;
        RunFile &run = runFile();
        QMutexLocker lock(&run.mutex);
        if (run.file) {
            // Handed to the system per line: a crash right after a message must not lose it.
            if (!run.file->appendWhole(safefile::platformText(line.toStdString() + '\n'))) {
                const QString failed = QStringLiteral("log file %1 cannot be written: the disk is "
                                                      "full or a file-size limit was reached")
                                           .arg(run.name);
                run.file.reset();
                run.name.clear();
                writeStderr(failed);
            }
        }
        writingFile = false;
    }

    // The handler returns normally on a fatal message too; Qt's logger ends the process.
    const bool routine = Routine::active() && (type == QtDebugMsg || type == QtInfoMsg);
    if (instance->logTarget && routine)
        emit instance->log_routineLogged(line);
    else if (instance->logTarget)
        emit instance->log_messageLogged(line);
    else
        writeStderr(line);
}

bool LogHandler::log_openFile(const QString &folder)
{
    const QString path = folder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : folder;
    const QDateTime now = platform::now();
    QDir dir(path);
    if (path.isEmpty() || !dir.mkpath(QStringLiteral("."))) {
        writeStderr(QStringLiteral("log folder %1 cannot be created").arg(path));
        return false;
    }
    removeOldLogs(dir, now);

    const QString name = QStringLiteral("KR508_%1.log")
                             .arg(QLocale::c().toString(now, QStringLiteral("yyyyMMdd_hhmmss")));
    const QString filePath = dir.absoluteFilePath(name);
    auto file = std::make_unique<safefile::AppendFile>();
    if (!file->open(platform::fileSystemName(filePath))) {
        writeStderr(
            QStringLiteral("log file %1 cannot be opened: %2").arg(filePath, refusal(filePath)));
        return false;
    }
    RunFile &run = runFile();
    QMutexLocker lock(&run.mutex);
    run.file = std::move(file);
    run.name = filePath;
    return true;
}

QString LogHandler::log_filePath()
{
    RunFile &run = runFile();
    QMutexLocker lock(&run.mutex);
    return run.file ? run.name : QString();
}

void LogHandler::log_closeFile()
{
    RunFile &run = runFile();
    QMutexLocker lock(&run.mutex);
    run.file.reset();
    run.name.clear();
}
