// The channel map: what each of the 256 outputs may be driven to, how far one frame may move it,
// how long to wait between moves, and how its codes read in volts. The operator keeps it as a
// JSON file beside the set-up:
//
//   {"defaults": {"min": 0, "max": 1023, "max_step": 1023, "step_ms": 0,
//                 "volts_per_code": null, "volts_at_zero": 0.0},
//    "channels": {"17": {"name": "plunger P1", "min": 100, "max": 800, "max_step": 20}}}
//
// Channels are numbered 1 to 256 row by row, as the table shows them: (row - 1) * 16 + column,
// rows and columns 1 to 16. Every key is optional; a channel's entry overrides the defaults.
#ifndef KR508_CHANNELMAP_H
#define KR508_CHANNELMAP_H

#include <QByteArray>
#include <QString>
#include <array>

namespace kr508 {

using Codes = std::array<int, 256>; // channel 1 first, row by row

struct ChannelLimits
{
    QString name; // empty when the map names none
    int min = 0;
    int max = 1023;
    int maxStep = 1023; // the most one frame may move the output, at least 1
    int stepMs = 0; // the wait before a frame that moves this output, in a ramp
    double voltsPerCode = 0.0; // 0: the channel has no volts
    double voltsAtZero = 0.0;

    bool hasVolts() const { return voltsPerCode != 0.0; }
    bool allows(int code) const { return code >= min && code <= max; }
};

class ChannelMap
{
public:
    static constexpr int kChannels = 256;
    static constexpr int kMaxCode = 1023;

    // Every channel 0..1023, any step, no wait, no volts: what the board takes without a map.
    ChannelMap();

    struct Result;
    // name is what the error texts call the input. Refused whole, with "NAME: reason" or
    // "NAME: channel N: reason".
    static Result parse(const QByteArray &json, const QString &name);
    static Result read(const QString &path);

    // channel 1..256.
    const ChannelLimits &channel(int channel) const { return m_channels[channel - 1]; }
    void setChannel(int channel, const ChannelLimits &limits);

    // The limits of all channels side by side, channel 1 first, for the gate's loops.
    struct Columns
    {
        std::array<int, kChannels> min {};
        std::array<int, kChannels> max {};
        std::array<int, kChannels> maxStep {};
        std::array<int, kChannels> stepMs {};
        std::array<float, kChannels> perStep {}; // 1 / maxStep
    };
    const Columns &columns() const { return m_columns; }
    // The file it was read from; empty for the map without limits.
    const QString &source() const { return m_source; }
    // False for the map without limits (nothing restricted, nothing ramped).
    bool restricts() const;

    // "channel 17 (plunger P1)": how errors and the window name a channel.
    QString channelLabel(int channel) const;
    // "min 100, max 800, max step 20, 20 ms a step, 0.00244 V a code from -1.25 V"
    QString describe(int channel) const;

    // The code's voltage; only meaningful when the channel has volts.
    double volts(int channel, int code) const;
    // The nearest code to the voltage (halves away from zero), refused as a code would be when
    // it falls outside the channel's limits, or when the channel has no volts. *error (may be
    // null) gets the reason, naming the channel.
    bool codeForVolts(int channel, double volts, int *code, QString *error) const;

private:
    void updateColumns();

    std::array<ChannelLimits, kChannels> m_channels;
    Columns m_columns;
    QString m_source;
};

struct ChannelMap::Result
{
    bool ok = false;
    QString error;
    ChannelMap map;
};

// A voltage as the program shows it: "1.2500 V".
QString formatVolts(double volts);

} // namespace kr508

#endif
