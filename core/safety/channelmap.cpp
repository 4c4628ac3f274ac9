/*
 * Reads a JSON channel map into limits and a volts scale for each channel, and converts between
 * codes and volts with them. read() loads the file and hands it to parse(), which checks the
 * "defaults" object, copies the result to all channels and lays each channel's own entry over its
 * copy. The first refused key or value rejects the whole map. Channels count from 1 in the
 * interface and from 0 in the arrays. The same limits are also held as columns, which
 * updateColumns() must rebuild after m_channels changes.
 */
#include "channelmap.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <cmath>

namespace kr508 {

namespace {

// The longest wait a map may put between two frames: ten minutes.
constexpr int kMaxStepMs = 600000;

// A key added here also needs its own branch in applyKeys(): the last branch there takes whatever
// is left as volts_at_zero.
const QStringList &channelKeys()
{
    static const QStringList keys { QStringLiteral("name"), QStringLiteral("min"),
        QStringLiteral("max"), QStringLiteral("max_step"), QStringLiteral("step_ms"),
        QStringLiteral("volts_per_code"), QStringLiteral("volts_at_zero") };
    return keys;
}

// JSON has one number type, so 5 and 5.0 both pass and 5.5 does not. The range is checked before
// the cast, and *out is written only on success, so callers can pass a field directly.
bool wholeNumber(const QJsonValue &value, int low, int high, int *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < low || d > high)
        return false;
    *out = static_cast<int>(d);
    return true;
}

// A value as the map wrote it, for the error texts.
QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 12);
    case QJsonValue::String:
        return QStringLiteral("\"%1\"").arg(value.toString());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    // Arrays and objects are shortened to a mark, so their contents do not fill the error text.
    default:
        return value.isArray() ? QStringLiteral("[...]") : QStringLiteral("{...}");
    }
}

// Applies one object of keys (the defaults or a channel's entry) over *limits. The reason of the
// first refused key goes to *error.
bool applyKeys(const QJsonObject &object, bool isChannel, ChannelLimits *limits, QString *error)
{
    // QJsonObject iterates in key order, not in the order of the file, so the first refused key is
    // the first by name. *limits may be partly changed by then; parse() discards the map in that
    // case.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &key = it.key();
        const QJsonValue value = it.value();
        // A name among the defaults would label every channel alike, so it counts as unknown
        // there.
        if (!channelKeys().contains(key) || (!isChannel && key == QLatin1String("name"))) {
            *error = QStringLiteral("unknown key \"%1\"").arg(key);
            return false;
        }
        if (key == QLatin1String("name")) {
            if (!value.isString()) {
                *error = QStringLiteral("name is not a text");
                return false;
            }
            limits->name = value.toString();
        } else if (key == QLatin1String("min") || key == QLatin1String("max")) {
            int code = 0;
            if (!wholeNumber(value, 0, ChannelMap::kMaxCode, &code)) {
                *error = QStringLiteral("%1 %2 is not a code 0-1023").arg(key, jsonText(value));
                return false;
            }
            (key == QLatin1String("min") ? limits->min : limits->max) = code;
        } else if (key == QLatin1String("max_step")) {
            // The lower bound of 1 matters: updateColumns() divides by this value.
            if (!wholeNumber(value, 1, ChannelMap::kMaxCode, &limits->maxStep)) {
                *error = QStringLiteral("max_step %1 is not a step 1-1023").arg(jsonText(value));
                return false;
            }
        } else if (key == QLatin1String("step_ms")) {
            if (!wholeNumber(value, 0, kMaxStepMs, &limits->stepMs)) {
                *error = QStringLiteral("step_ms %1 is not a wait 0-%2 ms")
                             .arg(jsonText(value))
                             .arg(kMaxStepMs);
                return false;
            }
        } else if (key == QLatin1String("volts_per_code")) {
            // null stores 0.0, so a channel can drop a scale it took from the defaults. A written
            // 0 is refused, since codeForVolts() divides by the scale; negative scales are
            // accepted.
            if (value.isNull()) {
                limits->voltsPerCode = 0.0;
            } else if (!value.isDouble() || value.toDouble() == 0.0
                || !std::isfinite(value.toDouble())) {
                *error = QStringLiteral("volts_per_code must be a number other than 0, or null");
                return false;
            } else {
                limits->voltsPerCode = value.toDouble();
            }
        } else { // volts_at_zero
            if (!value.isDouble() || !std::isfinite(value.toDouble())) {
                *error = QStringLiteral("volts_at_zero must be a number");
                return false;
            }
            limits->voltsAtZero = value.toDouble();
        }
    }
    // Checked after the loop, on the merged values: defaults with min 100 and a channel entry with
    // only max 50 are refused here, though each number is a valid code.
    if (limits->min > limits->max) {
        *error = QStringLiteral("min %1 above max %2").arg(limits->min).arg(limits->max);
        return false;
    }
    return true;
}

