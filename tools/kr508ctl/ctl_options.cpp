/*
 * Declares kr508ctl's command-line options and turns the parsed text into checked argument
 * structs. Each option set pairs an add function, run before the parser parses, with a take
 * function that reads the values afterwards. The take functions return false at the first bad
 * value with the reason filled in, so a struct may then be partly written and must not be used.
 * Defaults live in the parser as text and go through the same parsing as typed values, while isSet
 * stays false for them; several checks here depend on that difference.
 */
#include "ctl_options.h"

#include "codesfile.h"
#include "ctl_words.h"
#include "voltsfile.h"

namespace ctl {

// optionNames lists an option once for each time it was found, so names already handled are
// skipped. The count comes from values(), which is empty for an option that takes no value;
// repeating such a switch therefore passes.
bool eachValueOnce(const QCommandLineParser &parser, QString *reason)
{
    static const QStringList kRepeatable { QStringLiteral("allow") };
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        if (seen.contains(name) || kRepeatable.contains(name))
            continue;
        seen << name;
        const int given = parser.values(name).size();
        if (given > 1) {
            *reason
                = QStringLiteral("--%1 is given %2 times; it takes one value").arg(name).arg(given);
            return false;
        }
    }
    return true;
}

namespace {

// Drives the declaration, help text and parsing of these switches alike. The row order must match
// the flags array in takeRegs, which pairs the two by index; a row moved here alone would store
// its value in another field.
const char *const kSwitches[][3] = {
    // option, field name, default
    { "en-tadc", "EN_TADC", "1" },
    { "fbk-en", "FBK_EN", "0" },
    { "temptest-en", "TEMPTEST_EN", "0" },
    { "test-tadc", "TEST_TADC", "1" },
    { "trig-tadc", "TRIG_TADC", "0" },
};

// Builds an option that takes a value. An omitted option without a default reads back as an empty
// string, so callers that must tell "not given" from "given empty" have to ask isSet.
QCommandLineOption valueOption(
    const char *name, const QString &description, const char *valueName, const char *value = "")
{
    QCommandLineOption option(
        QString::fromLatin1(name), description, QString::fromLatin1(valueName));
    // An empty default means none: the option is left without one rather than given a default of
    // "".
    if (*value)
        option.setDefaultValue(QString::fromUtf8(value));
    return option;
}

} // namespace

void addOption(QCommandLineParser &p, const char *name, const QString &description,
    const char *valueName, const char *value)
{
    p.addOption(valueOption(name, description, valueName, value));
}

bool takeInRange(const QCommandLineParser &p, const char *name, long long min, long long max,
    long long *value, QString *reason)
{
    const QString option = QString::fromLatin1(name);
    return parseInRange(option, p.value(option), min, max, value, reason);
}

// Needs a step of at least 1, which takeCodeRange ensures: with 0 the loop would never advance.
// From 0 to 10 by 4 gives 0, 4, 8 and then 10; from 10 to 0 by 4 gives 10, 6, 2 and then 0.
QVector<int> CodeRange::codes() const
{
    QVector<int> values;
    // Equal ends count as upward and give a single code.
    const int direction = to >= from ? 1 : -1;
    for (long long x = from; direction > 0 ? x <= to : x >= to; x += direction * step)
        values << int(x);
    // The loop accepts its starting value in either direction, so the list has at least one entry
    // and last() is valid. The comparison keeps B from appearing twice when the step lands on it
    // exactly.
    if (values.last() != int(to))
        values << int(to);
    return values;
}

void addCodeRangeOptions(QCommandLineParser &p)
{
    addOption(p, "from", QStringLiteral("first code, 0-1023"), "A");
    addOption(p, "to", QStringLiteral("last code, 0-1023"), "B");
    addOption(p, "step", QStringLiteral("code step, 1-1023 (default 1)"), "S", "1");
}

// --from and --to have no default, so an omitted one reaches the range check as an empty string.
// The chain stops at the first failure, leaving the reason that belongs to it.
bool takeCodeRange(const QCommandLineParser &p, CodeRange *r, QString *reason)
{
    return takeInRange(p, "from", 0, icd::kMaxCode, &r->from, reason)
        && takeInRange(p, "to", 0, icd::kMaxCode, &r->to, reason)
        && takeInRange(p, "step", 1, icd::kMaxCode, &r->step, reason);
}

