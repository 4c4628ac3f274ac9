// Every test starts from the default world and leaves it behind for the next.
#ifndef TESTS_CH347SIM_SIM_FIXTURE_H
#define TESTS_CH347SIM_SIM_FIXTURE_H

#include "ch347sim.h"
#include "standin.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A record's text: up to its first NUL, never past the end of its field.
template <std::size_t N> std::string fieldText(const uint8_t (&field)[N])
{
    return std::string(field, std::find(field, field + N, uint8_t { 0 }));
}

class SimTest : public ::testing::Test
{
protected:
    void SetUp() override { ch347sim_default(); }
    void TearDown() override { ch347sim_default(); }

    static void openUart(uint32_t index = 0)
    {
        ASSERT_NE(CH347Uart_Open(index), CH347_INVALID_HANDLE);
    }

    static void openSpi(uint32_t index = 0)
    {
        ASSERT_NE(CH347OpenDevice(index), CH347_INVALID_HANDLE);
        spiCon config {};
        ASSERT_NE(CH347SPI_Init(index, &config), 0);
    }

    static int write(const std::vector<uint8_t> &bytes, uint32_t index = 0)
    {
        std::vector<uint8_t> copy = bytes;
        uint32_t length = static_cast<uint32_t>(copy.size());
        return CH347Uart_Write(index, copy.data(), &length);
    }

    // Everything readable now, in one call with room for it.
    static std::vector<uint8_t> readAll(uint32_t index = 0)
    {
        std::vector<uint8_t> buffer(4096);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        EXPECT_NE(CH347Uart_Read(index, buffer.data(), &length), 0);
        buffer.resize(length);
        return buffer;
    }

    static std::vector<uint8_t> written(uint32_t index = 0)
    {
        return standin::written(standin::Side::Uart, static_cast<int>(index));
    }
};

#endif
