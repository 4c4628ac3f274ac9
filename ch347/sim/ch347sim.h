/*
 * Control interface of the CH347 stand-in: how tests and demos shape the simulated world and
 * look at what reached the emulated KR508 boards. The product never calls these.
 *
 * One world per process, shared by everything that links the stand-in. Sixteen slots, device
 * index 0 to 15; an index outside that range is ignored and the call returns 0. Every function
 * may be called at any time and in any order. The world is guarded by one lock, so calls from
 * several threads are safe, though the vendor calls of one index are not meant to race.
 */
#ifndef CH347SIM_H
#define CH347SIM_H

#include "ch347.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Empty world: no bridges; every counter, queue, stored setting and fault cleared. */
CH347_EXPORT void ch347sim_reset(void);
/* The world as loaded: one bridge at index 0, chip mode 1, power-on board; all else cleared. */
CH347_EXPORT void ch347sim_default(void);

/* Plugs in a bridge with a power-on board (replacing one that sits there). description is its
 * interface description text (NULL: the default text); the other texts are the defaults. */
CH347_EXPORT int ch347sim_attach(int index, int chipMode, const char *description);
/* Unplugs it: from now on the slot behaves as empty, also for handles opened before. */
CH347_EXPORT int ch347sim_detach(int index);

/* The next count calls of the vendor function named call (e.g. "CH347Uart_Write") fail: an int
 * result is 0, an open returns CH347_INVALID_HANDLE. count 0 clears the fault. Returns 1 when
 * call names a vendor function. */
CH347_EXPORT int ch347sim_fail(const char *call, int count);
/* How often call was made for index (-1: for any index) since the last reset; call NULL
 * counts every vendor call. */
CH347_EXPORT int ch347sim_calls(const char *call, int index);

/* Return the total number of bytes the host wrote to that UART (SPI) since the last reset, and
 * copy out, oldest first and up to cap bytes, those kept: each side of each bridge keeps the
 * newest 16 MiB written (a ring). buf may be NULL with cap 0. */
CH347_EXPORT long ch347sim_uart_written(int index, unsigned char *buf, long cap);
CH347_EXPORT long ch347sim_spi_written(int index, unsigned char *buf, long cap);

/* Queue bytes for the host to read, readable at once and ahead of any later board reply. */
CH347_EXPORT int ch347sim_uart_inject(int index, const unsigned char *bytes, long n);
/* A register reply becomes readable only ms after its request (default 0). */
CH347_EXPORT int ch347sim_reply_delay(int index, int ms);

/* Makes the board's on-chip ADC less ideal: settings as "gain=1.01,offset=-3,noise=0.5,seed=7,
 * missing=100:511" (any subset; NULL or "" makes it ideal again, as at power-on). ADC_OUT becomes
 * round(gain * code + offset + normal noise of that spread), clipped to 0..1023, never one of the
 * missing codes; D_FB stays the channel's code. Returns 1 when the settings were taken, 0 (the
 * ADC unchanged) when they were refused. */
CH347_EXPORT int ch347sim_adc(int index, const char *settings);

/* ICD frames received over the UART, good (1) or bad (0). */
CH347_EXPORT int ch347sim_frames(int index, int good);
/* SPI packets received, good (1) or bad (0). */
CH347_EXPORT int ch347sim_packets(int index, int good);
/* The board's output code of channel 1 to 256 (0 for a channel outside that range). */
CH347_EXPORT int ch347sim_code(int index, int channel);

/* Copies out the record last stored by CH347SPI_Init; returns 1 when one was stored. */
CH347_EXPORT int ch347sim_spi_config(int index, unsigned char record20[20]);
/* The line parameters last stored by CH347Uart_Init; returns 1 when some were stored. Any
 * pointer may be NULL. */
CH347_EXPORT int ch347sim_uart_config(int index, unsigned long *baudRate, int *dataBits,
    int *parity, int *stopBits, int *byteTimeout);

/* Siblings of the list above. */

/* The last good ICD frame: type, selectors p0 and p1, counter. Returns 1 when there was one. */
CH347_EXPORT int ch347sim_last_frame(int index, int *type, int *p0, int *p1, int *counter);
/* The last good SPI packet, copied out (339 bytes). Returns 1 when there was one. */
CH347_EXPORT int ch347sim_last_packet(int index, unsigned char packet339[339]);
/* Whether the bridge's UART (device side) is open through the vendor calls: 1 open, 0 not. */
CH347_EXPORT int ch347sim_uart_is_open(int index);
CH347_EXPORT int ch347sim_device_is_open(int index);
/* Moves the stand-in's clock ms forward (ms >= 0), so a reply delay runs out without waiting;
 * a sleeper installed by a test can call it. Returns 1, 0 for a negative ms. */
CH347_EXPORT int ch347sim_advance_ms(int ms);
/* Stored time-outs of the device side (uart 0) or the UART side (uart 1), as the time-out calls
 * last set them (0 and 0 at power-on). Any pointer may be NULL. */
CH347_EXPORT int ch347sim_timeouts(
    int index, int uart, unsigned long *writeMs, unsigned long *readMs);

/* The vendor calls made since the last reset, oldest first, one line a call: its name, a blank
 * and the device index as passed, in decimal ("CH347CloseDevice 3\n"); the latest 65,536 are
 * kept. Copies up to cap - 1 bytes and a NUL into buf; returns the length of the whole text.
 * buf may be NULL with cap 0. */
CH347_EXPORT long ch347sim_call_log(char *buf, long cap);
/* While on (non-zero), CH347Uart_Write, CH347SPI_SetChipSelect and CH347SPI_WriteRead report
 * success at once: not counted, not logged, nothing reaches a board, no lock taken. For
 * measuring the host's own work. Off at reset. Returns 1. */
CH347_EXPORT int ch347sim_instant_transfers(int on);
/* What the bridge clocks back into the buffer of CH347SPI_WriteRead: every byte set to byte
 * (0 to 255), or -1 for zeros, the default. Reset and attach set -1. */
CH347_EXPORT int ch347sim_spi_readback(int index, int byte);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CH347SIM_H */
