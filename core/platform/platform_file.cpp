/*
 * Converts file names between the system's bytes and QString, and opens files by such names.
 * Outside Windows a name need not be valid text, so a byte that does not decode is carried as one
 * code unit in U+DC80..U+DCFF, which fileSystemName writes back as a single byte. Names taken from
 * the command line through argumentsFromSystem can thus be passed on to openForReading.
 */
#include "platform_file.h"

#include <QCoreApplication>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#ifndef Q_OS_WIN
namespace {

bool isKeptByte(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}

bool holdsKeptBytes(const QString &name)
{
    return std::any_of(name.begin(), name.end(), isKeptByte);
}

// The length of the well-formed UTF-8 sequence at p (shortest form, no surrogates, at most
// U+10FFFF); 0 when there is none.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    // C3 A9, for example, gives n = 2 and cp = 0xE9. Leads C0 and C1 are left out because they
    // could only start overlong forms.
    const unsigned char b = p[0];
    int n = 0;
    unsigned int cp = 0;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the name is refused without
    // reading past it.
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && cp < 0x10000)
        || cp > 0x10FFFF)
        return 0;
    return n;
}

} // namespace
#endif

QString nameFromSystem(const QByteArray &bytes)
{
    const QString text = QFile::decodeName(bytes);
#ifdef Q_OS_WIN
    return text;
#else
    // Encoding the text again shows whether decoding lost anything; only an exact match may be
    // returned as it is.
    if (QFile::encodeName(text) == bytes && !holdsKeptBytes(text))
        return text;
    // Not the locale's text (taken to be UTF-8): what decodes does, the other bytes are kept.
    QString out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const int n = sequenceLength(p, end);
        if (n == 0) {
            // The byte is at least 0x80 here, as ASCII gives length 1, so FF becomes U+DCFF. Only
            // one byte is skipped, and the next may start a valid sequence.
            out += QChar(ushort(0xDC00 + *p));
            ++p;
            continue;
        }
        out += QString::fromUtf8(reinterpret_cast<const char *>(p), n);
        p += n;
    }
    return out;
#endif
}

QStringList argumentsFromSystem(int argc, char **argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // Needs the application object to exist already.
    return QCoreApplication::arguments();
#else
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << nameFromSystem(QByteArray(argv[i]));
    return out;
#endif
}

std::string fileSystemName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8().toStdString();
#else
    if (!holdsKeptBytes(name))
        return QFile::encodeName(name).toStdString();
    std::string out;
    int from = 0;
    // The loop runs one step past the end to flush the last run of text. For a, U+DCFF, b, the
    // pass at 1 writes "a" and byte FF, and the pass at 3 writes "b".
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isKeptByte(name.at(i)))
            continue;
        out += QFile::encodeName(name.mid(from, i - from)).toStdString();
        if (i < name.size())
            out += char(name.at(i).unicode() - 0xDC00);
        from = i + 1;
    }
    return out;
#endif
}

bool openForReading(QFile &file, const QString &name, QString *error)
{
#ifndef Q_OS_WIN
    // QFile would encode the name by itself, without turning kept units back into bytes, so the
    // file is opened by descriptor instead.
    if (holdsKeptBytes(name)) {
        const int fd = ::open(fileSystemName(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // AutoCloseHandle hands the descriptor to the QFile; if this open fails, it is closed
        // here.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            *error = file.errorString();
            return false;
        }
        return true;
    }
#endif
    file.setFileName(name);
    if (file.open(QIODevice::ReadOnly))
        return true;
    *error = file.errorString();
    return false;
}

} // namespace platform
