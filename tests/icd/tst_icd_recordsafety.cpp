// The recording file against what the file system can do to it: a full disk or a file-size
// limit in the middle of a record, a named pipe, a symbolic link or a folder at its name, and
// the file renamed or replaced while it is kept open.
#include "icdtestsupport.h"

#include <QFileInfo>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace icdtest;

namespace {

const QString kName = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");
const QString kNextName = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030406.txt");
// A record of the 340-byte frame: 19 + 10 + 1019 characters and the line end.
constexpr qint64 kFrameLine = 1048 + 1;

QByteArray frameBytes(char fill)
{
    return QByteArray(340, fill);
}

QString lossWarning(int count, const QString &name)
{
    return QStringLiteral("%1 record(s) not written to the recording file %2; the file is "
                          "incomplete")
        .arg(count)
        .arg(name);
}

// Every line of the file must be one whole record of a frame.
bool onlyWholeFrameLines(const QString &name, int *count)
{
    const QStringList lines = readLines(name);
    *count = lines.size();
    for (const QString &line : lines)
        if (line.size() != kFrameLine - 1 || !line.startsWith(QStringLiteral("2024-01-02 ")))
            return false;
    return QFileInfo(name).size() == lines.size() * kFrameLine;
}

// Lowers this process's file-size limit for as long as it lives; SIGXFSZ is ignored meanwhile,
// so an oversized write fails with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_saved {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

class TestIcdRecordSafety : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileSizeLimitLeavesWholeLines();
    void fullDiskLeavesWholeLines();
    void oneWarningASecond();
    void unusableNextName_data();
    void unusableNextName();
    void unusableCurrentName_data();
    void unusableCurrentName();
    void renamedFileIsCreatedAgain();
    void replacedFileIsFollowedByName();
    void keptOpenBetweenRecords();

private:
    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<MessageCatcher> m_messages;
};

void TestIcdRecordSafety::init()
{
    m_sandbox.reset(new Sandbox);
    QVERIFY(m_sandbox->isValid());
    m_messages.reset(new MessageCatcher);
}

void TestIcdRecordSafety::cleanup()
{
    m_messages.reset();
    m_sandbox.reset();
}

void TestIcdRecordSafety::fileSizeLimitLeavesWholeLines()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray frame = frameBytes('\x11');
    QVERIFY(icd.ICD_recordData(true, frame));
    QVERIFY(icd.ICD_recordData(true, frame));
    {
        // Room for half a record more.
        FileSizeLimit limit(static_cast<rlim_t>(2 * kFrameLine + kFrameLine / 2));
        QVERIFY(!icd.ICD_recordData(true, frame));
        QVERIFY(!icd.ICD_recordData(true, frame));
        QCOMPARE(QFileInfo(kName).size(), 2 * kFrameLine);
    }
    QVERIFY(icd.ICD_recordData(true, frame));
    int lines = 0;
    QVERIFY(onlyWholeFrameLines(kName, &lines));
    QCOMPARE(lines, 3);
    QCOMPARE(m_messages->warnings(), QStringList { lossWarning(1, kName) });
}

