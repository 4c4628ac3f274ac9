// The emulated board's UART side: hunting and checking ICD frames, applying them, replying.
#include "board_frames.h"
#include "sim_fixture.h"
#include "workedframes.h"

#include <random>
#include <string>

namespace {

using frames::Bytes;

// Joins the parts in the order given, so that several frames, or noise and frames, can reach the
// board in one write.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Starts 5, 42, 79 and ends at (255 * 37 + 5) % 1024 = 224. As 37 is odd, the 256 codes all
// differ, and none of them is 0. A shifted channel or a table left at its zero start is therefore
// noticed.
frames::Codes rampCodes()
{
    frames::Codes c;
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint16_t>((i * 37 + 5) % 1024);
    return c;
}

// Opens the UART of bridge 0 before each test, because a closed UART refuses writes and the board
// would see nothing. A test that calls ch347sim_default() has to call openUart() again, and its
// counts then start from zero.
class UartBoard : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        openUart();
    }

    static int good() { return ch347sim_frames(0, 1); }
    static int bad() { return ch347sim_frames(0, 0); }
    // Channels count from 1 and the array from 0, so channel ch is compared with codes[ch - 1]. A
    // failed ASSERT leaves this helper at the first wrong channel, but the calling test goes on.
    static void expectCodes(const frames::Codes &codes)
    {
        for (int ch = 1; ch <= 256; ++ch)
            ASSERT_EQ(ch347sim_code(0, ch), codes[static_cast<std::size_t>(ch - 1)])
                << "channel " << ch;
    }
};

TEST_F(UartBoard, TestBuilderReproducesTheWorkedFrames)
{
    using frames::icdFrame;
    using frames::params;
    const Bytes f1 = icdFrame(1, params({ 0xAA, 0xAA }), 1);
    EXPECT_EQ(f1, worked::icdZeroParameters());

    EXPECT_EQ(icdFrame(4, params({ 0x01, 0x10, 0x03, 0x21 }), 2), worked::icdRegisterConfig());
    EXPECT_EQ(icdFrame(2, params({ 0x01, 0x02, 0x03, 0x21 }), 3, frames::allCodes(512)),
        worked::icdSameValueGroupB());
    EXPECT_EQ(icdFrame(5, params({ 0x03 }), 4, frames::allCodes(512)), worked::icdRegisterRead3());

    // The digits 1 to 9 are the customary check input for CRCs, so this tests the builder's
    // checksum apart from any frame.
    const Bytes digits = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ(frames::crcA(digits.data(), digits.size()), 0xBF05);
}

