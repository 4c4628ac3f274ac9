// Files of DAC codes, read by the window and by kr508ctl alike.
//
// Accepted: a 16 x 16 grid (values separated by commas, semicolons, tabs or blanks), or 256
// values one a line; '#' starts a comment to the end of its line; blank lines are skipped; an
// optional UTF-8 byte order mark; LF or CRLF line ends. Every value is a decimal code 0 to 1023.
// A value out of range, a missing or an extra value refuses the whole file.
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

    // name is what the error texts call the input (a file name, "-" for standard input).
    static Result parse(const QByteArray &text, const QString &name);
    // Reads the file and parses it; an unreadable file gives "NAME:0: reason".
    static Result read(const QString &path);
    // The 16 x 16 grid, comma separated, LF line ends; parse() reads it back. codes must hold
    // 256 values.
    static QByteArray format(const QVector<int> &codes);
};

#endif