// A small tmpfs mounted for as long as it lives, with the current directory inside it.
class SmallDisk
{
public:
    SmallDisk()
        : m_path(QFile::encodeName(QDir::current().absoluteFilePath(QStringLiteral("small"))))
    {
        m_mounted = QDir().mkdir(QStringLiteral("small"))
            && mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=16k") == 0
            && QDir::setCurrent(QStringLiteral("small"));
    }
    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        QDir::setCurrent(QStringLiteral(".."));
        umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// A small file system of its own, filled up by the records; only where mounting is allowed.
void TestIcdRecordSafety::fullDiskLeavesWholeLines()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP("no permission to mount a small tmpfs here");
    // Taken away once the disk is full, to make room again.
    QFile filler(QStringLiteral("filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    QVERIFY(filler.write(QByteArray(4096, 'x')) == 4096);
    filler.close();

    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray frame = frameBytes('\x22');
    int written = 0;
    while (written < 64 && icd.ICD_recordData(true, frame))
        ++written;
    QVERIFY2(written < 64, "the small file system never filled up");
    QVERIFY(!icd.ICD_recordData(true, frame));
    int lines = 0;
    QVERIFY(onlyWholeFrameLines(kName, &lines));
    QCOMPARE(lines, written);

    QVERIFY(QFile::remove(QStringLiteral("filler")));
    QVERIFY(icd.ICD_recordData(true, frame));
    QVERIFY(onlyWholeFrameLines(kName, &lines));
    QCOMPARE(lines, written + 1);
    QCOMPARE(m_messages->warnings(), QStringList { lossWarning(1, kName) });
}

// Losses within a second of the last warning are counted into the next one.
void TestIcdRecordSafety::oneWarningASecond()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray frame = frameBytes('\x33');
    FileSizeLimit limit(0);
    QVERIFY(!icd.ICD_recordData(true, frame));
    pinClock(at(2024, 1, 2, 3, 4, 5, 500));
    QVERIFY(!icd.ICD_recordData(true, frame));
    pinClock(at(2024, 1, 2, 3, 4, 5, 999));
    QVERIFY(!icd.ICD_recordData(true, frame));
    QCOMPARE(m_messages->warnings().size(), 1);
    pinClock(at(2024, 1, 2, 3, 4, 6, 0));
    QVERIFY(!icd.ICD_recordData(true, frame));
    QCOMPARE(
        m_messages->warnings(), (QStringList { lossWarning(1, kName), lossWarning(3, kName) }));
    // Losses not yet reported are reported when the file is let go.
    QVERIFY(!icd.ICD_recordData(true, frame));
    icd.ICD_closeRecordFile();
    QCOMPARE(m_messages->warnings().size(), 3);
    QCOMPARE(m_messages->warnings().last(), lossWarning(1, kName));
}

enum class Thing { Fifo, FifoWithReader, SymlinkToFile, DanglingSymlink, Folder };

void makeThing(Thing thing, const QString &name, int *readerFd)
{
    const QByteArray path = QFile::encodeName(name);
    switch (thing) {
    case Thing::Fifo:
    case Thing::FifoWithReader:
        QVERIFY(mkfifo(path.constData(), 0600) == 0);
        if (thing == Thing::FifoWithReader) {
            *readerFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(*readerFd >= 0);
        }
        break;
    case Thing::SymlinkToFile: {
        QFile target(QStringLiteral("target.txt"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("kept\n");
        target.close();
        QVERIFY(symlink("target.txt", path.constData()) == 0);
        break;
    }
    case Thing::DanglingSymlink:
        QVERIFY(symlink("elsewhere.txt", path.constData()) == 0);
        break;
    case Thing::Folder:
        QVERIFY(QDir().mkdir(name));
        break;
    }
}

void addThingRows()
{
    QTest::addColumn<int>("thing");
    QTest::newRow("named pipe, no reader") << int(Thing::Fifo);
    QTest::newRow("named pipe with a reader") << int(Thing::FifoWithReader);
    QTest::newRow("symbolic link to a file") << int(Thing::SymlinkToFile);
    QTest::newRow("dangling symbolic link") << int(Thing::DanglingSymlink);
    QTest::newRow("folder") << int(Thing::Folder);
}

// Nothing written through the name, and the link's target left as it was.
void expectUntouched(Thing thing)
{
    if (thing == Thing::SymlinkToFile)
        QCOMPARE(readLines(QStringLiteral("target.txt")), QStringList { QStringLiteral("kept") });
    if (thing == Thing::DanglingSymlink)
        QVERIFY(!QFileInfo::exists(QStringLiteral("elsewhere.txt")));
}

void TestIcdRecordSafety::unusableNextName_data()
{
    addThingRows();
}

// The next opening's name is taken: the opening reports failure at once, the old file goes on.
void TestIcdRecordSafety::unusableNextName()
{
    QFETCH(int, thing);
    int reader = -1;
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    makeThing(Thing(thing), kNextName, &reader);
    pinClock(at(2024, 1, 2, 3, 4, 6));
    QVERIFY(!icd.ICD_newRecordFile());
    QCOMPARE(IcdTestAccess::recordFile(icd), kName);
    QByteArray bytes = hex("5A");
    QVERIFY(icd.ICD_recordData(true, bytes));
    QCOMPARE(readLines(kName), QStringList { QStringLiteral("2024-01-02 03:04:06 tx data: 5A") });
    expectUntouched(Thing(thing));
    if (reader >= 0)
        ::close(reader);
}

void TestIcdRecordSafety::unusableCurrentName_data()
{
    addThingRows();
}

// The current file is replaced by something else: the record is lost and reported, nothing
// hangs, and a regular file at the name again takes the next record.
void TestIcdRecordSafety::unusableCurrentName()
{
    QFETCH(int, thing);
    int reader = -1;
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray bytes = hex("01");
    QVERIFY(icd.ICD_recordData(true, bytes));
    QVERIFY(QFile::remove(kName));
    makeThing(Thing(thing), kName, &reader);

    QVERIFY(!icd.ICD_recordData(true, bytes));
    QCOMPARE(m_messages->warnings(), QStringList { lossWarning(1, kName) });
    expectUntouched(Thing(thing));
    if (reader >= 0) {
        char buffer[16];
        QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));
        ::close(reader);
    }

    if (Thing(thing) == Thing::Folder)
        QVERIFY(QDir().rmdir(kName));
    else
        QVERIFY(QFile::remove(kName));
    QVERIFY(icd.ICD_recordData(false, bytes));
    QCOMPARE(readLines(kName), QStringList { QStringLiteral("2024-01-02 03:04:05 rx data: 01") });
}

void TestIcdRecordSafety::renamedFileIsCreatedAgain()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray first = hex("AA");
    QByteArray second = hex("BB");
    QVERIFY(icd.ICD_recordData(true, first));
    QVERIFY(QFile::rename(kName, QStringLiteral("moved.txt")));
    QVERIFY(icd.ICD_recordData(true, second));
    QCOMPARE(readLines(QStringLiteral("moved.txt")),
        QStringList { QStringLiteral("2024-01-02 03:04:05 tx data: AA") });
    QCOMPARE(readLines(kName), QStringList { QStringLiteral("2024-01-02 03:04:05 tx data: BB") });
}

