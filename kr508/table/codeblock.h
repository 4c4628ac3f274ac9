#ifndef KR508_TABLE_CODEBLOCK_H
#define KR508_TABLE_CODEBLOCK_H

#include <QString>
#include <QVector>

// The cell rule of the voltage table: true, with *code set, when text is a decimal number
// (optional sign, surrounding blanks allowed) from 0 to 1023; *code untouched otherwise.
bool codeFromText(const QString &text, int *code);

// A rectangle of codes, row-major, as spreadsheets exchange it through the clipboard.
struct CodeBlock
{
    int rows = 0;
    int columns = 0;
    QVector<int> codes;

    int at(int row, int column) const { return codes.at(row * columns + column); }
};

// The result of reading clipboard text. On failure, row and column (0-based, inside the
// block) tell where, text what was found there.
struct CodeBlockRead
{
    enum class Failure {
        None,
        Empty, // no value at all
        Ragged, // a row with another number of values than the first
        BadValue, // a value outside the cell rule
        TooLarge // more rows or columns than asked for; block.rows and block.columns say how many
    };

    Failure failure = Failure::Empty;
    CodeBlock block;
    int row = -1;
    int column = -1;
    QString text; // BadValue: the value as found
    int found = 0; // Ragged: values in that row; block.columns holds those of the first

    bool ok() const { return failure == Failure::None; }
};

// Tab-separated values, one row per line; a final line break and "\r\n" endings are accepted.
// A block of more than maxRows rows or maxColumns values in its first row is refused before any
// value is read, so the memory taken stays that of the largest block accepted.
CodeBlockRead readCodeBlock(const QString &text, int maxRows, int maxColumns);
// The same form, every row ended by "\n", as spreadsheets put it on the clipboard.
QString writeCodeBlock(const CodeBlock &block);

#endif
