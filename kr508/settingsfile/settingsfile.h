#ifndef KR508_SETTINGSFILE_H
#define KR508_SETTINGSFILE_H

#include <QString>

class QSettings;

// True when every value in settings can be read. QSettings decodes a stored "@Variant(…)" when
// its section is first read, and throws when the value claims more than memory holds (a dozen
// bytes can claim a list of 2^31 - 1 strings); every later read of that section throws again,
// and so does writing the file back, which reads it first. Reading each key once here is what
// keeps those reads from happening elsewhere: after false, read and write nothing through
// settings. Call it first, before any group is begun.
bool settingsDecodable(QSettings &settings);

// A stored value as a warning quotes it, in double quotes: whole up to maxChars characters,
// longer ones as their first maxChars, "…" and the whole length, so a value of megabytes costs
// one short line.
QString settingsQuoted(const QString &value, int maxChars = 64);

#endif
