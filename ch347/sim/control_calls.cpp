// The ch347sim_* control calls: shape the world and look at what reached the boards.
#include "ch347sim.h"
#include "world.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

using ch347sim::Bridge;
using ch347sim::World;

namespace {

using Lock = std::lock_guard<std::mutex>;

// Apart from fetching the mutex and setting the instant-transfer switch, the calls below use the
// world only with its lock held.
World &world()
{
    return World::instance();
}

// Limits the upper end only: a count of 3,000,000,000 comes back as 2,147,483,647 instead of
// wrapping.
int clampToInt(long long n)
{
    return static_cast<int>(std::min<long long>(n, INT_MAX));
}

// Returns the total written, not the number of bytes copied: after 20 MiB written, cap 100 copies
// the 100 oldest kept bytes and returns 20,971,520. A cap of 0 or less must not reach the cast,
// where a negative one would become a huge size.
long copyOut(const ch347sim::WrittenRing &ring, unsigned char *buf, long cap)
{
    if (cap > 0)
        ring.copyOut(buf, static_cast<std::size_t>(cap));
    return static_cast<long>(std::min<uint64_t>(ring.total(), LONG_MAX));
}

} // namespace

extern "C" {

void ch347sim_reset(void)
{
    Lock lock(world().mutex());
    world().reset();
}

void ch347sim_default(void)
{
    Lock lock(world().mutex());
    world().setDefault();
}

int ch347sim_attach(int index, int chipMode, const char *description)
{
    Lock lock(world().mutex());
    return world().attach(index, chipMode, description) ? 1 : 0;
}

int ch347sim_detach(int index)
{
    Lock lock(world().mutex());
    return world().detach(index) ? 1 : 0;
}

int ch347sim_fail(const char *call, int count)
{
    Lock lock(world().mutex());
    return world().setFault(call, count) ? 1 : 0;
}

int ch347sim_calls(const char *call, int index)
{
    Lock lock(world().mutex());
    return clampToInt(world().calls(call, index));
}

long ch347sim_uart_written(int index, unsigned char *buf, long cap)
{
    Lock lock(world().mutex());
    // The pointer is used only under the lock, as another thread could detach or replace the
    // bridge. An empty slot gives 0, the same as a bridge nothing was written to.
    const Bridge *b = world().bridge(index);
    return b ? copyOut(b->uartWritten, buf, cap) : 0;
}

long ch347sim_spi_written(int index, unsigned char *buf, long cap)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b ? copyOut(b->spiWritten, buf, cap) : 0;
}

int ch347sim_uart_inject(int index, const unsigned char *bytes, long n)
{
    Lock lock(world().mutex());
    Bridge *b = world().bridge(index);
    // n is checked before the cast to an unsigned size; NULL bytes are accepted when n is 0.
    if (!b || n < 0 || (!bytes && n > 0))
        return 0;
    // The UART need not be open: bytes queued now stay until a read after CH347Uart_Open. What
    // exceeds the queue's capacity is dropped, and the result is still 1.
    b->replies.pushNow(bytes, static_cast<std::size_t>(n), world().now());
    return 1;
}

int ch347sim_reply_delay(int index, int ms)
{
    Lock lock(world().mutex());
    Bridge *b = world().bridge(index);
    if (!b || ms < 0)
        return 0;
    // Used when a later write produces a reply; replies already queued keep their time. After a
    // cut from 100 ms to 0, a new reply still waits behind an older one that is not due.
    b->replyDelay = std::chrono::milliseconds(ms);
    return 1;
}

int ch347sim_adc(int index, const char *settings)
{
    // Starts afresh on each call, so settings do not add up: "offset=-3" after "gain=1.01" leaves
    // the gain ideal again. NULL or "" skips the parser and keeps these defaults.
    ch347sim::AdcParams params;
    std::string reason;
    if (settings && *settings && !ch347sim::parseAdcParams(settings, &params, &reason))
        return 0;
    Lock lock(world().mutex());
    Bridge *b = world().bridge(index);
    if (!b)
        return 0;
    b->board.setAdc(params);
    return 1;
}