TEST_F(UartBoard, WorkedFrameCountsGoodAndIsKeptAsLastFrame)
{
    // Before the first good frame there is nothing to report and the result is 0. The out pointers
    // may be null, here and after a success.
    EXPECT_EQ(ch347sim_last_frame(0, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(write(worked::icdZeroParameters()), 0);
    EXPECT_EQ(good(), 1);
    EXPECT_EQ(bad(), 0);
    int type = -1, p0 = -1, p1 = -1, counter = -1;
    ASSERT_EQ(ch347sim_last_frame(0, &type, &p0, &p1, &counter), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(p0, 0xAA);
    EXPECT_EQ(p1, 0xAA);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(written(), worked::icdZeroParameters());
}

// The damaged frame and a good one arrive in a single write, so the board has to get back in step
// by itself. Breaking byte 0 or 1 removes the header, and the bytes are passed over without being
// counted; damage further on makes one bad frame.
TEST_F(UartBoard, AnySingleChangedByteMakesTheFrameBadAndTheNextGoodOneIsFound)
{
    const Bytes good1 = worked::icdZeroParameters();
    const Bytes next = frames::icdFrame(3, frames::params({ 3, 7 }), 2, rampCodes());
    for (uint8_t delta : { uint8_t { 0x01 }, uint8_t { 0x80 }, uint8_t { 0xFF } }) {
        for (std::size_t pos = 0; pos < good1.size(); ++pos) {
            SCOPED_TRACE("byte " + std::to_string(pos) + " xor " + std::to_string(delta));
            ch347sim_default();
            openUart();
            Bytes broken = good1;
            // XOR with a value other than 0 is sure to change the byte: 0x01 and 0x80 flip one
            // bit, 0xFF flips all eight.
            broken[pos] ^= delta;
            ASSERT_NE(write(concat({ broken, next })), 0);

            // A broken header is no frame at all; every other fault is caught by a check.
            EXPECT_EQ(bad(), pos < 2 ? 0 : 1);
            EXPECT_EQ(good(), 1);
            int type = 0;
            ASSERT_EQ(ch347sim_last_frame(0, &type, nullptr, nullptr, nullptr), 1);
            EXPECT_EQ(type, 3);
            // Channel 256 is the last code of the second frame, 224, so its table was read through
            // to the end.
            EXPECT_EQ(ch347sim_code(0, 256), rampCodes()[255]);
        }
    }
}

TEST_F(UartBoard, BadFrameChangesNothingOnTheBoard)
{
    // Two kinds of frame are damaged by a single bit: one that would set the codes, and a read
    // request that would queue a reply. Both count as bad, and neither is kept as the last frame.
    Bytes broken = frames::icdFrame(3, frames::params({ 3, 7 }), 9, rampCodes());
    broken[100] ^= 0x10;
    ASSERT_NE(write(broken), 0);
    Bytes request = frames::icdFrame(5, frames::params({ 1 }), 10);
    request[339] ^= 0x01;
    ASSERT_NE(write(request), 0);

    EXPECT_EQ(bad(), 2);
    EXPECT_EQ(ch347sim_code(0, 1), 0);
    EXPECT_EQ(ch347sim_last_frame(0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(readAll().empty()) << "no reply to a bad request";
}

TEST_F(UartBoard, FramesSplitAcrossWritesAreReassembled)
{
    // Two frames of 340 bytes, 680 in all. The second carries the ramp, so the codes checked at
    // the end prove that it was put together correctly as well.
    const Bytes two = concat({ worked::icdZeroParameters(),
        frames::icdFrame(3, frames::params({ 3, 1 }), 2, rampCodes()) });
    const struct
    {
        const char *name;
        // For example, 300 and 80 cut inside the first frame and again 40 bytes into the second.
        // With 339, the last write brings the final byte of the first frame together with the
        // whole second one. The pieces 1 and 1 separate the two header bytes.
        std::vector<std::size_t> pieces; // sizes; the rest goes in a last write
    } rows[] = {
        { "whole", {} },
        { "header alone", { 1, 1 } },
        { "one byte short", { 339 } },
        { "halves", { 170, 170, 170 } },
        { "across the boundary", { 300, 80 } },
        { "byte by byte", std::vector<std::size_t>(two.size() - 1, 1) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ch347sim_default();
        openUart();
        std::size_t at = 0;
        for (std::size_t n : row.pieces) {
            ASSERT_NE(write(Bytes(two.begin() + static_cast<long>(at),
                          two.begin() + static_cast<long>(at + n))),
                0);
            at += n;
        }
        // The pieces of each row add up to less than 680, so this last write has at least one byte
        // to send.
        ASSERT_NE(write(Bytes(two.begin() + static_cast<long>(at), two.end())), 0);
        EXPECT_EQ(good(), 2);
        EXPECT_EQ(bad(), 0);
        expectCodes(rampCodes());
    }
}

TEST_F(UartBoard, GarbageBetweenFramesIsSkipped)
{
    const Bytes worked = worked::icdZeroParameters();
    // These 339 bytes look like a frame until the first byte of the following one completes the
    // count. The check then fails, and the board must search again inside what it has collected,
    // or it would lose the real frame.
    const Bytes truncated(worked.begin(), worked.end() - 1);
    // A doubled 0x9F tests that the second one can still begin a header: in 9F 9F E4 the frame
    // starts at the second byte.
    const struct
    {
        const char *name;
        Bytes garbage;
        int bad; // each stray header starts a frame that fails its checks
    } rows[] = {
        { "nothing", {}, 0 },
        { "zeros", Bytes(50, 0), 0 },
        { "lone first header byte", { 0x9F }, 0 },
        { "lone second header byte", { 0xE4 }, 0 },
        { "first header byte twice", { 0x9F, 0x9F }, 0 },
        { "reversed header", { 0xE4, 0x9F }, 0 },
        { "stray header", { 0x9F, 0xE4 }, 1 },
        { "stray header and type", { 0x11, 0x9F, 0xE4, 0x05 }, 1 },
        { "two stray headers", { 0x9F, 0xE4, 0x9F, 0xE4, 0x00 }, 2 },
        { "a frame less its last byte", truncated, 1 },
    };
    const Bytes first = frames::icdFrame(3, frames::params({ 3, 2 }), 1, rampCodes());
    const Bytes second = frames::icdFrame(2, frames::params({ 1, 1 }), 2, frames::allCodes(77));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ch347sim_default();
        openUart();
        // The garbage goes in three times, before, between and after the frames, hence 3 * row.bad
        // below.
        ASSERT_NE(write(concat({ row.garbage, first, row.garbage, second, row.garbage })), 0);
        // A stray header in the trailing garbage keeps the board waiting for the rest of a frame.
        // This closing frame supplies those bytes, so the false start is rejected, and the frame
        // must then be found among them.
        ASSERT_NE(write(worked::icdZeroParameters()), 0);
        EXPECT_EQ(good(), 3);
        EXPECT_EQ(bad(), 3 * row.bad);
        int counter = 0;
        ch347sim_last_frame(0, nullptr, nullptr, nullptr, &counter);
        // The second frame had counter 2, so a 1 here belongs to the closing frame.
        EXPECT_EQ(counter, 1);
    }
}

TEST_F(UartBoard, EveryFrameIsFoundInRandomNoiseRichInHeaderBytes)
{
    // The fixed seed lets a failing run be repeated.
    std::mt19937 random(508);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 700), pick(0, 3);
    const int frameCount = 40;
    Bytes stream;
    for (int k = 0; k < frameCount; ++k) {
        for (int n = length(random); n > 0; --n) {
            // A quarter of the noise is 0x9F and another quarter 0xE4, before chance hits among
            // the random bytes, so roughly one position in sixteen starts a false header.
            const int kind = pick(random);
            stream.push_back(kind == 0 ? 0x9F
                    : kind == 1        ? 0xE4
                                       : static_cast<uint8_t>(byte(random)));
        }
        // Frame k sets all channels to k, which lets the final code tell which frame was applied
        // last.
        const Bytes f = frames::icdFrame(2, frames::params({ 1, 1 }), static_cast<uint8_t>(k),
            frames::allCodes(static_cast<uint16_t>(k)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Fed in uneven pieces, as a host's writes and a bridge's buffers cut it.
    std::size_t at = 0;
    while (at < stream.size()) {
        // Pieces are 1 to 701 bytes long, cut to what is left, so a write can end inside a frame
        // or span several.
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + length(random));
        ASSERT_NE(write(Bytes(stream.begin() + static_cast<long>(at),
                      stream.begin() + static_cast<long>(at + n))),
            0);
        at += n;
    }
    // Bad frames are not compared, as their number depends on the noise. No closing write is
    // needed: the stream ends with a whole frame, long enough to complete a false start in the
    // noise before it. The last code is 39, from the fortieth frame.
    EXPECT_EQ(good(), frameCount);
    EXPECT_EQ(ch347sim_code(0, 100), frameCount - 1);
}

TEST_F(UartBoard, VoltageFramesSetTheOutputCodes)
{
    const frames::Codes ramp = rampCodes();
    ASSERT_NE(write(frames::icdFrame(3, frames::params({ 3, 4 }), 1, ramp)), 0);
    expectCodes(ramp);

    ASSERT_NE(
        write(frames::icdFrame(2, frames::params({ 0xAA, 0xAA }), 2, frames::allCodes(1023))), 0);
    expectCodes(frames::allCodes(1023));

    // Type 1 zeroes the codes whatever its data area holds.
    ASSERT_NE(write(frames::icdFrame(1, frames::params({ 0xAA, 0xAA }), 3, ramp)), 0);
    expectCodes(frames::allCodes(0));

    // Register frames carry the table too, but do not set it.
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 1, 1 }), 4, ramp)), 0);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 1 }), 5, ramp)), 0);
    ASSERT_NE(write(frames::icdFrame(0, frames::params({ 0xAA, 0xAA }), 6, ramp)), 0);
    EXPECT_EQ(good(), 6);
    expectCodes(frames::allCodes(0));
}

