// The Tango device class KR508: one device a board, each with its own session (BoardHost) and
// its own thread of event pushes. Requests run on Tango's threads under the device's lock; reads
// answer from the host's snapshot, writes return once the session accepted or refused them.
#ifndef KR508_TANGO_DEVICE_H
#define KR508_TANGO_DEVICE_H

#include "boardhost.h"
#include "eventpusher.h"

#include <array>
#include <memory>
#include <string>
#include <tango.h>

namespace tango508 {

class KR508Device : public Tango::Device_5Impl
{
public:
    KR508Device(Tango::DeviceClass *cl, std::string &name);
    ~KR508Device() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    void readCodes(Tango::Attribute &att);
    void writeCodes(Tango::WAttribute &att);
    void readTarget(Tango::Attribute &att);
    void readVolts(Tango::Attribute &att);
    void writeVolts(Tango::WAttribute &att);
    void readReadback(Tango::Attribute &att, bool adc);
    void readRecordingFile(Tango::Attribute &att);

    void setChannel(const Tango::DevVarLongArray *in);
    void stop();
    Tango::DevVarLongStringArray *readRegisters(Tango::DevShort dac);
    void configureRegisters(const Tango::DevVarLongArray *in);
    void reset();
    void on();
    void off();
    // The stop signals' way out: the board closed after its frame in flight.
    void closeBoard();

private:
    BoardSettings readProperties();
    void onChange(Change change, const Snapshot &snap);
    // Throws the fault as a DevFailed, its text the session's own.
    static void raise(const kr508::Fault &fault, const char *origin);
    BoardHost &host();

    std::unique_ptr<EventPusher> m_pusher;
    std::unique_ptr<BoardHost> m_host;
    // The buffers Tango reads an attribute's value from after read returns.
    std::array<Tango::DevShort, 256> m_codes {};
    std::array<Tango::DevShort, 256> m_target {};
    std::array<Tango::DevDouble, 256> m_volts {};
    std::array<Tango::DevLong, kDacs> m_readback {};
    std::string m_recordText;
    Tango::DevString m_recordName = nullptr;
    std::string m_status;
    // The pusher's thread only.
    Tango::DevState m_pushedState = Tango::UNKNOWN;
};

class KR508Class : public Tango::DeviceClass
{
public:
    static KR508Class *init(const char *name);
    void signal_handler(long signo) override;

protected:
    explicit KR508Class(std::string &name);
    void command_factory() override;
    void attribute_factory(std::vector<Tango::Attr *> &attributes) override;
    void device_factory(const Tango::DevVarStringArray *names) override;

private:
    static KR508Class *s_instance;
};

} // namespace tango508

#endif
