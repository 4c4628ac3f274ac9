// The object as a client allocates it: a client built against a header of the two members
// (the handler, then the last error text) must find nothing written past them, whatever it does
// with the object, and still read the latest failure.
#include "spibridge_test_support.h"

#include <memory>
#include <new>
#include <spibridge/spiapi.h>
#include <string>

using namespace spibridge_test;

namespace {

// The layout a client was built with.
struct ClientView
{
    std::shared_ptr<void> handler;
    std::string lastError;
};

constexpr std::size_t kCanaryBytes = 64;
constexpr unsigned char kCanary = 0xA5;

// An object's bytes as the client sizes them, with guard bytes right behind.
struct alignas(ClientView) Slot
{
    unsigned char object[sizeof(ClientView)];
    unsigned char canary[kCanaryBytes];

    Slot() { std::fill(std::begin(canary), std::end(canary), kCanary); }
    SpiApi &api() { return *std::launder(reinterpret_cast<SpiApi *>(object)); }
    bool intact() const
    {
        return std::all_of(
            std::begin(canary), std::end(canary), [](unsigned char c) { return c == kCanary; });
    }
};

const SetCommandArg kAll { 2, 0xAA, 0xAA };

using LayoutTest = SpiBridgeTest;

TEST_F(LayoutTest, ObjectIsTheTwoMembers)
{
    EXPECT_EQ(sizeof(SpiApi), sizeof(ClientView));
    EXPECT_EQ(alignof(SpiApi), alignof(ClientView));
}

TEST_F(LayoutTest, NothingWrittenPastTheObject)
{
    ch347sim_attach(0, 1, nullptr);
    Slot a;
    Slot b;
    Slot c;
    new (a.object) SpiApi();
    new (b.object) SpiApi(a.api());
    new (c.object) SpiApi();
    EXPECT_TRUE(a.intact() && b.intact() && c.intact()) << "construction";

    const auto list = a.api().initUsbDevice();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(a.api().applyArg(list[0], kAll, SetVotegeArg {}));
    EXPECT_TRUE(a.intact()) << "refused applyArg";

    c.api() = a.api();
    b.api() = c.api();
    EXPECT_TRUE(b.intact() && c.intact()) << "assignment";
    EXPECT_EQ(b.api().getLastError(), "param is unavailable");

    ch347sim_fail("CH347SPI_SetChipSelect", 1);
    EXPECT_FALSE(c.api().applyArg(list[0], kAll, SetVotegeArg { { 1 } }));
    EXPECT_EQ(a.api().getLastError(), "Chip select error") << "the handler's failure came later";

    c.api().~SpiApi();
    b.api().~SpiApi();
    a.api().~SpiApi();
    EXPECT_TRUE(a.intact() && b.intact() && c.intact()) << "destruction";
}

// Assignment brings the other object's view: its text, and which of its own refusal and its
// handler's failure came later.
TEST_F(LayoutTest, AssignmentTakesTheOtherObjectsLatestFailure)
{
    ch347sim_attach(0, 1, nullptr);
    SpiApi refusedFirst;
    const auto list = refusedFirst.initUsbDevice();
    EXPECT_FALSE(refusedFirst.applyArg(list[0], kAll, SetVotegeArg {}));
    ch347sim_fail("CH347SPI_SetChipSelect", 1);
    EXPECT_FALSE(refusedFirst.applyArg(list[0], kAll, SetVotegeArg { { 1 } }));

    SpiApi other;
    other.initUsbDevice();
    EXPECT_FALSE(other.applyArg(list[0], kAll, SetVotegeArg { std::vector<std::uint16_t>(3) }));

    SpiApi target;
    target = refusedFirst;
    EXPECT_EQ(target.getLastError(), "Chip select error");
    target = other;
    EXPECT_EQ(target.getLastError(), "param is unavailable");
    // A copy that refused nothing reads its handler's failure, also after the original went.
    {
        SpiApi gone(refusedFirst);
        target = gone;
    }
    EXPECT_EQ(target.getLastError(), "Chip select error");
}

} // namespace
