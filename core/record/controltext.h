// Text from a file or a command line shown to a person: control characters in it would act on
// the terminal (ESC sequences set its title or erase lines above) or cut a message box short
// (NUL), so they are shown as \xHH instead.
#ifndef CONTROLTEXT_H
#define CONTROLTEXT_H

#include <QString>

// text with every C0 control (U+0000 to U+001F), DEL and C1 control (U+0080 to U+009F) written
// as a backslash, 'x' and two lowercase hexadecimal digits: ESC becomes "\x1b"; a byte of a
// file name that was not text, kept as U+DC80 to U+DCFF (platform::nameFromSystem), likewise:
// "\xff". Everything else, a backslash too, stays as it is, so a text without controls comes
// back unchanged.
QString withControlsEscaped(const QString &text);

#endif
