/*
 * spibridge: drives the KR508 board over the SPI side of a CH347 USB bridge.
 *
 * One class, SpiApi, and three plain records. A client
 *  1. constructs a SpiApi (no device is touched, no file created, nothing printed);
 *  2. optionally calls debug(true) to have every packet dumped to the console and "debug.log";
 *  3. calls initUsbDevice() once to find, open and set up the bridges, and picks one DevSimple;
 *  4. calls applyArg() as often as needed with that DevSimple;
 *  5. destroys the SpiApi and its copies; the last one closes every bridge the library opened.
 *
 * Standard-library objects (std::string, std::vector) cross the library boundary by value, so a
 * client must be built with the same compiler and standard library as the library.
 *
 * Threads: the library starts none. A SpiApi and every copy sharing its handler must be used
 * from one thread at a time; separate SpiApi objects may be used on separate threads, and one
 * going does not close a bridge another still uses. No operation throws, except that allocation
 * failures propagate as the standard library raises them.
 */
#ifndef SPIBRIDGE_SPIAPI_H
#define SPIBRIDGE_SPIAPI_H

#include <cstdint>
#include <memory>
#include <spibridge/spibridge_export.h>
#include <string>
#include <vector>

class SpiHandler;

// One bridge found by SpiApi::initUsbDevice(), copied from the bridge's device-information
// record. Only `index` is read back by applyArg(); the rest is for showing the bridge.
struct DevSimple
{
    // The CH347 device index, 0 to 15, under which the bridge was found and opened.
    std::uint8_t index;
    // The device path, all 260 bytes as the bridge reported them (not necessarily a C string).
    std::uint8_t devicePath[260];
    // The texts are NUL-terminated; every byte after the NUL is zero. A text that filled its
    // whole 64-byte field without a NUL is cut to its first 63 characters.
    char deviceId[64];
    // The USB interface number.
    std::uint8_t interfaceNumber;
    char product[64];
    char manufacturer[64];
};

// The command of one packet. Only the low byte of each field is used.
struct SetCommandArg
{
    // 2: same value to the addressed DACs; 3: a different value per DAC (the packet then always
    // carries group selector 3, the single DAC, whatever `group` holds).
    std::int32_t command;
    // 0xAA all DACs, 1 the A/B groups, 2 the OPA groups, 3 a single DAC.
    std::int32_t group;
    // The 1-based position within the group, or 0xAA together with group 0xAA.
    std::int32_t subGroup;
};

// The DAC codes of one packet: exactly 1 code (sent as a single 16-bit value) or exactly 256
// codes, channel 1 first (sent packed, the low 10 bits of each). Any other count is refused.
struct SetVotegeArg
{
    std::vector<std::uint16_t> values;
};

class SPIBRIDGE_EXPORT SpiApi
{
public:
    // Creates a new handler; no I/O of any kind.
    SpiApi();
    // A copy shares the handler (device table, packet counter, log); lastError is copied by
    // value and is separate in each object from then on.
    SpiApi(const SpiApi &other);
    SpiApi &operator=(const SpiApi &other);
    // The last SpiApi sharing a handler destroys it: every bridge the library opened is closed,
    // in ascending index order, and the log (if any) gets its end banner.
    ~SpiApi();

    // Probes device indices 0 to 15, keeps the bridges that have an SPI side open and sets
    // their SPI interface up. Returns them in ascending index order; empty when none was found.
    // Never fails: a bridge whose SPI set-up failed is listed all the same, and the reason is
    // left for getLastError().
    std::vector<DevSimple> initUsbDevice();

    // While on, every packet sent is dumped in hex to the console and to "debug.log" in the
    // current directory. The first switch-on creates the log (appending to the file) and writes
    // "turn on debug output"; switching off keeps the log open until the handler goes.
    void debug(bool on);

    // Builds one packet from the command and the codes and sends it to the bridge at
    // device.index (only that field is read). Returns true when the chip select and the
    // 339-byte transfer both succeeded. A count of codes other than 1 or 256 is refused with
    // false, "param is unavailable" and no device call.
    bool applyArg(DevSimple device, SetCommandArg command, SetVotegeArg values);

    // The text of the most recent failure seen through this object: its own refusal ("param is
    // unavailable") or the handler's ("OpenDevice failed", "init SPI error", "Chip select
    // error"), whichever came last. Empty when nothing has failed yet. Nothing clears it; a
    // later success leaves it as it was.
    std::string getLastError() const;

private:
    std::shared_ptr<SpiHandler> handler;
    // Nothing else: clients allocate objects of exactly these two members.
    std::string lastError;
};

#endif // SPIBRIDGE_SPIAPI_H
