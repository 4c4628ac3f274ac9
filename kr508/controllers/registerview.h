#ifndef KR508_CONTROLLERS_REGISTERVIEW_H
#define KR508_CONTROLLERS_REGISTERVIEW_H

#include "icd_codec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class QDebug;
class QLabel;

// The register reply's twelve fields as the register area logs and shows them, both from the
// codec's one list of fields.
namespace RegisterView {

// The readback log message: "CH_TEST:" 5 ",EN_TADC:" 0 ... each label unquoted, the three code
// fields as quoted binary digits, the others in decimal, joined as the debug stream joins them.
void logFields(QDebug debug, const ParsedData &fields);
// The fields beside the bytes: the label's tooltip, a table of name and value; a reply too
// short to decode says so first. The label's text stays the bytes.
void showFields(QLabel *label, const QByteArray &reply, const ParsedData &fields);
// A field's value as the log and the tooltip write it.
QString valueText(const icd::RegisterField &field);

} // namespace RegisterView

#endif