int ch347sim_advance_ms(int ms)
{
    Lock lock(world().mutex());
    if (ms < 0)
        return 0;
    // The clock is shared by all bridges, so queued replies of every index come closer to being
    // due.
    world().advance(std::chrono::milliseconds(ms));
    return 1;
}

int ch347sim_frames(int index, int good)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b ? clampToInt(b->board.frames(good != 0)) : 0;
}

int ch347sim_packets(int index, int good)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b ? clampToInt(b->board.packets(good != 0)) : 0;
}

int ch347sim_code(int index, int channel)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b ? b->board.code(channel) : 0;
}

int ch347sim_spi_config(int index, unsigned char record20[20])
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    // The flag tells a stored record from the zeros of power-on. CH347CloseDevice leaves both
    // alone, so the record can still be read after a close.
    if (!b || !b->spiConfigStored)
        return 0;
    if (record20)
        std::memcpy(record20, &b->spiConfig, sizeof b->spiConfig);
    return 1;
}

int ch347sim_uart_config(
    int index, unsigned long *baudRate, int *dataBits, int *parity, int *stopBits, int *byteTimeout)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    if (!b || !b->uartLineStored)
        return 0;
    const ch347sim::UartLine &line = b->uartLine;
    if (baudRate)
        *baudRate = line.baudRate;
    if (dataBits)
        *dataBits = line.dataBits;
    if (parity)
        *parity = line.parity;
    if (stopBits)
        *stopBits = line.stopBits;
    if (byteTimeout)
        *byteTimeout = line.byteTimeout;
    return 1;
}

int ch347sim_last_frame(int index, int *type, int *p0, int *p1, int *counter)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    ch347sim::LastFrame frame;
    if (!b || !b->board.lastFrame(frame))
        return 0;
    if (type)
        *type = frame.type;
    if (p0)
        *p0 = frame.p0;
    if (p1)
        *p1 = frame.p1;
    if (counter)
        *counter = frame.counter;
    return 1;
}

int ch347sim_last_packet(int index, unsigned char packet339[339])
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    // A local copy lets the caller pass NULL just to ask whether a packet arrived, and leaves the
    // caller's buffer untouched when none did.
    uint8_t packet[ch347sim::kSpiPacketSize];
    if (!b || !b->board.lastPacket(packet))
        return 0;
    if (packet339)
        std::memcpy(packet339, packet, sizeof packet);
    return 1;
}

int ch347sim_uart_is_open(int index)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b && b->uartOpen ? 1 : 0;
}

int ch347sim_device_is_open(int index)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    return b && b->deviceOpen ? 1 : 0;
}

int ch347sim_timeouts(int index, int uart, unsigned long *writeMs, unsigned long *readMs)
{
    Lock lock(world().mutex());
    const Bridge *b = world().bridge(index);
    if (!b)
        return 0;
    const ch347sim::Timeouts &t = uart ? b->uartTimeouts : b->deviceTimeouts;
    if (writeMs)
        *writeMs = t.writeMs;
    if (readMs)
        *readMs = t.readMs;
    return 1;
}

long ch347sim_call_log(char *buf, long cap)
{
    Lock lock(world().mutex());
    const std::string text = world().callLog();
    if (buf && cap > 0) {
        // One byte is reserved for the NUL. For the 19-character text "CH347CloseDevice 3\n" and
        // cap 10, 9 characters are copied, buf[9] is the NUL and 19 is returned; a buffer for the
        // whole text needs the result plus 1.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(cap - 1));
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return static_cast<long>(text.size());
}

int ch347sim_instant_transfers(int on)
{
    // Set without the lock, just as the transfer calls test it before taking one, so the flag must
    // stay usable from several threads without the mutex.
    world().setInstantTransfers(on != 0);
    return 1;
}

int ch347sim_spi_readback(int index, int byte)
{
    Lock lock(world().mutex());
    return world().setSpiReadBack(index, byte) ? 1 : 0;
}

} // extern "C"
