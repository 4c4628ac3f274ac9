// The hex of a record line, "XX XX ... XX", read into bytes: the form every line the service
// writes has. Apart from the decoder so that a test can hold its wide path to the plain one.
#ifndef RECORDHEX_H
#define RECORDHEX_H

#include <QByteArray>

namespace recordhex {

// [p, end) as "XX XX ... XX" into *bytes (resized); false at the first thing that differs, for
// the decoder's slow path to name (*bytes then holds anything). wide: sixteen bytes a step where
// the processor can (SSSE3), else a pair a step.
bool parseWellFormed(const char *p, const char *end, QByteArray *bytes, bool wide = true);
// Whether wide takes sixteen bytes a step on this processor.
bool wideAvailable();
// A hex digit's value, -1 for a character that is none.
int digit(char c);

} // namespace recordhex

#endif