TEST_F(UartBoard, ReplyHasTheLayoutOfTheWorkedDecode)
{
    // Some fields are wider than a byte and are put together from more than one: 837 is 0x345 and
    // 359 is 0x167.
    const frames::Registers worked = frames::decode({ 0x12, 0x83, 0x45, 0x67, 0xA9, 0xE7, 0x00 });
    EXPECT_EQ(worked, (frames::Registers { 1, 3, 1, 359, 1, 1, 0, 1, 9, 837, 1, 18 }));
}

TEST_F(UartBoard, RegisterReadRepliesWithTheConfiguration)
{
    const frames::Codes ramp = rampCodes();
    // Bit 7 of p0 is the ninth bit of the channel and p1 holds the lower eight. So 0x83, 0x00
    // means DAC 3 with channel 256, and 0x87, 0x2C means DAC 7 with channel 256 + 44 = 300.
    const struct
    {
        const char *name;
        uint8_t p0, p1, p2, p3;
        unsigned channel;
    } rows[] = {
        { "worked configuration", 0x01, 0x10, 0x03, 0x21, 16 },
        { "every flag, top codes", 0x14, 0x01, 0x1F, 0xF3, 1 },
        { "channel 256", 0x83, 0x00, 0x10, 0x02, 256 },
        { "channel 255", 0x05, 0xFF, 0x08, 0x40, 255 },
        { "channel 0", 0x06, 0x00, 0x04, 0x10, 0 },
        { "channel beyond 256", 0x87, 0x2C, 0x01, 0x01, 300 },
    };
    // Sets known codes first, because the reply reports the code of the configured channel.
    ASSERT_NE(write(frames::icdFrame(3, frames::params({ 3, 1 }), 1, ramp)), 0);
    uint8_t counter = 2;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(write(frames::icdFrame(
                      4, frames::params({ row.p0, row.p1, row.p2, row.p3 }), counter++, ramp)),
            0);
        // Drops the channel bit; the read request carries the DAC number by itself.
        const uint8_t dac = row.p0 & 0x7F;
        ASSERT_NE(write(frames::icdFrame(5, frames::params({ dac }), counter++, ramp)), 0);

        int64_t waiting = 0;
        ASSERT_NE(CH347Uart_QueryBufUpload(0, &waiting), 0);
        EXPECT_EQ(waiting, 7);
        const Bytes reply = readAll();
        ASSERT_EQ(reply.size(), 7u);
        EXPECT_EQ(reply[6], dac);

        // Channel 16 reads ramp[15] = 15 * 37 + 5 = 560. Channels 0 and 300 are outside the table
        // and read 0, and the check also keeps the index within the array.
        const unsigned output
            = (row.channel >= 1 && row.channel <= 256) ? ramp[row.channel - 1] : 0;
        // The fields do not follow the bit order of the configuration: bit 4 of p2 comes before
        // bit 3. For the worked row, p2 = 0x03 sets the first and fifth fields, and p3 = 0x21
        // gives 1 in the second and 2 in the ninth. The output code appears twice.
        const frames::Registers expected = {
            row.p2 & 1u,
            (row.p3 & 3u),
            0u,
            row.channel,
            (row.p2 >> 1) & 1u,
            (row.p2 >> 2) & 1u,
            (row.p2 >> 4) & 1u,
            (row.p2 >> 3) & 1u,
            (row.p3 >> 4) & 0xFu,
            output,
            1u,
            output,
        };
        EXPECT_EQ(frames::decode(reply), expected);
    }
}

