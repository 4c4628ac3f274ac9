// Lists the CH347 bridges and sends the first one a table of 256 DAC codes (a ramp over the
// 10-bit range), as a client of the spibridge library.
#include <cstdio>
#include <spibridge/spiapi.h>

int main()
{
    SpiApi api;
    const std::vector<DevSimple> bridges = api.initUsbDevice();
    std::printf("%zu bridge(s)\n", bridges.size());
    for (const DevSimple &bridge : bridges)
        std::printf("%d# %s (%s, %s)\n", bridge.index, bridge.product, bridge.manufacturer,
            bridge.deviceId);
    if (bridges.empty())
        return 1;

    SetVotegeArg table;
    for (int channel = 0; channel < 256; ++channel)
        table.values.push_back(static_cast<std::uint16_t>(channel * 4));
    // Command 2 to all DACs.
    const SetCommandArg command { 2, 0xAA, 0xAA };
    if (!api.applyArg(bridges.front(), command, table)) {
        std::printf("table not sent: %s\n", api.getLastError().c_str());
        return 1;
    }
    std::printf("table sent to bridge %d\n", bridges.front().index);
    return 0;
}
