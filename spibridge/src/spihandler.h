#ifndef SPIBRIDGE_SPIHANDLER_H
#define SPIBRIDGE_SPIHANDLER_H

#include "spipacket.h"

#include <ch347.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Logger;

// The working object behind SpiApi and the library's only caller of the CH347 library: keeps
// the bridges in a device table, sets up their SPI side, builds and sends the packets and owns
// the log. Shared by every SpiApi copy; used by one thread at a time.
class SpiHandler
{
public:
    using Record = std::shared_ptr<_DEV_INFOR>;

    // No vendor call, no file, no output.
    SpiHandler();
    // Closes every bridge of the device table (ascending index) that no other handler of the
    // process still holds, then ends the log.
    ~SpiHandler();

    SpiHandler(const SpiHandler &) = delete;
    SpiHandler &operator=(const SpiHandler &) = delete;

    // Probes indices 0 to 15 and keeps the bridges that open and have an SPI side (chip mode
    // other than 3) open, entered in the device table. Returns this scan's records, ascending.
    // Entries of earlier scans stay in the table even when their bridge is gone.
    std::vector<Record> scanDevices();
    // openDevice for every entry of the table, ascending; true when every one succeeded (also
    // for an empty table). Every entry is tried whatever the earlier ones gave.
    bool openDevices();
    // Opens the bridge of record (again), sets 1000 ms time-outs and initialises SPI mode 1,
    // fastest clock, MSB first, 0xFF driven while reading. "OpenDevice failed" / "init SPI
    // error" on failure.
    bool openDevice(Record record);
    // Closes every bridge of the table, ascending, unless another handler of the process still
    // holds it; the entries stay.
    void closeDevices();
    // Switches the packet dump; the first switch-on creates the log (console and "debug.log").
    void setDebug(bool on);
    std::string getLastError() const { return lastError; }

    // Packet operations, in the order a send uses them.
    void setCommand(std::uint8_t command, CommandParams params);
    // length 1: the first code as 16 bits, the rest of the data area zero; otherwise the codes
    // packed.
    void setData(std::uint16_t length, std::vector<std::uint16_t> values);
    // 256 codes, the low 10 bits of each, MSB first, into 320 bytes. Missing codes count as 0.
    static std::vector<std::uint8_t> packValues(const std::vector<std::uint16_t> &values);
    static void fillChecksums(SpiPacket &packet);
    // Chip select, then counter and checksums, dump, and one 339-byte write-read. "Chip select
    // error" (counter unchanged, nothing dumped or sent) when the chip select fails.
    bool sendPacket(std::uint8_t index);

    const SpiPacket &currentPacket() const { return packet; }

    // Failures are numbered on one clock per handler: the handler's own, and the refusals of
    // each SpiApi sharing it (kept here by object, so a SpiApi holds nothing but its text), so
    // that a SpiApi can tell whether its own refusal or the handler's last failure came later.
    std::uint64_t lastErrorSerial() const { return errorSerial; }
    void noteRefusal(const void *client);
    // 0 when client never refused anything through this handler.
    std::uint64_t refusalOf(const void *client) const;
    // A copied object inherits the refusal time of the one it copies; 0 forgets it.
    void setRefusal(const void *client, std::uint64_t serial);
    void forget(const void *client);

private:
    void fail(const char *text);
    // Closes an index a scan opened but does not keep.
    void releaseProbe(std::uint32_t index);

    SpiPacket packet;
    std::map<std::uint8_t, Record> devices;
    std::string lastError;
    std::int32_t counter = 0;
    bool debugOn = false;
    std::shared_ptr<Logger> logger;
    bool opened = false;
    std::uint64_t failureClock = 0;
    std::uint64_t errorSerial = 0;
    std::map<const void *, std::uint64_t> refusals;
};

#endif // SPIBRIDGE_SPIHANDLER_H