TEST_F(UartBoard, UnconfiguredDacRepliesWithEocOnly)
{
    // DAC 2 gets every flag and the top codes, so a reply that borrowed its configuration would
    // stand out.
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 2, 5, 0x1F, 0xF3 }), 1)), 0);
    for (uint8_t dac : { uint8_t { 7 }, uint8_t { 0 }, uint8_t { 20 }, uint8_t { 0xC2 } }) {
        SCOPED_TRACE(dac);
        ASSERT_NE(write(frames::icdFrame(5, frames::params({ dac }), 2)), 0);
        const Bytes reply = readAll();
        ASSERT_EQ(reply.size(), 7u);
        EXPECT_EQ(
            frames::decode(reply), (frames::Registers { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 }));
        // Even 0xC2 comes back whole: bit 7 of a read request is not split off as it is in a
        // configuration frame.
        EXPECT_EQ(reply[6], dac);
    }
}

TEST_F(UartBoard, ConfigurationIsKeptPerDac)
{
    // Each configuration turns on a different bit of p2. DAC 1 first gets bit 0 and later bit 2,
    // so finding bit 0 clear in its reply shows that the old record was replaced and not merged.
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 1, 10, 0x01, 0x00 }), 1)), 0);
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 2, 20, 0x02, 0x00 }), 2)), 0);
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 1, 11, 0x04, 0x00 }), 3)), 0);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 1 }), 4)), 0);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 2 }), 5)), 0);
    const Bytes replies = readAll();
    ASSERT_EQ(replies.size(), 14u);
    // Replies are 7 bytes each and queue in the order of the requests, DAC 1 first.
    const frames::Registers one = frames::decode(Bytes(replies.begin(), replies.begin() + 7));
    const frames::Registers two = frames::decode(Bytes(replies.begin() + 7, replies.end()));
    EXPECT_EQ(one.chTest, 11u) << "the later configuration replaces the earlier";
    EXPECT_EQ(one.tempTestEn, 1u);
    EXPECT_EQ(one.enTadc, 0u);
    EXPECT_EQ(two.chTest, 20u);
    EXPECT_EQ(two.fbkEn, 1u);
}

