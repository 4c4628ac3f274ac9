// The library as built for Windows, run on the stand-in under wine: listing, the worked packets
// byte for byte and the failure texts. A plain program (no test framework is built for mingw):
// prints each failed check and exits 1 when there was one.
#include "standin.h"
#include "workedframes.h"

#include <ch347sim.h>
#include <cstdio>
#include <cstring>
#include <spibridge/spiapi.h>
#include <string>
#include <vector>

namespace {

// The checks below print and count instead of stopping, so one run reports several mismatches;
// main() turns the count into the exit status.
int failures = 0;

void check(bool ok, const char *what, int line)
{
    if (!ok) {
        std::printf("FAIL line %d: %s\n", line, what);
        ++failures;
    }
}
// A macro, so that __LINE__ is the line of the check itself and #expr its source text; inside
// check() both would be the same for each call.
#define CHECK(expr) check((expr), #expr, __LINE__)

SetVotegeArg codes(std::size_t n, std::uint16_t value)
{
    return SetVotegeArg { std::vector<std::uint16_t>(n, value) };
}

void listing()
{
    ch347sim_reset();
    CHECK(SpiApi().initUsbDevice().empty());

    ch347sim_attach(3, 1, nullptr);
    ch347sim_attach(9, 1, nullptr);
    SpiApi api;
    const std::vector<DevSimple> list = api.initUsbDevice();
    CHECK(list.size() == 2);
    // CHECK does not leave the function, so the size is tested again before indexing.
    if (list.size() == 2) {
        CHECK(list[0].index == 3 && list[1].index == 9);
        CHECK(std::strcmp(list[1].product, "KR508 USB bridge (simulated)") == 0);
        CHECK(std::strcmp(list[1].deviceId, "SIM-9") == 0);
    }
    CHECK(api.getLastError().empty());
}

void workedPackets()
{
    ch347sim_reset();
    ch347sim_attach(0, 1, nullptr);
    SpiApi api;
    const std::vector<DevSimple> list = api.initUsbDevice();
    CHECK(list.size() == 1);
    if (list.empty())
        return;
    CHECK(api.applyArg(list[0], { 2, 0xAA, 0xAA }, codes(1, 512)));
    CHECK(api.applyArg(list[0], { 3, 1, 5 }, codes(256, 1023)));

    std::vector<std::uint8_t> expected = worked::spiPacketOneCode();
    const std::vector<std::uint8_t> second = worked::spiPacketAllCodes();
    expected.insert(expected.end(), second.begin(), second.end());
    CHECK(standin::written(standin::Side::Spi, 0) == expected);
    CHECK(ch347sim_packets(0, 1) == 2 && ch347sim_packets(0, 0) == 0);
}

struct FailureCase
{
    const char *name;
    const char *failedCall; // nullptr: none
    // True arms the failure before initUsbDevice(), false only after it, just before applyArg().
    bool failAtListing;
    std::size_t codeCount;
    bool sent;
    // What getLastError() gives after applyArg(); a failed transfer returns false and leaves it
    // empty.
    const char *error;
};

void failureTexts()
{
    const FailureCase cases[] = {
        { "two codes", nullptr, false, 2, false, "param is unavailable" },
        { "chip select fails", "CH347SPI_SetChipSelect", false, 1, false, "Chip select error" },
        // Listed all the same; the bridge without SPI set up then refuses the chip select.
        { "set-up fails while listing", "CH347SPI_Init", true, 1, false, "Chip select error" },
        { "transfer fails", "CH347SPI_WriteRead", false, 1, false, "" },
    };
    for (const FailureCase &c : cases) {
        ch347sim_reset();
        ch347sim_attach(0, 1, nullptr);
        if (c.failAtListing)
            ch347sim_fail(c.failedCall, 1);
        SpiApi api;
        const std::vector<DevSimple> list = api.initUsbDevice();
        if (list.size() != 1) {
            std::printf("FAIL %s: %zu bridges listed\n", c.name, list.size());
            ++failures;
            continue;
        }
        if (c.failAtListing && api.getLastError() != "init SPI error") {
            std::printf(
                "FAIL %s: error \"%s\" after listing\n", c.name, api.getLastError().c_str());
            ++failures;
        }
        // Armed this late, the failure cannot touch the listing, which has to find its one bridge
        // first.
        if (c.failedCall && !c.failAtListing)
            ch347sim_fail(c.failedCall, 1);
        const bool sent = api.applyArg(list[0], { 2, 0xAA, 0xAA }, codes(c.codeCount, 7));
        if (sent != c.sent || api.getLastError() != c.error) {
            std::printf("FAIL %s: sent %d, error \"%s\"\n", c.name, sent ? 1 : 0,
                api.getLastError().c_str());
            ++failures;
        }
    }
}

} // namespace

int main()
{
    listing();
    workedPackets();
    failureTexts();
    ch347sim_default();
    std::printf("%s: %d failed check(s)\n", failures ? "FAILED" : "passed", failures);
    // The count is not used as the status: where only eight bits of it are kept, 256 failures
    // would read as 0.
    return failures ? 1 : 0;
}
