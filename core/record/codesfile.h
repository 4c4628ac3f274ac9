// Files of DAC codes, read by the window and by kr508ctl alike.
//
// Accepted: a 16 x 16 grid (values separated by commas, semicolons, tabs or blanks), or 256
// values one a line; '#' starts a comment to the end of its line; blank lines are skipped; an
// optional UTF-8 byte order mark; LF or CRLF line ends. Every value is a decimal code 0 to 1023
// (an optional sign, then digits only). A value out of range or holding any other byte, a
// missing or an extra value, or a file larger than kMaxBytes refuses the whole file.
#ifndef CODESFILE_H
#define CODESFILE_H

#include <QByteArray>
#include <QString>
#include <QVector>

class CodesFile
{
public:
    struct Result
    {
        bool ok = false;
        // "NAME:LINE: reason" when not ok; LINE counts from 1.
        QString error;
        // 256 values in table order, index = row * 16 + column (channel - 1); empty when not ok.
        QVector<int> codes;
    };

    // 1 MiB: far more than any valid file (256 codes with a comment on every line), so a
    // larger input is refused at once, before it is read, without its size in memory.
    static constexpr int kMaxBytes = 1024 * 1024;

    // name is what the error texts call the input (a file name, "-" for standard input). A
    // text longer than kMaxBytes gives "NAME:0: reason"; a reader of a stream passes at most
    // kMaxBytes + 1 bytes of it.
    static Result parse(const QByteArray &text, const QString &name);
    // Reads the file (no more than kMaxBytes + 1 bytes of it) and parses it; an unreadable or
    // too large file gives "NAME:0: reason".
    static Result read(const QString &path);
    // The 16 x 16 grid, comma separated, LF line ends; parse() reads it back. codes must hold
    // 256 values.
    static QByteArray format(const QVector<int> &codes);
};

#endif