void addUartOptions(QCommandLineParser &p)
{
    p.addOption(valueOption(
        "bridge", QStringLiteral("UART bridge: position in `list` (default 0)"), "POS", "0"));
    p.addOption(valueOption("port",
        QStringLiteral("a serial port of the system instead of a bridge: /dev/ttyUSB0, COM3"),
        "PATH"));
    p.addOption(
        valueOption("baud", QStringLiteral("baud rate (default 115200)"), "RATE", "115200"));
    p.addOption(valueOption("parity",
        QStringLiteral("none, odd, even, mark, space or 0-4 (default none)"), "P", "none"));
    p.addOption(valueOption("stop-bits", QStringLiteral("1, 1.5 or 2 (default 1)"), "N", "1"));
    p.addOption(valueOption("data-bits", QStringLiteral("5-8 (default 8)"), "N", "8"));
    p.addOption(valueOption(
        "byte-timeout", QStringLiteral("byte time-out, ms, 0-255 (default 0)"), "MS", "0"));
}

// v is scratch space shared by the numeric options; each range check comes before the narrowing
// cast, so the stored number is the one that was typed.
bool takeUartOptions(const QCommandLineParser &p, UartOptions *o, QString *reason)
{
    long long v = 0;
    if (!parseInRange(
            QStringLiteral("bridge"), p.value(QStringLiteral("bridge")), 0, 15, &v, reason))
        return false;
    o->bridge = int(v);
    if (p.isSet(QStringLiteral("port"))) {
        // --bridge has a default of 0, so its value alone can't show a conflict. isSet is true
        // only when the user typed it, which lets --port be used by itself.
        if (p.isSet(QStringLiteral("bridge"))) {
            *reason = QStringLiteral("--port and --bridge: give one of them");
            return false;
        }
        o->port = p.value(QStringLiteral("port"));
        if (o->port.isEmpty()) {
            *reason = QStringLiteral("--port: empty path");
            return false;
        }
    }
    // The upper bound is the largest 32-bit value, which unsigned long holds even on platforms
    // where it is 32 bits wide.
    if (!parseInRange(
            QStringLiteral("baud"), p.value(QStringLiteral("baud")), 1, 0xFFFFFFFFLL, &v, reason))
        return false;
    o->baudRate = static_cast<unsigned long>(v);
    if (!parseParity(p.value(QStringLiteral("parity")), &o->parity, reason)
        || !parseStopBits(p.value(QStringLiteral("stop-bits")), &o->stopBits, reason))
        return false;
    if (!parseInRange(
            QStringLiteral("data-bits"), p.value(QStringLiteral("data-bits")), 5, 8, &v, reason))
        return false;
    o->dataBits = static_cast<unsigned char>(v);
    if (!parseInRange(QStringLiteral("byte-timeout"), p.value(QStringLiteral("byte-timeout")), 0,
            255, &v, reason))
        return false;
    o->byteTimeout = static_cast<unsigned char>(v);
    return true;
}

void addCodesOptions(QCommandLineParser &p)
{
    p.addOption(valueOption("value", QStringLiteral("the same code 0-1023 in all 256 cells"), "V"));
    p.addOption(valueOption("codes",
        QStringLiteral("the 256 codes from a file: a 16 x 16 grid or one a line (- for stdin)"),
        "FILE"));
    p.addOption(valueOption("volts",
        QStringLiteral("the same voltage in all 256 cells, each channel's nearest code through "
                       "the channel map"),
        "V"));
    p.addOption(valueOption("volts-file",
        QStringLiteral("the 256 voltages from a file laid out as a codes file (- for stdin)"),
        "FILE"));
}

