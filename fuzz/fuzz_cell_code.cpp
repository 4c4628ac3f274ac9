// The voltage table's cell check, MainWindow::mw_parseCode, on any text: accepted exactly when the
// text, with surrounding white space dropped, is an optional sign and decimal digits whose value
// is 0 to 1023; the code is that value; a refused text leaves the code alone.
#include "mainwindow.h"

#include <QChar>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Written out digit by digit, independent of Qt's number conversion.
bool expectedCode(const QString &text, int *code)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    bool negative = false;
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return false;
    long value = 0;
    for (int i = begin; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > 1023)
            return false; // already out of range, whatever follows
    }
    if (negative && value != 0)
        return false;
    *code = int(value);
    return true;
}

[[noreturn]] void fail(const QString &text, const char *what, int expected, int actual)
{
    std::fprintf(stderr, "cell text \"%s\": %s: expected %d, got %d\n", text.toUtf8().constData(),
        what, expected, actual);
    std::abort();
}

void checkText(const QString &text)
{
    constexpr int kUntouched = -12345;
    int expected = kUntouched;
    int actual = kUntouched;
    const bool expectOk = expectedCode(text, &expected);
    const bool ok = MainWindow::mw_parseCode(text, &actual);
    if (ok != expectOk)
        fail(text, "accepted", expectOk, ok);
    if (actual != expected)
        fail(text, "code", expected, actual);
    if (ok) {
        int again = kUntouched;
        if (!MainWindow::mw_parseCode(QString::number(actual), &again) || again != actual)
            fail(text, "plain form of the code", actual, again);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest becomes text: UTF-8 as typed, or raw UTF-16 units so
    // that any character, lone surrogates included, can turn up.
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const int n = int(size - 1);
    if (data[0] & 1u) {
        std::u16string units(std::size_t(n / 2), u'\0');
        std::memcpy(&units[0], rest, units.size() * sizeof(char16_t));
        checkText(QString::fromUtf16(units.data(), int(units.size())));
    } else {
        checkText(QString::fromUtf8(rest, n));
    }
    return 0;
}
