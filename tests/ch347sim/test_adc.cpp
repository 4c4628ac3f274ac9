// The board's on-chip ADC made less ideal on request: the settings text, the conversion, and the
// stand-in's register replies through it.
#include "adc_model.h"
#include "board_frames.h"
#include "sim_fixture.h"

#include <cmath>
#include <set>

namespace {

using ch347sim::AdcModel;
using ch347sim::AdcParams;
using ch347sim::parseAdcParams;

// One settings text and what parseAdcParams must make of it. When ok is false the numeric columns
// are not compared.
struct ParseRow
{
    const char *name;
    const char *text;
    bool ok;
    double gain, offset, noise;
    uint32_t seed;
    std::vector<int> missing;
};

class AdcSettings : public ::testing::TestWithParam<ParseRow>
{
};

// The 42 serves both outcomes. A refusal must leave it in place, while an accepted text must also
// reset the keys it does not name: "seed=4294967295" says nothing of gain, yet its row expects 1.
TEST_P(AdcSettings, ParseOrRefuse)
{
    const ParseRow &row = GetParam();
    AdcParams p;
    p.gain = 42; // a refusal leaves it alone
    std::string reason;
    ASSERT_EQ(parseAdcParams(row.text, &p, &reason), row.ok) << reason;
    if (!row.ok) {
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(p.gain, 42);
        return;
    }
    EXPECT_DOUBLE_EQ(p.gain, row.gain);
    EXPECT_DOUBLE_EQ(p.offset, row.offset);
    EXPECT_DOUBLE_EQ(p.noise, row.noise);
    EXPECT_EQ(p.seed, row.seed);
    EXPECT_EQ(p.missing, row.missing);
}

// Limits are tested on both sides where it matters: 4294967295 still fits 32 bits and is accepted,
// one more is refused. Codes 0 and 1023, the ends of the 10-bit range, may not be listed as
// missing.
INSTANTIATE_TEST_SUITE_P(Table, AdcSettings,
    ::testing::Values(ParseRow { "the help's example", "gain=1.01,offset=-3,noise=0.5,seed=7", true,
                          1.01, -3, 0.5, 7, {} },
        ParseRow { "missing codes sorted once each", "missing=700:100:511:100", true, 1, 0, 0, 0,
            { 100, 511, 700 } },
        ParseRow { "empty is ideal", "", true, 1, 0, 0, 0, {} },
        ParseRow { "largest seed", "seed=4294967295", true, 1, 0, 0, 4294967295u, {} },
        ParseRow { "unknown key", "gian=1.01", false, 0, 0, 0, 0, {} },
        ParseRow { "no value", "gain", false, 0, 0, 0, 0, {} },
        ParseRow { "gain not a number", "gain=1.0x", false, 0, 0, 0, 0, {} },
        ParseRow { "gain zero", "gain=0", false, 0, 0, 0, 0, {} },
        ParseRow { "negative noise", "noise=-1", false, 0, 0, 0, 0, {} },
        ParseRow { "noise not finite", "noise=nan", false, 0, 0, 0, 0, {} },
        ParseRow { "seed beyond 32 bits", "seed=4294967296", false, 0, 0, 0, 0, {} },
        ParseRow { "missing code 0", "missing=0", false, 0, 0, 0, 0, {} },
        ParseRow { "missing code 1023", "missing=1023", false, 0, 0, 0, 0, {} },
        ParseRow { "missing list with a hole", "missing=5::7", false, 0, 0, 0, 0, {} },
        ParseRow { "trailing comma", "gain=1.01,", false, 0, 0, 0, 0, {} }),
    [](const ::testing::TestParamInfo<ParseRow> &info) {
        // GoogleTest allows only letters, digits and underscores here, so "gain zero" becomes
        // "gain_zero". Names must stay unique after this, so two rows may not differ in
        // punctuation alone.
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(AdcModel, IdealReturnsTheCode)
{
    AdcModel adc;
    // Both ends of the range are included, to show that a default model neither shifts nor clips.
    for (int code : { 0, 1, 511, 700, 1023 })
        EXPECT_EQ(adc.convert(code), code);
}

TEST(AdcModel, GainAndOffsetRoundAndClip)
{
    AdcParams p;
    ASSERT_TRUE(parseAdcParams("gain=1.01,offset=-3", &p, nullptr));
    AdcModel adc(p);
    EXPECT_EQ(adc.convert(0), 0); // -3 clipped
    EXPECT_EQ(adc.convert(700), 704); // 707 - 3
    EXPECT_EQ(adc.convert(100), 98); // 98.0
    EXPECT_EQ(adc.convert(1023), 1023); // 1030.23 clipped
}

TEST(AdcModel, MissingCodesAreNeverProducedAndGoToTheNearerSide)
{
    AdcParams p;
    ASSERT_TRUE(parseAdcParams("gain=0.75,offset=0.3,missing=100:300:301", &p, nullptr));
    AdcModel adc(p);
    std::set<int> seen;
    // With gain 0.75 the result moves by less than one code per step, so the sweep skips no code
    // by itself. A gap at 100 can then only come from the missing list, and its neighbours 99 and
    // 101 must both appear.
    for (int code = 0; code <= 1023; ++code)
        seen.insert(adc.convert(code));
    for (int missing : { 100, 300, 301 })
        EXPECT_EQ(seen.count(missing), 0u) << missing;
    EXPECT_EQ(seen.count(99), 1u);
    EXPECT_EQ(seen.count(101), 1u);
    // 0.75 * 133 + 0.3 = 100.05 rounds to the missing 100 and lies above it: 101.
    EXPECT_EQ(adc.convert(133), 101);
    // 0.75 * 399 + 0.3 = 299.55 rounds to the missing 300 and lies below it: 299.
    EXPECT_EQ(adc.convert(399), 299);
    // 0.75 * 401 + 0.3 = 301.05: 301 and 300 are missing, the walk goes on up to 302.
    EXPECT_EQ(adc.convert(401), 302);
}

TEST(AdcModel, NoiseHasTheStatedSpreadAndRepeatsWithItsSeed)
{
    AdcParams p;
    ASSERT_TRUE(parseAdcParams("noise=2,seed=7", &p, nullptr));
    // Two models with equal settings must agree draw by draw. The input 500 lies so far from 0 and
    // 1023 that clipping cannot distort a spread of 2.
    AdcModel a(p), b(p);
    constexpr int kDraws = 20000;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < kDraws; ++i) {
        const int x = a.convert(500);
        ASSERT_EQ(x, b.convert(500)) << "draw " << i;
        sum += x;
        sumSq += double(x) * x;
    }
    const double mean = sum / kDraws;
    const double spread = std::sqrt(sumSq / kDraws - mean * mean);
    // Rounding adds 1/12 LSB^2 to the variance: sqrt(4 + 1/12) = 2.02. Standard error of the
    // mean 2/sqrt(20000) = 0.014; tolerances are several of them.
    EXPECT_NEAR(mean, 500, 0.07);
    EXPECT_NEAR(spread, std::sqrt(4 + 1.0 / 12), 0.06);

    ASSERT_TRUE(parseAdcParams("noise=2,seed=8", &p, nullptr));
    AdcModel other(p);
    // A new model made from a's settings starts its noise afresh, so it is compared with the other
    // seed from the first draw on.
    AdcModel again(a.params());
    int differ = 0;
    for (int i = 0; i < 100; ++i)
        differ += other.convert(500) != again.convert(500);
    // A seed without effect would give 0 differences. Independent draws of this spread coincide
    // about one time in seven, so some 86 of 100 should differ and 10 is a loose floor.
    EXPECT_GT(differ, 10);
}

// Checks the ADC settings from the host's side, through frames written to the simulated UART and
// the register replies read back.
class AdcBoard : public SimTest
{
protected:
    // Asks for one DAC's registers with a type 5 frame and decodes the reply. counter is a
    // reference because reads and writes share one frame sequence. A reply of the wrong size fails
    // the test and yields all-zero registers, so decode() never indexes past its end. The checks
    // are EXPECT because GoogleTest's ASSERT macros need a function returning void.
    frames::Registers readDac(uint8_t dac, uint8_t &counter)
    {
        EXPECT_NE(write(frames::icdFrame(5, frames::params({ dac }), counter++)), 0);
        const frames::Bytes reply = readAll();
        EXPECT_EQ(reply.size(), 7u);
        return reply.size() == 7 ? frames::decode(reply) : frames::Registers {};
    }
};

TEST_F(AdcBoard, SettingsChangeAdcOutOnlyAndResetMakesItIdeal)
{
    openUart();
    uint8_t counter = 1;
    // Gives all 256 channels the code 700, the value that both adcOut and dFb start from below.
    ASSERT_NE(write(frames::icdFrame(
                  2, frames::params({ 0xAA, 0xAA }), counter++, frames::allCodes(700))),
        0);
    // DAC 3 on channel 5, EN_TADC and TEST_TADC.
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 3, 5, 0x09, 0x80 }), counter++)), 0);

    frames::Registers r = readDac(3, counter);
    EXPECT_EQ(r.adcOut, 700u);
    EXPECT_EQ(r.dFb, 700u);

    EXPECT_EQ(ch347sim_adc(0, "gain=1.01,offset=-3"), 1);
    r = readDac(3, counter);
    EXPECT_EQ(r.adcOut, 704u); // 1.01 * 700 - 3 = 704
    EXPECT_EQ(r.dFb, 700u);
    EXPECT_EQ(r.chTest, 5u);

    // Refused settings leave the earlier ones in force, so the next reading is still 704.
    EXPECT_EQ(ch347sim_adc(0, "gain=9"), 0);
    EXPECT_EQ(readDac(3, counter).adcOut, 704u);
    EXPECT_EQ(ch347sim_adc(1, "gain=1.01"), 0); // no bridge there
    EXPECT_EQ(ch347sim_adc(-1, ""), 0);

    // An unconfigured DAC converts nothing, whatever the offset.
    EXPECT_EQ(ch347sim_adc(0, "offset=5"), 1);
    EXPECT_EQ(readDac(4, counter).adcOut, 0u);

    // A null text brings back the ideal ADC: 700 again, not the 705 that the offset just set would
    // give.
    EXPECT_EQ(ch347sim_adc(0, nullptr), 1);
    EXPECT_EQ(readDac(3, counter).adcOut, 700u);
    // Gives the reset something to clear: if the offset survived ch347sim_default(), the last
    // reading would be 705.
    EXPECT_EQ(ch347sim_adc(0, "offset=5"), 1);
    ch347sim_default();
    // After the reset the port, the codes and DAC 3 are set up again as at the start, with the
    // frame counter back at 1.
    openUart();
    counter = 1;
    ASSERT_NE(write(frames::icdFrame(
                  2, frames::params({ 0xAA, 0xAA }), counter++, frames::allCodes(700))),
        0);
    ASSERT_NE(write(frames::icdFrame(4, frames::params({ 3, 5, 0x09, 0x80 }), counter++)), 0);
    EXPECT_EQ(readDac(3, counter).adcOut, 700u);
}

} // namespace
