/*
 * Parses a comma-separated settings text into AdcParams and turns output codes into readings with
 * gain, offset, noise and missing codes applied. parseAdcParams checks ranges and tidies the
 * missing list, which the AdcModel constructor then spreads into a lookup table with one flag per
 * code. convert reads that table and advances the random generator when noise is set, so noisy
 * readings depend on the order of calls.
 */
#include "adc_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ch347sim {

namespace {

constexpr std::size_t kMaxMissing = 64;

bool toDouble(const std::string &text, double lo, double hi, double *out)
{
    // strtod on an empty text returns 0 with end at the terminator, which the checks below could
    // take for a valid 0.
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool toLong(const std::string &text, long long lo, long long hi, long long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline yields no empty last field, so it is added here: "100:" becomes "100" and "", and
    // the empty code is then rejected.
    if (!text.empty() && text.back() == sep)
        parts.emplace_back();
    return parts;
}

} // namespace

bool parseAdcParams(const std::string &text, AdcParams *out, std::string *reason)
{
    AdcParams p;
    for (const std::string &item : split(text, ',')) {
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (key == "gain") {
            ok = ok && toDouble(value, 0.5, 2.0, &p.gain);
        } else if (key == "offset") {
            ok = ok && toDouble(value, -512, 512, &p.offset);
        } else if (key == "noise") {
            ok = ok && toDouble(value, 0, 100, &p.noise);
        } else if (key == "seed") {
            long long seed = 0;
            ok = ok && toLong(value, 0, 0xFFFFFFFFLL, &seed);
            p.seed = static_cast<uint32_t>(seed);
        } else if (key == "missing") {
            // A repeated key replaces the earlier list instead of adding to it.
            p.missing.clear();
            for (const std::string &code : split(value, ':')) {
                long long c = 0;
                ok = ok && toLong(code, 1, AdcModel::kMaxCode - 1, &c);
                p.missing.push_back(static_cast<int>(c));
            }
            // The limit counts duplicates, since they are removed after the loop.
            ok = ok && p.missing.size() <= kMaxMissing;
        } else {
            if (reason)
                *reason = "unknown ADC setting '" + key + "' (gain, offset, noise, seed, missing)";
            return false;
        }
        if (!ok) {
            if (reason)
                *reason = "bad ADC setting '" + item
                    + "' (gain 0.5..2, offset -512..512, noise 0..100, seed 0..4294967295, "
                      "missing codes 1..1022 separated by ':', at most 64)";
            return false;
        }
    }
    std::sort(p.missing.begin(), p.missing.end());
    p.missing.erase(std::unique(p.missing.begin(), p.missing.end()), p.missing.end());
    *out = p;
    return true;
}

AdcModel::AdcModel(const AdcParams &params)
    : params_(params)
    , random_(params.seed)
    , missing_(kMaxCode + 1, false)
{
    // Codes index the table unchecked, so they must lie in 0..1023; parsed settings keep to
    // 1..1022.
    for (const int code : params_.missing)
        missing_[static_cast<std::size_t>(code)] = true;
}

int AdcModel::convert(int code)
{
    // Also covers a default-constructed model, whose missing_ table is empty and must not be
    // indexed.
    if (params_.ideal())
        return code;
    double x = params_.gain * code + params_.offset;
    if (params_.noise > 0)
        x += std::normal_distribution<double>(0.0, params_.noise)(random_);
    int out = static_cast<int>(std::lround(std::clamp(x, 0.0, double(kMaxCode))));
    // Missing codes are never next to each other in practice; two in a row still end on a
    // produced code because the walk keeps going the same way.
    if (missing_[static_cast<std::size_t>(out)]) {
        // With 511 missing, 510.6 rounds to 511 and steps down to 510, while 511.2 steps up to
        // 512. Codes 0 and 1023 cannot be parsed as missing, so the walk ends on a produced code.
        const int step = x < out ? -1 : 1;
        while (out > 0 && out < kMaxCode && missing_[static_cast<std::size_t>(out)])
            out += step;
    }
    return out;
}

} // namespace ch347sim
