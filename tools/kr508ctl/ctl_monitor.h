// kr508ctl monitor and characterize: the on-chip ADC read back over time, and a converter's
// transfer measured code by code.
#ifndef CTL_MONITOR_H
#define CTL_MONITOR_H

#include "ctl.h"

namespace ctl {

int cmdMonitor(const QStringList &args, Console &c);
int cmdCharacterize(const QStringList &args, Console &c);

} // namespace ctl

#endif
