// The board's on-chip ADC as the register reply's ADC_OUT sees it. Ideal by default: the reading
// is the channel's output code. On request it is made less ideal, so that readback tools meet a
// converter like a real one: reading = round(gain * code + offset + noise), noise drawn from a
// normal distribution of the given spread (LSB) and a generator seeded for repeatable runs,
// clipped to 0..1023, and a few output codes the converter never produces (a reading that would
// land on one goes to the neighbour on the side the unrounded value lies).
#ifndef CH347SIM_ADC_MODEL_H
#define CH347SIM_ADC_MODEL_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ch347sim {

struct AdcParams
{
    double gain = 1.0;
    double offset = 0.0; // LSB
    double noise = 0.0; // standard deviation, LSB
    uint32_t seed = 0;
    std::vector<int> missing; // output codes never produced, 1..1022

    bool ideal() const { return gain == 1.0 && offset == 0.0 && noise == 0.0 && missing.empty(); }
};

// "gain=1.01,offset=-3,noise=0.5,seed=7,missing=100:511" (any subset, any order; missing codes
// separated by ':'). False with *reason for an unknown key, a bad number or a value out of
// range (gain 0.5..2, offset -512..512, noise 0..100, seed 0..2^32-1, missing 1..1022, at most
// 64 of them); *out is then left as it was. reason may be null.
bool parseAdcParams(const std::string &text, AdcParams *out, std::string *reason);

class AdcModel
{
public:
    static constexpr int kMaxCode = 1023;

    AdcModel() = default;
    explicit AdcModel(const AdcParams &params);

    const AdcParams &params() const { return params_; }
    // One conversion of a 10-bit input code; each call draws new noise.
    int convert(int code);

private:
    AdcParams params_;
    std::mt19937 random_;
    std::vector<bool> missing_;
};

} // namespace ch347sim

#endif
