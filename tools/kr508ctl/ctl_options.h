// The option sets of kr508ctl's subcommands, shared by the subcommands and the script lines of
// `run`, so a word means the same everywhere.
#ifndef CTL_OPTIONS_H
#define CTL_OPTIONS_H

#include "channelmap.h"
#include "ctl_session.h"
#include "icd_codec.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <QVector>

namespace ctl {

struct VoltageArgs
{
    int commandIndex = 0; // the command list position, as the window's default
    int groupIndex = 0;
    int subIndex = 0;
    bool haveCodes = false;
    QVector<int> codes; // 256 when haveCodes
};

struct RegsArgs
{
    bool configure = true;
    icd::RegConfig config; // the register panel's defaults after takeRegs
    int readDac = 0; // 1..20 with --read, else 0
};

// An option of the subcommand's own, declared in one line: with a value when valueName is
// given, its default when value is.
void addOption(QCommandLineParser &parser, const char *name, const QString &description,
    const char *valueName = "", const char *value = "");
// The option's value within min..max (parseInRange, the reason naming the option).
bool takeInRange(const QCommandLineParser &parser, const char *name, long long min, long long max,
    long long *value, QString *reason);

// --from A --to B --step S: a run of codes, as sweep and characterize take it.
struct CodeRange
{
    long long from = 0, to = 0, step = 1;
    // From A to B by S, B itself last whatever the step; A above B runs down.
    QVector<int> codes() const;
};
void addCodeRangeOptions(QCommandLineParser &parser);
bool takeCodeRange(const QCommandLineParser &parser, CodeRange *range, QString *reason);

// False, with the reason, when an option that takes one value was given it more than once
// (`--value 1 --value 2`): the last would silently win. Only `serve --allow` takes several.
bool eachValueOnce(const QCommandLineParser &parser, QString *reason);

void addUartOptions(QCommandLineParser &parser);
bool takeUartOptions(const QCommandLineParser &parser, UartOptions *options, QString *reason);

// --value V | --codes FILE ("-": in) | --volts V | --volts-file FILE; the volts are turned into
// codes through map (refused, naming the channel, when it has no volts for a channel or the code
// falls outside its limits).
void addCodesOptions(QCommandLineParser &parser);
bool takeCodes(const QCommandLineParser &parser, QTextStream *in, VoltageArgs *args,
    QString *reason, const kr508::ChannelMap &map = kr508::ChannelMap());
// Codes given without --command would go out as the list's first command, 参数归零: refused.
bool commandGivenWithCodes(const QCommandLineParser &parser, QString *reason);
// --command, --group, --subgroup.
void addSelectorOptions(QCommandLineParser &parser);
bool takeSelectors(
    const QCommandLineParser &parser, int defaultCommandIndex, VoltageArgs *args, QString *reason);

// The register panel's fields, and --read DAC.
void addRegsOptions(QCommandLineParser &parser);
bool takeRegs(const QCommandLineParser &parser, RegsArgs *args, QString *reason);

} // namespace ctl

#endif
