#ifndef ICDTESTSUPPORT_H
#define ICDTESTSUPPORT_H

#include "app_icd.h"
#include "platform_clock.h"
#include "platform_sleep.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

// The service's private buffers, read-only, for checking frames byte for byte.
class IcdTestAccess
{
public:
    static const QByteArray &frame(const APP_Icd &icd) { return icd.icd_frame; }
    static const QByteArray &para(const APP_Icd &icd) { return icd.icd_para; }
    static const QByteArray &dacData(const APP_Icd &icd) { return icd.icd_dacData; }
    static const QString &recordFile(const APP_Icd &icd) { return icd.icd_recordFile; }
};

namespace icdtest {

// "9F E4 01" -> bytes; blanks are skipped.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QByteArray zeroData()
{
    return QByteArray(icd::kDacDataSize, '\0');
}

// 256 codes of 512, packed.
inline QByteArray halfScaleData()
{
    return hex("80 20 08 02 00").repeated(64);
}

inline uint8_t byteAt(const QByteArray &a, int i)
{
    return static_cast<uint8_t>(a.at(i));
}

// Empty when equal, else where and how the two first differ.
inline QString describeDifference(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return QString();
    if (actual.size() != expected.size())
        return QStringLiteral("size %1, expected %2").arg(actual.size()).arg(expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        if (actual.at(i) != expected.at(i))
            return QStringLiteral("byte %1 is %2, expected %3")
                .arg(i)
                .arg(byteAt(actual, i), 2, 16, QLatin1Char('0'))
                .arg(byteAt(expected, i), 2, 16, QLatin1Char('0'));
    }
    return QString();
}

inline QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

inline void pinClock(const QDateTime &time)
{
    platform::setClock([time] { return time; });
}

// Lines of a text file without their line ends; empty when the file is missing.
inline QStringList readLines(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    QString text = QString::fromLatin1(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Each test runs in an empty current directory, with a pinned clock and sleeps that return at
// once; everything is put back afterwards.
class Sandbox
{
public:
    Sandbox()
        : m_origin(QDir::currentPath())
        , m_dir(new QTemporaryDir)
    {
        QDir::setCurrent(m_dir->path());
        pinClock(at(2024, 1, 2, 3, 4, 5));
        platform::setSleeper([](unsigned) {});
    }
    ~Sandbox()
    {
        QDir::setCurrent(m_origin);
        platform::setClock({});
        platform::setSleeper({});
    }
    bool isValid() const { return m_dir->isValid(); }
    QString path() const { return m_dir->path(); }

private:
    QString m_origin;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Collects the messages sent while it lives (type and text), then puts the previous handler
// back.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCatcher::handle);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Source file of every warning, as its context gave it.
    QStringList warningFiles() const { return m_warningFiles; }
    QStringList warnings() const
    {
        QStringList out;
        for (const auto &m : m_messages)
            if (m.first == QtWarningMsg)
                out << m.second;
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (!s_current)
            return;
        s_current->m_messages.append(qMakePair(type, msg));
        if (type == QtWarningMsg)
            s_current->m_warningFiles << QString::fromUtf8(context.file ? context.file : "");
    }

    static inline MessageCatcher *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<QPair<QtMsgType, QString>> m_messages;
    QStringList m_warningFiles;
};

} // namespace icdtest

#endif