TEST_F(UartBoard, ReadsMoveAtMostTheirLength)
{
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 4 }), 1)), 0);
    uint8_t buf[8] = {};
    // The length is the room on the way in and the bytes moved on the way out. Reads of 3 and then
    // 8 split the 7-byte reply into 3 and 4; a further read still succeeds and reports 0.
    uint32_t n = 3;
    ASSERT_NE(CH347Uart_Read(0, buf, &n), 0);
    EXPECT_EQ(n, 3u);
    n = sizeof buf;
    ASSERT_NE(CH347Uart_Read(0, buf, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 4) << "the DAC number closes the reply";
    n = sizeof buf;
    ASSERT_NE(CH347Uart_Read(0, buf, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(UartBoard, DelayedReplyIsReadableOnlyOnceItsTimeHasCome)
{
    // A delay far beyond any stall of the test machine; the clock is moved on, not waited for.
    ASSERT_EQ(ch347sim_reply_delay(0, 60000), 1);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 9 }), 1)), 0);
    int64_t waiting = -1;
    ASSERT_NE(CH347Uart_QueryBufUpload(0, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_TRUE(readAll().empty());

    // After 55000 ms the reply is still 5000 ms away, which leaves room for a slow machine. The
    // next step brings the total to the 60000 ms set above, and the reply becomes readable.
    ASSERT_EQ(ch347sim_advance_ms(55000), 1);
    EXPECT_TRUE(readAll().empty());
    ASSERT_EQ(ch347sim_advance_ms(5000), 1);
    ASSERT_NE(CH347Uart_QueryBufUpload(0, &waiting), 0);
    EXPECT_EQ(waiting, 7);
    EXPECT_EQ(readAll().size(), 7u);

    // Negative times are refused for the delay as well as for the clock.
    EXPECT_EQ(ch347sim_reply_delay(0, -1), 0);
    EXPECT_EQ(ch347sim_advance_ms(-1), 0);
}

TEST_F(UartBoard, InjectedBytesComeAheadOfRepliesQueuedLater)
{
    const Bytes injected = { 0xAB, 0xCD, 0xEF };
    ASSERT_EQ(ch347sim_uart_inject(0, injected.data(), 3), 1);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 6 }), 1)), 0);
    Bytes got = readAll();
    // Three injected bytes and a 7-byte reply, so the DAC number that ends the reply is at index
    // 9.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), injected);
    EXPECT_EQ(got[9], 6);
}

