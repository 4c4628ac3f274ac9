// The words kr508ctl accepts for the window's lists and fields, turned into the values the
// window would pass. Each parser returns false with a reason for a word it does not take.
#ifndef CTL_WORDS_H
#define CTL_WORDS_H

#include <QString>
#include <cstdint>

namespace ctl {

// A whole number in decimal, or in hexadecimal after "0x".
bool parseNumber(const QString &text, long long *value);
// The same, within min..max; the reason names the option.
bool parseInRange(const QString &option, const QString &text, long long min, long long max,
    long long *value, QString *reason);

// The command list: item text, its number 1..3, or "zero", "same", "different". Gives the
// list position (0..2).
bool parseCommand(const QString &text, int *index, QString *reason);
// The group list: item text, its selector (0xAA or 170, 1, 2, 3), or "all", "ab", "opa",
// "single". Gives the list position (0..3).
bool parseGroup(const QString &text, int *index, QString *reason);
// A subgroup of that group: item text, or its selector (0xAA for the one of "all DACs", else
// its 1-based position). Gives the position in the group's list.
bool parseSubGroup(int groupIndex, const QString &text, int *index, QString *reason);

// Serial line words: "none", "odd", "even", "mark", "space" or 0..4; "1", "1.5", "2".
bool parseParity(const QString &text, unsigned char *parity, QString *reason);
bool parseStopBits(const QString &text, unsigned char *stopBits, QString *reason);

// Exactly `digits` binary digits, as the ICON18 and N_CLKDIV18 items are written.
bool parseBinaryCode(
    const QString &option, const QString &text, int digits, int *value, QString *reason);
// "0" or "1", "off" or "on", "no" or "yes".
bool parseSwitch(const QString &option, const QString &text, bool *value, QString *reason);
// A DAC number 1..20, or its item text "编号N".
bool parseDacNumber(const QString &option, const QString &text, int *value, QString *reason);
// "100ms", "2s", or a plain number of milliseconds.
bool parseDuration(const QString &text, unsigned *ms, QString *reason);

} // namespace ctl

#endif