// Looks only at whether --command is present; its text is checked later by takeSelectors.
bool commandGivenWithCodes(const QCommandLineParser &p, QString *reason)
{
    if (p.isSet(QStringLiteral("command")))
        return true;
    for (const char *name : { "value", "codes", "volts", "volts-file" }) {
        if (p.isSet(QString::fromLatin1(name))) {
            *reason = QStringLiteral("--%1 needs --command (zero, same or different)")
                          .arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

void addSelectorOptions(QCommandLineParser &p)
{
    p.addOption(valueOption(
        "command", QStringLiteral("1-3, zero, same, different, or the window's item text"), "CMD"));
    p.addOption(valueOption("group",
        QStringLiteral("0xAA, 1, 2, 3, all, ab, opa, single, or the item text (default all)"),
        "G"));
    p.addOption(valueOption("subgroup",
        QStringLiteral("selector (1-based position; 0xAA in group all) or item text (default: "
                       "the group's first)"),
        "S"));
}

// With none of the four sources given this succeeds and leaves args as it was, so haveCodes tells
// the caller whether codes were supplied. A null in is accepted and read as empty input.
bool takeCodes(const QCommandLineParser &p, QTextStream *in, VoltageArgs *a, QString *reason,
    const kr508::ChannelMap &map)
{
    const bool value = p.isSet(QStringLiteral("value"));
    const bool file = p.isSet(QStringLiteral("codes"));
    const bool volts = p.isSet(QStringLiteral("volts"));
    const bool voltsFile = p.isSet(QStringLiteral("volts-file"));
    // Each bool counts as 0 or 1, so a sum above 1 means at least two sources were given.
    if (int(value) + int(file) + int(volts) + int(voltsFile) > 1) {
        *reason = QStringLiteral("--value, --codes, --volts and --volts-file exclude each other");
        return false;
    }
    if (volts || voltsFile) {
        kr508::VoltsResult r;
        if (volts) {
            double v = 0;
            if (!kr508::parseVoltsText(p.value(QStringLiteral("volts")), &v)) {
                *reason = QStringLiteral("--volts: '%1' is not a voltage")
                              .arg(p.value(QStringLiteral("volts")));
                return false;
            }
            r = kr508::codesForVolts(v, map);
            // codesForVolts receives just the number and the map, so the option's name is put in
            // front of its error here. Errors from the file readers are passed on unchanged.
            if (!r.ok)
                r.error = QStringLiteral("--volts: ") + r.error;
        } else {
            const QString name = p.value(QStringLiteral("volts-file"));
            r = name == QLatin1String("-")
                ? kr508::parseVoltsFile(in ? in->readAll().toUtf8() : QByteArray(), name, map)
                : kr508::readVoltsFile(name, map);
        }
        if (!r.ok) {
            *reason = r.error;
            return false;
        }
        a->haveCodes = true;
        a->codes = QVector<int>(r.codes.begin(), r.codes.end());
        return true;
    }
    if (value) {
        long long v = 0;
        if (!parseInRange(QStringLiteral("value"), p.value(QStringLiteral("value")), 0,
                icd::kMaxCode, &v, reason))
            return false;
        a->haveCodes = true;
        a->codes = QVector<int>(icd::kChannels, int(v));
    } else if (file) {
        const QString name = p.value(QStringLiteral("codes"));
        CodesFile::Result r;
        // Reading one character past the limit keeps an oversized input longer than kMaxBytes when
        // it reaches the parser, instead of cutting it to a size that looks acceptable.
        if (name == QLatin1String("-")) {
            // No more of standard input than the largest file taken (/dev/zero never ends).
            r = in ? CodesFile::parse(in->read(CodesFile::kMaxBytes + 1).toUtf8(), name)
                   : CodesFile::parse(QByteArray(), name);
        } else {
            r = CodesFile::read(name);
        }
        if (!r.ok) {
            *reason = r.error;
            return false;
        }
        a->haveCodes = true;
        a->codes = r.codes;
    }
    return true;
}

// The group has to be settled before the subgroup, whose text is looked up within that group.
// Without --group, a given --subgroup is looked up in the group at index 0.
bool takeSelectors(
    const QCommandLineParser &p, int defaultCommandIndex, VoltageArgs *a, QString *reason)
{
    a->commandIndex = defaultCommandIndex;
    if (p.isSet(QStringLiteral("command"))
        && !parseCommand(p.value(QStringLiteral("command")), &a->commandIndex, reason))
        return false;
    a->groupIndex = 0;
    if (p.isSet(QStringLiteral("group"))
        && !parseGroup(p.value(QStringLiteral("group")), &a->groupIndex, reason))
        return false;
    a->subIndex = 0;
    if (p.isSet(QStringLiteral("subgroup"))
        && !parseSubGroup(a->groupIndex, p.value(QStringLiteral("subgroup")), &a->subIndex, reason))
        return false;
    return true;
}

void addRegsOptions(QCommandLineParser &p)
{
    p.addOption(valueOption(
        "dac", QStringLiteral("DAC number 1-20 or the window's item text (default 1)"), "N", "1"));
    p.addOption(valueOption("channel", QStringLiteral("channel 1-256 (default 1)"), "CH", "1"));
    // The help text and the parser default come from the same table row, so they cannot disagree.
    for (const auto &s : kSwitches) {
        p.addOption(valueOption(s[0],
            QStringLiteral("%1: 0 or 1 (default %2)").arg(QLatin1String(s[1]), QLatin1String(s[2])),
            "0|1", s[2]));
    }
    p.addOption(valueOption(
        "icon18", QStringLiteral("reference current, 0000-1111 (default 1000)"), "BITS", "1000"));
    p.addOption(valueOption(
        "n-clkdiv18", QStringLiteral("ADC clock prescaler, 00-11 (default 00)"), "BITS", "00"));
    p.addOption(valueOption("read",
        QStringLiteral("read the registers of DAC N back and print the decoded fields"), "N"));
}

// Starts from a fresh RegConfig, then parses every field, typed or defaulted, so nothing from an
// earlier call survives.
bool takeRegs(const QCommandLineParser &p, RegsArgs *a, QString *reason)
{
    icd::RegConfig &c = a->config;
    c = icd::RegConfig();
    if (!parseDacNumber(
            QStringLiteral("dac"), p.value(QStringLiteral("dac")), &c.dacNumber, reason))
        return false;
    long long channel = 0;
    if (!parseInRange(QStringLiteral("channel"), p.value(QStringLiteral("channel")), 1,
            icd::reg::kMaxChannel, &channel, reason))
        return false;
    c.channel = int(channel);
    // Same order and length as kSwitches; a new switch needs a row there, a pointer here and a
    // higher loop bound.
    bool *flags[] = { &c.enTadc, &c.fbkEn, &c.tempTestEn, &c.testTadc, &c.trigTadc };
    for (int i = 0; i < 5; ++i) {
        const QString name = QString::fromLatin1(kSwitches[i][0]);
        if (!parseSwitch(name, p.value(name), flags[i], reason))
            return false;
    }
    // The last number is the width in binary digits: 4 for icon18, 2 for n-clkdiv18.
    if (!parseBinaryCode(
            QStringLiteral("icon18"), p.value(QStringLiteral("icon18")), 4, &c.icon18, reason)
        || !parseBinaryCode(QStringLiteral("n-clkdiv18"), p.value(QStringLiteral("n-clkdiv18")), 2,
            &c.nClkDiv18, reason))
        return false;

    // Zero stands for "no read", which works because DAC numbers start at 1.
    a->readDac = 0;
    if (p.isSet(QStringLiteral("read"))
        && !parseDacNumber(
            QStringLiteral("read"), p.value(QStringLiteral("read")), &a->readDac, reason))
        return false;
    // A read alone writes no configuration; any field given, or none and no read, does.
    bool anyField = p.isSet(QStringLiteral("dac")) || p.isSet(QStringLiteral("channel"))
        || p.isSet(QStringLiteral("icon18")) || p.isSet(QStringLiteral("n-clkdiv18"));
    for (const auto &s : kSwitches)
        anyField = anyField || p.isSet(QString::fromLatin1(s[0]));
    // `--read 3` alone gives configure false; `--read 3 --dac 1` gives true, although 1 is the
    // default, because typing a field is what counts. With no options readDac is 0, so the
    // defaults are written.
    a->configure = a->readDac == 0 || anyField;
    return true;
}

} // namespace ctl