// Another file moved over the name takes the next record; the file it replaced gets nothing.
void TestIcdRecordSafety::replacedFileIsFollowedByName()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray first = hex("01");
    QByteArray second = hex("02");
    QVERIFY(icd.ICD_recordData(true, first));
    QVERIFY(QFile::copy(kName, QStringLiteral("copy.txt")));
    QVERIFY(::rename("copy.txt", QFile::encodeName(kName).constData()) == 0);
    QVERIFY(icd.ICD_recordData(true, second));
    QCOMPARE(readLines(kName),
        (QStringList { QStringLiteral("2024-01-02 03:04:05 tx data: 01"),
            QStringLiteral("2024-01-02 03:04:05 tx data: 02") }));
}

// One open of the file for any number of records while nothing happens to it.
void TestIcdRecordSafety::keptOpenBetweenRecords()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray bytes = hex("7E");
    struct stat before
    {
    };
    QVERIFY(::stat(QFile::encodeName(kName).constData(), &before) == 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(icd.ICD_recordData(true, bytes));
    // Each line is in the file when the call returns.
    QCOMPARE(readLines(kName).size(), 3);
    struct stat after
    {
    };
    QVERIFY(::stat(QFile::encodeName(kName).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QVERIFY(m_messages->warnings().isEmpty());
}

QTEST_GUILESS_MAIN(TestIcdRecordSafety)
#include "tst_icd_recordsafety.moc"
