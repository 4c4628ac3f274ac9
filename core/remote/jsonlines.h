// The JSON-lines framing over the same command table: one object a line,
//   {"id": 7, "command": "SOURce:CODE:ALL", "params": [512]}
// answered {"id": 7, "result": [...]} (empty for a command that is no query) or
// {"id": 7, "error": {"code": -222, "message": "..."}}. A line that is not such an object is
// answered with an error whose id is null.
#ifndef KR508_REMOTE_JSONLINES_H
#define KR508_REMOTE_JSONLINES_H

#include "commandtable.h"

#include <QByteArray>

namespace kr508::remote {

// One request line (without its '\n') in, one reply line (compact, without '\n') out.
QByteArray jsonLine(const QByteArray &line, CommandTable &table, ClientState &client);
// The line's command as it arrives (CommandTable::commandArrived); nothing for a malformed one.
void jsonLineArrived(const QByteArray &line, CommandTable &table);

} // namespace kr508::remote

#endif
