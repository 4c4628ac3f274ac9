// Before any control call, the process sees the default world: one bridge at index 0.
#include "sim_fixture.h"

#include <cstring>

namespace {

TEST(Loaded, DefaultWorldIsInForceBeforeAnyControlCall)
{
    _DEV_INFOR info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_NE(CH347Uart_GetDeviceInfor(0, &info), 0);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.chipMode, 1);
    EXPECT_EQ(fieldText(info.interfaceDescription), "Simulated UART/SPI bridge");
    EXPECT_EQ(ch347sim_code(0, 1), 0);
    EXPECT_EQ(ch347sim_frames(0, 1), 0);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0);

    for (uint32_t i = 1; i < CH347_MAX_DEVICES; ++i)
        EXPECT_EQ(CH347OpenDevice(i), CH347_INVALID_HANDLE) << "index " << i;
}

} // namespace