// "17" -> 17; leading zeros, signs and blanks are not channel numbers.
int channelNumber(const QString &key)
{
    bool ok = false;
    const int n = key.toInt(&ok, 10);
    // Converting back and comparing rejects "017" and "+17". Each channel therefore has exactly
    // one spelling, and two different keys cannot name the same one. 0 is free to mean refused
    // because channels start at 1.
    if (!ok || n < 1 || n > ChannelMap::kChannels || QString::number(n) != key)
        return 0;
    return n;
}

} // namespace

// Fills the columns from the default limits, so a map that was never parsed is consistent too.
ChannelMap::ChannelMap()
{
    updateColumns();
}

// The channel must be 1-256 and the limits already valid, with maxStep at least 1: neither is
// checked here, unlike in parse(). Each call rebuilds the columns of all channels.
void ChannelMap::setChannel(int channel, const ChannelLimits &limits)
{
    m_channels[channel - 1] = limits;
    updateColumns();
}

void ChannelMap::updateColumns()
{
    for (int i = 0; i < kChannels; ++i) {
        m_columns.min[i] = m_channels[i].min;
        m_columns.max[i] = m_channels[i].max;
        m_columns.maxStep[i] = m_channels[i].maxStep;
        m_columns.stepMs[i] = m_channels[i].stepMs;
        // The reciprocal of the step, so a maxStep of 4 gives 0.25.
        m_columns.perStep[i] = 1.0f / float(m_channels[i].maxStep);
    }
}

ChannelMap::Result ChannelMap::parse(const QByteArray &json, const QString &name)
{
    Result result;
    // Replaces the map with a fresh one, so a half-applied map never leaves parse() with an error.
    auto refuse = [&](const QString &where, const QString &reason) {
        result.ok = false;
        result.error = where.isEmpty() ? QStringLiteral("%1: %2").arg(name, reason)
                                       : QStringLiteral("%1: %2: %3").arg(name, where, reason);
        result.map = ChannelMap();
        return result;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const QByteArray before = json.left(parseError.offset);
        const int line = before.count('\n') + 1;
        return refuse(QString(),
            QStringLiteral("not JSON (line %1: %2)").arg(line).arg(parseError.errorString()));
    }
    if (!document.isObject())
        return refuse(QString(), QStringLiteral("not a JSON object"));
    const QJsonObject top = document.object();
    // Strict on purpose of the result: a misspelt "channel" is an error, not a map whose limits
    // silently go missing. Both keys may be absent, and {} gives every channel the built-in
    // limits.
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("defaults") && it.key() != QLatin1String("channels"))
            return refuse(QString(), QStringLiteral("unknown key \"%1\"").arg(it.key()));
        if (!it.value().isObject())
            return refuse(QString(), QStringLiteral("%1 is not an object").arg(it.key()));
    }

    ChannelLimits defaults;
    QString reason;
    if (!applyKeys(top.value(QLatin1String("defaults")).toObject(), false, &defaults, &reason))
        return refuse(QStringLiteral("defaults"), reason);

    const QJsonObject channels = top.value(QLatin1String("channels")).toObject();
    // A null pointer marks a channel without an entry; the others point into objects, which holds
    // the copies.
    std::array<const QJsonObject *, kChannels> entries {};
    std::array<QJsonObject, kChannels> objects;
    // Keys arrive in text order, "10" before "2". Sorting them into slots first lets the loop
    // below go by number, so the lowest channel with a bad entry is the one reported.
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const int n = channelNumber(it.key());
        if (n == 0) {
            return refuse(
                QString(), QStringLiteral("channel \"%1\" is not a channel 1-256").arg(it.key()));
        }
        if (!it.value().isObject())
            return refuse(QStringLiteral("channel %1").arg(n), QStringLiteral("not an object"));
        objects[n - 1] = it.value().toObject();
        entries[n - 1] = &objects[n - 1];
    }

    // Must come before the entries, which change only the keys they name: with max_step 8 in the
    // defaults, a channel 17 entry of {"max": 500} keeps the step of 8.
    result.map.m_channels.fill(defaults);
    for (int n = 1; n <= kChannels; ++n) {
        if (entries[n - 1]
            && !applyKeys(*entries[n - 1], true, &result.map.m_channels[n - 1], &reason))
            return refuse(QStringLiteral("channel %1").arg(n), reason);
    }
    // The loop wrote to m_channels directly, without setChannel(), so the columns are still those
    // of a default map.
    result.map.updateColumns();
    result.map.m_source = name;
    result.ok = true;
    return result;
}

