/*
 * Turns Tango's requests into calls on a BoardHost, and the host's change notices into Tango
 * events. An attribute read copies values from the host's snapshot into a member buffer and gives
 * Tango a pointer to it; an attribute write checks its length, passes a copy to the host and
 * throws the fault that comes back. Notices arrive on the session's thread, which only copies the
 * values and posts a push to the EventPusher. The pusher is therefore built before the host and
 * destroyed after it. The small attribute and command classes forward to the device's methods.
 */
#include "kr508device.h"

#include <QFileInfo>
#include <cmath>
#include <csignal>
#include <limits>

namespace tango508 {

using kr508::Fault;

namespace {

// Maps each mode to one Tango state, for dev_state() and for the pushed State event alike, so a
// reader and a subscriber are told the same.
Tango::DevState tangoState(Snapshot::Mode mode)
{
    switch (mode) {
    case Snapshot::Mode::Off:
        return Tango::OFF;
    case Snapshot::Mode::On:
        return Tango::ON;
    case Snapshot::Mode::Moving:
        return Tango::MOVING;
    case Snapshot::Mode::Alarm:
        return Tango::ALARM;
    case Snapshot::Mode::Fault:
        return Tango::FAULT;
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler's switch
    // warning can point at a mode added later.
    return Tango::UNKNOWN;
}

// The cast is unchecked: it holds because device_factory() puts nothing but KR508Device objects in
// this class's list.
KR508Device *device(Tango::DeviceImpl *dev)
{
    return static_cast<KR508Device *>(dev);
}

// ---- Attributes.

class CodesAttr : public Tango::SpectrumAttr
{
public:
    // 256 is the longest value Tango accepts, not the only length: a client may write fewer, so
    // writeCodes() checks the count itself.
    CodesAttr()
        : SpectrumAttr("codes", Tango::DEV_SHORT, Tango::READ_WRITE, 256)
    {
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        device(dev)->readCodes(att);
    }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override
    {
        device(dev)->writeCodes(att);
    }
};

class TargetAttr : public Tango::SpectrumAttr
{
public:
    TargetAttr()
        : SpectrumAttr("targetCodes", Tango::DEV_SHORT, Tango::READ, 256)
    {
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        device(dev)->readTarget(att);
    }
};

class VoltsAttr : public Tango::SpectrumAttr
{
public:
    VoltsAttr()
        : SpectrumAttr("volts", Tango::DEV_DOUBLE, Tango::READ_WRITE, 256)
    {
        // Only a default: a unit configured for the attribute in the database takes its place.
        Tango::UserDefaultAttrProp p;
        p.set_unit("V");
        set_default_properties(p);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        device(dev)->readVolts(att);
    }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override
    {
        device(dev)->writeVolts(att);
    }
};

class ReadbackAttr : public Tango::SpectrumAttr
{
public:
    // One class serves both readback attributes; adc is true for adcOut and false for dFb.
    ReadbackAttr(const char *name, bool adc)
        : SpectrumAttr(name, Tango::DEV_LONG, Tango::READ, kDacs)
        , m_adc(adc)
    {
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        device(dev)->readReadback(att, m_adc);
    }

private:
    bool m_adc;
};

class RecordingAttr : public Tango::Attr
{
public:
    RecordingAttr()
        : Attr("recordingFile", Tango::DEV_STRING, Tango::READ)
    {
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        device(dev)->readRecordingFile(att);
    }
};

// ---- Commands.

class VoidCmd : public Tango::Command
{
public:
    // The member pointer lets one class serve each command that takes and returns nothing.
    VoidCmd(const char *name, void (KR508Device::*run)())
        : Command(name, Tango::DEV_VOID, Tango::DEV_VOID)
        , m_run(run)
    {
    }
    CORBA::Any *execute(Tango::DeviceImpl *dev, const CORBA::Any &) override
    {
        (device(dev)->*m_run)();
        // The empty reply of a void command. If the method throws, this is not reached and Tango
        // sends the exception to the client.
        return insert();
    }

private:
    void (KR508Device::*m_run)();
};

class LongsCmd : public Tango::Command
{
public:
    LongsCmd(const char *name, void (KR508Device::*run)(const Tango::DevVarLongArray *),
        const char *inDesc)
        : Command(name, Tango::DEVVAR_LONGARRAY, Tango::DEV_VOID, inDesc, "")
        , m_run(run)
    {
    }
    CORBA::Any *execute(Tango::DeviceImpl *dev, const CORBA::Any &in) override
    {
        // Points into the request's own data after extract(): the Any keeps ownership, so the
        // method may read the array during the call but neither free nor keep it.
        const Tango::DevVarLongArray *values = nullptr;
        extract(in, values);
        (device(dev)->*m_run)(values);
        return insert();
    }

private:
    void (KR508Device::*m_run)(const Tango::DevVarLongArray *);
};

class ReadRegistersCmd : public Tango::Command
{
public:
    ReadRegistersCmd()
        : Command("ReadRegisters", Tango::DEV_SHORT, Tango::DEVVAR_LONGSTRINGARRAY, "DAC 1..20",
            "lvalue: the reply's seven bytes REG7..REG1, then the twelve fields; svalue: the "
            "fields' names")
    {
    }
    CORBA::Any *execute(Tango::DeviceImpl *dev, const CORBA::Any &in) override
    {
        Tango::DevShort dac = 0;
        extract(in, dac);
        // insert() takes over the array readRegisters() allocated, so nothing is deleted here.
        return insert(device(dev)->readRegisters(dac));
    }
};

} // namespace

// ---- The device.

KR508Device::KR508Device(Tango::DeviceClass *cl, std::string &name)
    : Device_5Impl(cl, name)
{
    init_device();
}

KR508Device::~KR508Device()
{
    delete_device();
}

// Starts from the defaults of BoardSettings and overwrites those whose property has a value, so an
// absent or empty property leaves its default in place.
BoardSettings KR508Device::readProperties()
{
    BoardSettings s;
    s.name = QString::fromStdString(get_name());
    // With no database there is nothing to ask: the board gets the defaults and the device's name.
    if (!Tango::Util::_UseDb)
        return s;
    Tango::DbData data;
    // The order of this list fixes the indexes used below: data[0] is Bridge, data[10] is
    // RecordingDirectory. A new name belongs at the end, or the indexes after it must move.
    for (const char *name : { "Bridge", "Port", "ChannelMap", "ReadbackDacs", "ReadbackPeriodMs",
             "BaudRate", "StopBits", "Parity", "DataBits", "ByteTimeout", "RecordingDirectory" })
        data.push_back(Tango::DbDatum(name));
    get_db_device()->get_property(data);
    Tango::DevLong number = 0;
    std::string text;
    std::vector<short> dacs;
    if (!data[0].is_empty() && (data[0] >> number))
        s.where.bridge = number;
    if (!data[1].is_empty() && (data[1] >> text))
        s.where.port = QString::fromStdString(text);
    if (!data[2].is_empty() && (data[2] >> text))
        s.mapFile = QString::fromStdString(text);
    if (!data[3].is_empty() && (data[3] >> dacs))
        s.readbackDacs = QVector<int>(dacs.begin(), dacs.end());
    if (!data[4].is_empty() && (data[4] >> number))
        s.readbackMs = number;
    if (!data[5].is_empty() && (data[5] >> number))
        s.line.baudRate = static_cast<unsigned long>(number);
    // In the order of names 6 to 9 above, so that the loop can pair them: data[6], StopBits, goes
    // to small[0] and data[9], ByteTimeout, to small[3].
    unsigned char *small[]
        = { &s.line.stopBits, &s.line.parity, &s.line.dataBits, &s.line.byteTimeout };
    for (int i = 0; i < 4; ++i) {
        if (!data[size_t(6 + i)].is_empty() && (data[size_t(6 + i)] >> number))
            *small[i] = static_cast<unsigned char>(number);
    }
    if (!data[10].is_empty() && (data[10] >> text))
        s.recordDirectory = QString::fromStdString(text);
    return s;
}

// Runs from the constructor and again on Tango's Init command, after delete_device() has taken the
// former host and pusher down.
void KR508Device::init_device()
{
    // True says the code pushes these events itself; false tells Tango not to test them against
    // the change criteria first, so a push goes out even where no criterion is configured.
    for (const char *name : { "State", "codes", "adcOut", "dFb" })
        set_change_event(name, true, false);
    // Before the host, whose notices reach onChange() and post to this pusher without a null
    // check.
    m_pusher = std::make_unique<EventPusher>();
    m_host = std::make_unique<BoardHost>(
        readProperties(), [this](Change change, const Snapshot &snap) { onChange(change, snap); });
    // The result is not thrown: this runs inside the constructor, where an exception would leave
    // no device at all. As it is, the device exists and can still be sent On or Reset.
    m_host->on();
}

void KR508Device::delete_device()
{
    // Pushes first: Init runs under this device's lock, which a push waits for. The board's
    // last changes have no one to go to.
    if (m_pusher)
        m_pusher->halt();
    // Destroying the host ends the session's thread, which may still send notices until then. The
    // pusher must exist for them, though halted: post() then drops what it is given. Only
    // afterwards can it go.
    m_host.reset();
    m_pusher.reset();
}

// The way to the host for requests that cannot do without one: it throws to the client where
// m_host is empty. State and Status test the pointer themselves, so they can be answered even
// then.
BoardHost &KR508Device::host()
{
    if (!m_host)
        Tango::Except::throw_exception(
            "KR508_NotReady", "the device is not initialised", "KR508::host");
    return *m_host;
}

Tango::DevState KR508Device::dev_state()
{
    const Tango::DevState state = m_host ? tangoState(m_host->snapshot().mode) : Tango::UNKNOWN;
    // Stored in the device too, so that what Tango itself reads of the state agrees with this
    // answer.
    set_state(state);
    return state;
}

Tango::ConstDevString KR508Device::dev_status()
{
    // Kept in a member because the returned pointer must stay valid after the return; a local
    // string would be gone by then.
    m_status = m_host ? m_host->snapshot().status.toStdString() : std::string("not initialised");
    return m_status.c_str();
}

// GCC sees AutoTangoMonitor's pointer as maybe unset on a serialisation model never used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void KR508Device::onChange(Change change, const Snapshot &snap)
{
    // snap is lent for this call only, while a push runs later on another thread, so each case
    // captures copies. Capturing this is sound because delete_device() halts the pusher before the
    // device goes.
    switch (change) {
    case Change::State: {
        const Tango::DevState state = tangoState(snap.mode);
        m_pusher->post([this, state] {
            // Notices that leave the state as it was push nothing: ON, ON, MOVING gives two
            // events, not three.
            if (state == m_pushedState)
                return;
            m_pushedState = state;
            try {
                // Tango sends the device's own state for State: set it under the lock the
                // push takes anyway (Tango's guard makes this thread known to omniORB, so the
                // push takes it again as the same thread). Pushed without a value: libtango
                // 9.3 keeps a copy of a pushed DevState it never frees.
                const Tango::AutoTangoMonitor lock(this);
                set_state(state);
                push_change_event("State");
            } catch (const Tango::DevFailed &) {
                // A push that timed out on the lock is lost; the next change pushes again.
            }
        });
        break;
    }
    case Change::Codes: {
        std::array<Tango::DevShort, 256> codes {};
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<Tango::DevShort>(snap.held[i]);
        // The lambda is mutable because push_change_event() wants a non-const pointer. That
        // pointer leads into the lambda's own copy, which lives until the push has returned.
        m_pusher->post([this, codes]() mutable {
            try {
                push_change_event("codes", codes.data(), long(codes.size()));
            } catch (const Tango::DevFailed &) {
            }
        });
        break;
    }
    case Change::Readback: {
        std::array<Tango::DevLong, kDacs> adc {}, dfb {};
        for (size_t i = 0; i < adc.size(); ++i) {
            adc[i] = snap.adcOut[i];
            dfb[i] = snap.dFb[i];
        }
        // Both arrays come from one snapshot and go out in one push, adcOut first; if that one
        // throws, dFb is not sent this time.
        m_pusher->post([this, adc, dfb]() mutable {
            try {
                push_change_event("adcOut", adc.data(), long(adc.size()));
                push_change_event("dFb", dfb.data(), long(dfb.size()));
            } catch (const Tango::DevFailed &) {
            }
        });
        break;
    }
    }
}

#pragma GCC diagnostic pop

// Does not return: throw_exception() always throws, so a caller's code after it may rely on the
// check that led here. The fault's kind goes into the reason, where a client can test it without
// reading the text.
void KR508Device::raise(const Fault &fault, const char *origin)
{
    const std::string reason = std::string("KR508_") + kr508::faultKindName(fault.kind);
    Tango::Except::throw_exception(reason, fault.text.toStdString(), origin);
}

void KR508Device::readCodes(Tango::Attribute &att)
{
    // One copy for the whole loop, so the codes belong to one moment even if a ramp is moving on.
    const Snapshot s = host().snapshot();
    for (size_t i = 0; i < m_codes.size(); ++i)
        m_codes[i] = static_cast<Tango::DevShort>(s.held[i]);
    att.set_value(m_codes.data(), long(m_codes.size()));
}

void KR508Device::writeCodes(Tango::WAttribute &att)
{
    const Tango::DevShort *values = nullptr;
    att.get_write_value(values);
    const long n = att.get_write_value_length();
    // Checked before the copy below, which reads 256 values whatever the client sent.
    if (n != 256)
        raise({ Fault::Kind::Refused, QStringLiteral("codes takes 256 codes, not %1").arg(n) },
            "KR508::write_codes");
    kr508::Codes codes {};
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = values[i];
    // A Fault tests true when there is one, so f exists just where it is thrown.
    if (const Fault f = host().writeCodes(codes))
        raise(f, "KR508::write_codes");
}

void KR508Device::readTarget(Tango::Attribute &att)
{
    const Snapshot s = host().snapshot();
    for (size_t i = 0; i < m_target.size(); ++i)
        m_target[i] = static_cast<Tango::DevShort>(s.target[i]);
    att.set_value(m_target.data(), long(m_target.size()));
}

void KR508Device::readVolts(Tango::Attribute &att)
{
    const Snapshot s = host().snapshot();
    const kr508::ChannelMap &map = host().channelMap();
    // Channels count from 1 and the arrays from 0: channel 1 is in held[0] and m_volts[0], channel
    // 256 in place 255.
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        // NaN marks a channel whose map entry has no volts, since 0 would read as a real voltage.
        m_volts[size_t(ch - 1)] = map.channel(ch).hasVolts()
            ? map.volts(ch, s.held[size_t(ch - 1)])
            : std::numeric_limits<double>::quiet_NaN();
    }
    att.set_value(m_volts.data(), long(m_volts.size()));
}

void KR508Device::writeVolts(Tango::WAttribute &att)
{
    const Tango::DevDouble *values = nullptr;
    att.get_write_value(values);
    const long n = att.get_write_value_length();
    if (n != 256)
        raise({ Fault::Kind::Refused, QStringLiteral("volts takes 256 values, not %1").arg(n) },
            "KR508::write_volts");
    // A fixed-size copy of Tango's buffer, passed on in volts: turning them into codes is left to
    // the host.
    std::array<double, 256> volts {};
    for (size_t i = 0; i < volts.size(); ++i)
        volts[i] = values[i];
    if (const Fault f = host().writeVolts(volts))
        raise(f, "KR508::write_volts");
}

void KR508Device::readReadback(Tango::Attribute &att, bool adc)
{
    const Snapshot s = host().snapshot();
    for (size_t i = 0; i < m_readback.size(); ++i)
        m_readback[i] = adc ? s.adcOut[i] : s.dFb[i];
    att.set_value(m_readback.data(), long(m_readback.size()));
    // Only adcOut carries the alarm; dFb keeps its quality even when the same snapshot is outside
    // the limits.
    if (adc && s.readbackOutside)
        att.set_quality(Tango::ATTR_ALARM);
}

void KR508Device::readRecordingFile(Tango::Attribute &att)
{
    // Tango wants the address of a string pointer and reads through it after this returns, so both
    // the text and the pointer are members. The const_cast only fits Tango's type.
    m_recordText = host().snapshot().recordFile.toStdString();
    m_recordName = const_cast<char *>(m_recordText.c_str());
    att.set_value(&m_recordName);
}

void KR508Device::setChannel(const Tango::DevVarLongArray *in)
{
    // The count comes first because both elements are read below. Channel and code go to the host
    // as given, and its fault is thrown.
    if (in->length() != 2)
        raise({ Fault::Kind::Refused, QStringLiteral("SetChannel takes [channel, code]") },
            "KR508::SetChannel");
    if (const Fault f = host().setChannel(int((*in)[0]), int((*in)[1])))
        raise(f, "KR508::SetChannel");
}

void KR508Device::stop()
{
    host().stop();
}

Tango::DevVarLongStringArray *KR508Device::readRegisters(Tango::DevShort dac)
{
    // Refused here, before the host is called: 0 and 21 both stop at this line.
    if (dac < 1 || dac > kDacs)
        raise({ Fault::Kind::Refused, QStringLiteral("DAC %1 is not 1 to 20").arg(dac) },
            "KR508::ReadRegisters");
    const kr508::RegisterReading r = host().readRegisters(dac);
    if (r.fault)
        raise(r.fault, "KR508::ReadRegisters");
    // Allocated after both checks, so a throw from them leaves nothing to free. Ownership goes to
    // the caller and on to Tango.
    auto *out = new Tango::DevVarLongStringArray;
    const auto fields = icd::registerFields(r.fields);
    // Sized for the bytes and then the fields: seven bytes and twelve fields make 19 numbers and
    // 12 names, so svalue[0] names lvalue[7] and svalue[11] names lvalue[18].
    out->lvalue.length(CORBA::ULong(r.reply.size() + int(fields.size())));
    out->svalue.length(CORBA::ULong(fields.size()));
    CORBA::ULong at = 0;
    for (const char byte : r.reply)
        out->lvalue[at++] = static_cast<unsigned char>(byte);
    for (CORBA::ULong i = 0; i < fields.size(); ++i) {
        out->lvalue[at++] = Tango::DevLong(fields[i].value);
        // The sequence frees its strings when it is destroyed, so it needs a copy of its own.
        out->svalue[i] = CORBA::string_dup(fields[i].name);
    }
    return out;
}

void KR508Device::configureRegisters(const Tango::DevVarLongArray *in)
{
    if (in->length() != 9)
        raise({ Fault::Kind::Refused,
                  QStringLiteral("ConfigureRegisters takes [dac, channel, en_tadc, fbk_en, "
                                 "temptest_en, test_tadc, trig_tadc, icon18, n_clkdiv18]") },
            "KR508::ConfigureRegisters");
    icd::RegConfig c;
    // The order is that of the list in the message above and in the command's description. A flag
    // is set by any value but 0, so 2 counts as true.
    c.dacNumber = int((*in)[0]);
    c.channel = int((*in)[1]);
    c.enTadc = (*in)[2] != 0;
    c.fbkEn = (*in)[3] != 0;
    c.tempTestEn = (*in)[4] != 0;
    c.testTadc = (*in)[5] != 0;
    c.trigTadc = (*in)[6] != 0;
    c.icon18 = int((*in)[7]);
    c.nClkDiv18 = int((*in)[8]);
    if (const Fault f = host().configureRegisters(c))
        raise(f, "KR508::ConfigureRegisters");
}

void KR508Device::reset()
{
    if (const Fault f = host().reset())
        raise(f, "KR508::Reset");
}

void KR508Device::on()
{
    if (const Fault f = host().on())
        raise(f, "KR508::On");
}

void KR508Device::off()
{
    host().off();
}

// Tests the pointer instead of going through host(), which would throw where a device has no host
// and so keep the signal handler from the boards after it. The host itself stays.
void KR508Device::closeBoard()
{
    if (m_host)
        m_host->off();
}

// ---- The class.

KR508Class *KR508Class::s_instance = nullptr;

KR508Class::KR508Class(std::string &name)
    : Tango::DeviceClass(name)
{
}

KR508Class *KR508Class::init(const char *name)
{
    // Tango wants one object per device class: the first call makes it with the name given, and
    // later calls return it and ignore theirs.
    if (!s_instance) {
        std::string n(name);
        s_instance = new KR508Class(n);
    }
    return s_instance;
}

void KR508Class::signal_handler(long)
{
    // A stop signal: every board closed here, after its frame in flight, before Tango's own
    // shutdown (which a second signal close behind can crash in libtango 9.3).
    for (Tango::DeviceImpl *dev : get_device_list())
        device(dev)->closeBoard();
}

void KR508Class::command_factory()
{
    // Registered this way, the signal reaches signal_handler() on a thread of Tango's, not in the
    // interrupted code, so the handler may take locks and wait for a board.
    register_signal(SIGINT);
    register_signal(SIGTERM);
    command_list.push_back(new LongsCmd("SetChannel", &KR508Device::setChannel,
        "[channel 1..256, code]: one channel through the gate, the others as they are"));
    command_list.push_back(new VoidCmd("Stop", &KR508Device::stop));
    command_list.push_back(new ReadRegistersCmd);
    command_list.push_back(new LongsCmd("ConfigureRegisters", &KR508Device::configureRegisters,
        "[dac, channel, en_tadc, fbk_en, temptest_en, test_tadc, trig_tadc, icon18, n_clkdiv18]"));
    command_list.push_back(new VoidCmd("Reset", &KR508Device::reset));
    command_list.push_back(new VoidCmd("On", &KR508Device::on));
    command_list.push_back(new VoidCmd("Off", &KR508Device::off));
}

void KR508Class::attribute_factory(std::vector<Tango::Attr *> &attributes)
{
    // The names codes, adcOut and dFb appear again as strings in init_device() and onChange();
    // renamed only here, their events would no longer find the attribute.
    attributes.push_back(new CodesAttr);
    attributes.push_back(new TargetAttr);
    attributes.push_back(new VoltsAttr);
    attributes.push_back(new ReadbackAttr("adcOut", true));
    attributes.push_back(new ReadbackAttr("dFb", false));
    attributes.push_back(new RecordingAttr);
}

void KR508Class::device_factory(const Tango::DevVarStringArray *names)
{
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        std::string name((*names)[i].in());
        // The constructor already opens the board, so the boards are opened one after another in
        // the order of the names.
        auto *dev = new KR508Device(this, name);
        device_list.push_back(dev);
        // With a real database the device is registered there. With the file database, or none, it
        // is bound under its own name instead, which is how a client finds it directly at the
        // server's endpoint.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(dev);
        else
            export_device(dev, dev->get_name().c_str());
    }
}

} // namespace tango508

// Tango calls this as the server starts. The string is the class name under which the database
// lists the server's devices.
void Tango::DServer::class_factory()
{
    add_class(tango508::KR508Class::init("KR508"));
}
