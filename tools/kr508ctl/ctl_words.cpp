/*
 * Turns words typed by the user into list positions, numbers and switches. The list parsers try
 * the window's item text first, then a fixed English word in any case, then a number, and the
 * first match wins. parseNumber is the base for the numeric forms, with parseInRange adding limits
 * and a reason. On failure the output value is left untouched, so a caller's default survives. The
 * parsers keep no state between calls beyond constant word lists.
 */
#include "ctl_words.h"

#include "icd_codec.h"

#include <QStringList>

namespace ctl {

namespace {

// position in list of text, -1 when absent.
int positionOf(const QStringList &list, const QString &text)
{
    // The match is exact, case included, so callers with English words lower the text first.
    return list.indexOf(text);
}

} // namespace

// The base is always stated, so "010" is ten and not octal, while "0xAA" loses its prefix and is
// read as 170. Empty text, trailing letters and values too large for long long all fail.
bool parseNumber(const QString &text, long long *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    const long long v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? t.mid(2).toLongLong(&ok, 16)
        : t.toLongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

bool parseInRange(const QString &option, const QString &text, long long min, long long max,
    long long *value, QString *reason)
{
    // Options are named with their dashes, the words of a script line (ROW, COL) as they are.
    const QString name = option.isUpper() ? option : QStringLiteral("--") + option;
    long long v = 0;
    if (!parseNumber(text, &v)) {
        *reason = QStringLiteral("%1: '%2' is not a number").arg(name, text);
        return false;
    }
    // Both limits are allowed: for bridge with 0 to 15, 15 passes and 16 gives "--bridge: 16 is
    // outside 0-15".
    if (v < min || v > max) {
        *reason = QStringLiteral("%1: %2 is outside %3-%4").arg(name).arg(v).arg(min).arg(max);
        return false;
    }
    *value = v;
    return true;
}

bool parseCommand(const QString &text, int *index, QString *reason)
{
    // The order carries the meaning: a word's place here is the list position handed back.
    static const QStringList words { QStringLiteral("zero"), QStringLiteral("same"),
        QStringLiteral("different") };
    int position = positionOf(icd::commandItemTexts(), text);
    if (position < 0)
        position = positionOf(words, text.toLower());
    long long number = 0;
    // Numbers count from 1 and positions from 0, so "2" gives position 1, the same as the word
    // "same".
    if (position < 0 && parseNumber(text, &number) && number >= 1 && number <= icd::kMaxCommand)
        position = int(number) - 1;
    if (position < 0) {
        *reason = QStringLiteral(
            "--command: '%1' is none of 1-3, zero, same, different or the window's item texts")
                      .arg(text);
        return false;
    }
    *index = position;
    return true;
}

bool parseGroup(const QString &text, int *index, QString *reason)
{
    static const QStringList words { QStringLiteral("all"), QStringLiteral("ab"),
        QStringLiteral("opa"), QStringLiteral("single") };
    int position = positionOf(icd::groupItemTexts(), text);
    if (position < 0)
        position = positionOf(words, text.toLower());
    long long number = 0;
    // A number here is the group's selector, not its place in the list. The range is checked
    // before the cast, as 257 would otherwise wrap to 1 and pass for another group. A negative
    // answer from groupIndexOf falls into the refusal below.
    if (position < 0 && parseNumber(text, &number) && number >= 0 && number <= 0xFF)
        position = icd::groupIndexOf(uint8_t(number));
    if (position < 0) {
        *reason = QStringLiteral("--group: '%1' is none of 0xAA, 1, 2, 3, all, ab, opa, single or "
                                 "the window's item texts")
                      .arg(text);
        return false;
    }
    *index = position;
    return true;
}

bool parseSubGroup(int groupIndex, const QString &text, int *index, QString *reason)
{
    // An unknown group index yields an empty list, so no item text or number can match.
    const QStringList names = icd::groupMap().value(groupIndex);
    int position = positionOf(names, text);
    long long number = 0;
    if (position < 0 && parseNumber(text, &number)) {
        // The first group takes only the select-all value. In the others the number is 1-based and
        // limited by that group's own list, so "3" gives position 2.
        if (groupIndex == 0)
            position = number == icd::kSelectAll ? 0 : -1;
        else if (number >= 1 && number <= names.size())
            position = int(number) - 1;
    }
    if (position < 0) {
        // In the panel's order, as groupEnglishName names them.
        static const char *const groups[]
            = { "all DACs", "A/B groups", "OPA groups", "single DAC" };
        // The index is clamped because this path also runs for a group index outside 0 to 3, which
        // would read past the table.
        const QString group = QString::fromLatin1(groups[qBound(0, groupIndex, 3)]);
        *reason = groupIndex == 0
            ? QStringLiteral("--subgroup: '%1' is not a subgroup of %2 (0xAA or the window's "
                             "item text)")
                  .arg(text, group)
            : QStringLiteral("--subgroup: '%1' is not a subgroup of %2 (1-%3 or the window's "
                             "item texts)")
                  .arg(text, group)
                  .arg(names.size());
        return false;
    }
    *index = position;
    return true;
}

bool parseParity(const QString &text, unsigned char *parity, QString *reason)
{
    static const QStringList words { QStringLiteral("none"), QStringLiteral("odd"),
        QStringLiteral("even"), QStringLiteral("mark"), QStringLiteral("space") };
    int position = positionOf(words, text.toLower());
    long long number = 0;
    // Numbers are the positions themselves, without a shift: "2" and "even" both give 2.
    if (position < 0 && parseNumber(text, &number) && number >= 0 && number < words.size())
        position = int(number);
    if (position < 0) {
        *reason = QStringLiteral("--parity: '%1' is none of none, odd, even, mark, space, 0-4")
                      .arg(text);
        return false;
    }
    *parity = static_cast<unsigned char>(position);
    return true;
}

bool parseStopBits(const QString &text, unsigned char *stopBits, QString *reason)
{
    // The value handed back is the place in this list, not the count of stop bits: "1" gives 0,
    // "1.5" gives 1 and "2" gives 2.
    static const QStringList words { QStringLiteral("1"), QStringLiteral("1.5"),
        QStringLiteral("2") };
    const int position = positionOf(words, text.trimmed());
    if (position < 0) {
        *reason = QStringLiteral("--stop-bits: '%1' is none of 1, 1.5, 2").arg(text);
        return false;
    }
    *stopBits = static_cast<unsigned char>(position);
    return true;
}

bool parseBinaryCode(
    const QString &option, const QString &text, int digits, int *value, QString *reason)
{
    // Leading zeros are required: with three digits "011" gives 3 and "11" is refused. Each
    // character is checked because toInt alone would also take a sign. digits must stay small
    // enough for the result to fit an int.
    bool ok = text.size() == digits;
    for (const QChar c : text)
        ok = ok && (c == QLatin1Char('0') || c == QLatin1Char('1'));
    if (!ok) {
        *reason = QStringLiteral("--%1: '%2' is not %3 binary digits (e.g. %4)")
                      .arg(option, text)
                      .arg(digits)
                      .arg(QString(digits, QLatin1Char('0')));
        return false;
    }
    *value = text.toInt(nullptr, 2);
    return true;
}

bool parseSwitch(const QString &option, const QString &text, bool *value, QString *reason)
{
    // Case is ignored but spaces are not trimmed, so " on" is refused.
    const QString t = text.toLower();
    if (t == QLatin1String("1") || t == QLatin1String("on") || t == QLatin1String("yes")) {
        *value = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("off") || t == QLatin1String("no")) {
        *value = false;
        return true;
    }
    *reason = QStringLiteral("--%1: '%2' is none of 0, 1, off, on").arg(option, text);
    return false;
}

bool parseDacNumber(const QString &option, const QString &text, int *value, QString *reason)
{
    // Item texts are listed from DAC 1 upward, hence position plus one. Other text must be a
    // number, and parseInRange then writes the reason.
    const int position = positionOf(icd::groupMap().value(icd::kGroupSingle), text);
    if (position >= 0) {
        *value = position + 1;
        return true;
    }
    long long number = 0;
    if (!parseInRange(option, text, 1, icd::kMaxDacNumber, &number, reason))
        return false;
    *value = int(number);
    return true;
}

bool parseDuration(const QString &text, unsigned *ms, QString *reason)
{
    QString t = text.trimmed().toLower();
    long long scale = 1;
    // "ms" has to be tested before "s", since "100ms" ends in both; the other way round would
    // leave "100m", which is no number.
    if (t.endsWith(QLatin1String("ms"))) {
        t.chop(2);
    } else if (t.endsWith(QLatin1Char('s'))) {
        t.chop(1);
        scale = 1000;
    }
    bool ok = false;
    const long long v = t.toLongLong(&ok, 10);
    if (!ok || v < 0) {
        *reason = QStringLiteral("'%1' is not a duration (e.g. 100ms, 2s)").arg(text);
        return false;
    }
    // A day is more than any step of a lab script needs; beyond it is a typing error. Compared
    // in the unit given: in milliseconds a count of seconds could overflow.
    constexpr long long kDayMs = 86400000LL;
    // For seconds the limit is 86400, so "86400s" passes and "86401s" does not. The product is
    // then at most 86400000, which fits the unsigned result.
    if (v > kDayMs / scale) {
        *reason = QStringLiteral("'%1' is longer than a day").arg(text);
        return false;
    }
    *ms = unsigned(v * scale);
    return true;
}

} // namespace ctl