TEST_F(UartBoard, InjectedBytesAreReadableWhileAReplyIsStillDelayed)
{
    // The delay holds back replies and not injected bytes. The injected pair therefore overtakes a
    // reply that was queued before it, and the reply still arrives complete once the clock has
    // moved on.
    ASSERT_EQ(ch347sim_reply_delay(0, 60000), 1);
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 6 }), 1)), 0);
    const Bytes injected = { 0x01, 0x02 };
    ASSERT_EQ(ch347sim_uart_inject(0, injected.data(), 2), 1);
    EXPECT_EQ(readAll(), injected);
    ch347sim_advance_ms(60000);
    const Bytes reply = readAll();
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[6], 6);
}

TEST_F(UartBoard, InjectedBytesQueueBehindRepliesAlreadyReadable)
{
    ASSERT_NE(write(frames::icdFrame(5, frames::params({ 6 }), 1)), 0);
    const Bytes injected = { 0x55 };
    ASSERT_EQ(ch347sim_uart_inject(0, injected.data(), 1), 1);
    const Bytes got = readAll();
    // With no delay the reply is readable at once and keeps its place: its 7 bytes come first and
    // the injected one is at index 7.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[6], 6);
    EXPECT_EQ(got[7], 0x55);
}

TEST_F(UartBoard, ClosedUartTakesNothing)
{
    ASSERT_NE(CH347Uart_Close(0), 0);
    // The write itself fails, so the bytes neither reach the frame check nor enter the record of
    // written data.
    EXPECT_EQ(write(worked::icdZeroParameters()), 0);
    EXPECT_EQ(good(), 0);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0);
}

TEST_F(UartBoard, EachBridgeHasItsOwnBoard)
{
    ASSERT_EQ(ch347sim_attach(1, 1, nullptr), 1);
    openUart(1);
    ASSERT_NE(write(frames::icdFrame(3, frames::params({ 3, 1 }), 1, rampCodes()), 1), 0);
    EXPECT_EQ(ch347sim_frames(1, 1), 1);
    EXPECT_EQ(good(), 0);
    // Channel 2 has the code 1 * 37 + 5 = 42 on bridge 1, while bridge 0 keeps its 0. Channels 0
    // and 257 lie just outside the table and give 0 instead of a neighbour's code.
    EXPECT_EQ(ch347sim_code(1, 2), rampCodes()[1]);
    EXPECT_EQ(ch347sim_code(0, 2), 0);
    EXPECT_EQ(ch347sim_code(1, 0), 0);
    EXPECT_EQ(ch347sim_code(1, 257), 0);
}

} // namespace