ChannelMap::Result ChannelMap::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    // A map is a few kilobytes; anything far larger is not one.
    constexpr qint64 kMaxMapBytes = 4 * 1024 * 1024;
    // Checked before readAll(), so an oversized file is not loaded at all.
    if (file.size() > kMaxMapBytes) {
        Result result;
        result.error = QStringLiteral("%1: too large for a channel map").arg(path);
        return result;
    }
    // The path serves as the map's name: it leads the error texts and is kept as the source.
    return parse(file.readAll(), path);
}

// Tells whether some channel is held tighter than the default limits. A different min or max
// counts, and so does a smaller step; waits, names and volts do not.
bool ChannelMap::restricts() const
{
    const ChannelLimits open;
    for (const ChannelLimits &c : m_channels) {
        if (c.min != open.min || c.max != open.max || c.maxStep < open.maxStep)
            return true;
    }
    return false;
}

QString ChannelMap::channelLabel(int channel) const
{
    const QString &name = this->channel(channel).name;
    // The name goes in last, so a "%1" inside it is not taken for a placeholder.
    return name.isEmpty() ? QStringLiteral("channel %1").arg(channel)
                          : QStringLiteral("channel %1 (%2)").arg(channel).arg(name);
}

QString ChannelMap::describe(int channel) const
{
    const ChannelLimits &c = this->channel(channel);
    QString text
        = QStringLiteral("min %1, max %2, max step %3").arg(c.min).arg(c.max).arg(c.maxStep);
    if (c.stepMs > 0)
        text += QStringLiteral(", %1 ms a step").arg(c.stepMs);
    if (c.hasVolts()) {
        // The voltages follow min and max, not size: at 5 V for code 0 and -0.01 V a code, codes 0
        // to 1000 read "5.0000 V to -5.0000 V".
        text += QStringLiteral(", %1 to %2")
                    .arg(formatVolts(volts(channel, c.min)), formatVolts(volts(channel, c.max)));
    }
    return text;
}

// A straight line, with no check of the code: -5 V at zero and 0.01 V a code put code 500 at 0 V.
double ChannelMap::volts(int channel, int code) const
{
    const ChannelLimits &c = this->channel(channel);
    return c.voltsAtZero + c.voltsPerCode * code;
}

bool ChannelMap::codeForVolts(int channel, double volts, int *code, QString *error) const
{
    const ChannelLimits &c = this->channel(channel);
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(channelLabel(channel), reason);
        return false;
    };
    if (!c.hasVolts())
        return fail(QStringLiteral("no volts_per_code in the channel map"));
    if (!std::isfinite(volts))
        return fail(QStringLiteral("not a voltage"));
    const double exact = (volts - c.voltsAtZero) / c.voltsPerCode;
    // Keeps the value within what lround() can return, as a tiny scale can make the quotient huge
    // or infinite. The negated form turns away NaN as well.
    if (!(exact > -1e6 && exact < 1e6))
        return fail(QStringLiteral("%1 is far outside codes 0-1023").arg(formatVolts(volts)));
    // Rounding comes before the limits, so an exact value of -0.4 becomes code 0 and passes when
    // min is 0.
    const long nearest = std::lround(exact);
    if (nearest < c.min || nearest > c.max) {
        // With the scale above and a max of 600, 2 V gives "2.0000 V is code 700, above its max
        // 600 (1.0000 V)".
        return fail(QStringLiteral("%1 is code %2, %3 its %4 %5 (%6)")
                        .arg(formatVolts(volts))
                        .arg(nearest)
                        .arg(nearest < c.min ? QStringLiteral("below") : QStringLiteral("above"))
                        .arg(nearest < c.min ? QStringLiteral("min") : QStringLiteral("max"))
                        .arg(nearest < c.min ? c.min : c.max)
                        .arg(formatVolts(this->volts(channel, nearest < c.min ? c.min : c.max))));
    }
    *code = static_cast<int>(nearest);
    return true;
}

QString formatVolts(double volts)
{
    return QStringLiteral("%1 V").arg(volts, 0, 'f', 4);
}

} // namespace kr508
