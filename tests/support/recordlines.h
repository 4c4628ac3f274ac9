// Lines of a recording file, one of each kind the decoder tells apart: a good frame, lines that
// are no record with the reason the decoder gives, frames whose checks fail. Shared by the
// decoder's tests and those of every reader shown on top of it.
#ifndef RECORDLINES_H
#define RECORDLINES_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace recordlines {

inline constexpr char kTime[] = "2024-01-02 03:04:05";

// Worked frame 1: the first frame after start, zero parameters to all DACs.
inline QByteArray workedFrameOne()
{
    return QByteArray::fromHex("9F E4 01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00")
        + QByteArray(320, '\0') + QByteArray::fromHex("D5 80 07");
}

inline QByteArray lineOf(const QByteArray &bytes, const char *tag = " tx data: ")
{
    return QByteArray(kTime) + tag + bytes.toHex(' ').toUpper();
}

inline QByteArray flipped(QByteArray frame, int index)
{
    frame[index] = char(frame.at(index) ^ 0x01);
    return frame;
}

struct Case
{
    const char *name;
    QByteArray line;
    bool isRecord; // false for a blank line
    QString error; // empty: well-formed
    bool good; // well-formed and every check holds
};

inline QVector<Case> cases()
{
    const QByteArray good = lineOf(workedFrameOne());
    return {
        { "worked frame", good, true, QString(), true },
        { "CRLF", good + "\r", true, QString(), true },
        { "blank line", QByteArray("  \r"), false, QString(), false },
        { "truncated hex", good.left(good.size() - 1), true, "byte 340: '0' is not two hex digits",
            false },
        { "truncated after a whole byte", good.left(good.size() - 3), true,
            "339 bytes; a frame has 340", false },
        { "odd digit count", QByteArray(kTime) + " tx data: 9F E4 0 AA", true,
            "byte 3: '0' is not two hex digits", false },
        { "three digits", QByteArray(kTime) + " tx data: 9F E40 AA", true,
            "byte 2: 'E40' is not two hex digits", false },
        { "not hexadecimal", QByteArray(kTime) + " tx data: 9F G4", true,
            "byte 2: 'G4' is not hexadecimal", false },
        { "339 bytes", lineOf(workedFrameOne().left(339)), true, "339 bytes; a frame has 340",
            false },
        { "341 bytes", lineOf(workedFrameOne() + '\0'), true, "341 bytes; a frame has 340", false },
        { "wrong direction word", lineOf(workedFrameOne(), " xx data: "), true,
            "' xx data: ' after the time; expected ' tx data: ' "
            "or ' rx data: '",
            false },
        { "bad time", QByteArray("2024-13-02 03:04:05") + good.mid(19), true,
            "bad time '2024-13-02 03:04:05'; expected yyyy-MM-dd hh:mm:ss", false },
        { "time cut short", QByteArray("2024-01-02 03:04"), true,
            "bad time '2024-01-02 03:04'; expected yyyy-MM-dd hh:mm:ss", false },
        { "double blank", QByteArray(kTime) + " tx data: 9F  E4", true, "byte 2: extra blank",
            false },
        { "blank after the last byte", good + " ", true, "blank after the last byte", false },
        { "wrong header", lineOf(flipped(workedFrameOne(), 1)), true,
            "frame starts 9F E5; expected 9F E4", false },
        { "CRC flipped", lineOf(flipped(workedFrameOne(), 338)), true, QString(), false },
        { "frame sum flipped", lineOf(flipped(workedFrameOne(), 339)), true, QString(), false },
        { "header sum flipped", lineOf(flipped(workedFrameOne(), 15)), true, QString(), false },
        { "empty receive record", QByteArray(kTime) + " rx data: ", true, QString(), true },
    };
}

} // namespace recordlines

#endif
