/*
 * Our declarations of the CH347 USB bridge library calls that KR508 and spibridge use.
 *
 * They are written from what the two deliverables need of each call: argument order, widths and
 * the meaning of the result. The same declarations serve the vendor's library (linked instead
 * of the stand-in when the project is configured with KR508_CH347_LIBRARY) and our stand-in in
 * ch347/sim.
 *
 * Conventions for every call:
 *  - the first argument is the device index, 0 to 15;
 *  - an int result is non-zero on success and 0 on failure;
 *  - an open returns a handle, CH347_INVALID_HANDLE (all bits set) on failure;
 *  - calls block until the bridge answered or the time-outs set for it ran out;
 *  - none of them is safe to call from two threads for the same index at once.
 */
#ifndef CH347_H
#define CH347_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CH347_CALL __stdcall
#else
#define CH347_CALL
#endif

#if defined(_WIN32) && defined(CH347_BUILDING_STANDIN)
#define CH347_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define CH347_EXPORT __declspec(dllimport)
#elif defined(CH347_BUILDING_STANDIN)
#define CH347_EXPORT __attribute__((visibility("default")))
#else
#define CH347_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *CH347_HANDLE;
#define CH347_INVALID_HANDLE ((CH347_HANDLE)(intptr_t)-1)

enum {
    CH347_MAX_DEVICES = 16,
    CH347_TEXT_FIELD_SIZE = 64,
    CH347_DEVICE_PATH_SIZE = 260,
    CH347_DEV_INFOR_SIZE = 545,
    CH347_SPI_CONFIG_SIZE = 20,
    /* Chip mode 3 has no SPI side; both SPI enumerations skip it. */
    CH347_CHIP_MODE_NO_SPI = 3
};

#pragma pack(push, 1)

/* The device-information record, 545 bytes. Only the named fields are read by us; texts end
 * at their first NUL byte or at the end of their field, whichever comes first. */
typedef struct _DEV_INFOR
{
    uint8_t index; /*   0: device index */
    uint8_t devicePath[260]; /*   1: device path text */
    uint8_t reserved261[2]; /* 261 */
    uint8_t deviceId[64]; /* 263: device identifier text */
    uint8_t chipMode; /* 327: chip mode (3: no SPI) */
    uint8_t reserved328[13]; /* 328 */
    uint8_t interfaceNumber; /* 341: USB interface number */
    uint8_t reserved342[2]; /* 342 */
    uint8_t product[64]; /* 344: product text */
    uint8_t manufacturer[64]; /* 408: manufacturer text */
    uint8_t reserved472[8]; /* 472 */
    uint8_t interfaceDescription[64]; /* 480: interface description, the name shown in lists */
    uint8_t reserved544; /* 544 */
} _DEV_INFOR;

/* The SPI configuration record, 20 bytes. Only the first three bytes and byte 5 have a meaning
 * we rely on; the others are carried as the bridge reported them. */
typedef struct spiCon
{
    uint8_t mode; /* 0: SPI mode 0 to 3 */
    uint8_t clock; /* 1: clock selector, 0 (60 MHz) to 7 (468.75 kHz) */
    uint8_t bitOrder; /* 2: 0 LSB first, 1 MSB first */
    uint8_t reserved3[2]; /* 3 */
    uint8_t readFill; /* 5: byte driven on the data-out line while reading */
    uint8_t reserved6[14]; /* 6 */
} spiCon;

#pragma pack(pop)

/* Device calls. */
CH347_EXPORT CH347_HANDLE CH347_CALL CH347OpenDevice(uint32_t index);
/* Also releases what CH347Uart_Open or a failed open left behind. */
CH347_EXPORT int CH347_CALL CH347CloseDevice(uint32_t index);
/* Fills *info when a bridge is at the index; leaves it untouched otherwise. */
CH347_EXPORT int CH347_CALL CH347GetDeviceInfor(uint32_t index, _DEV_INFOR *info);
CH347_EXPORT int CH347_CALL CH347GetVersion(uint32_t index, uint8_t *driverVersion,
    uint8_t *libraryVersion, uint8_t *deviceRelease, uint8_t *chipType);
/* Time-outs in milliseconds. */
CH347_EXPORT int CH347_CALL CH347SetTimeout(
    uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs);

/* UART calls. */
CH347_EXPORT CH347_HANDLE CH347_CALL CH347Uart_Open(uint32_t index);
CH347_EXPORT int CH347_CALL CH347Uart_Close(uint32_t index);
CH347_EXPORT int CH347_CALL CH347Uart_GetDeviceInfor(uint32_t index, _DEV_INFOR *info);
CH347_EXPORT int CH347_CALL CH347Uart_SetTimeout(
    uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs);
/* parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits: 0 one, 1 one and a half, 2 two;
 * byteTimeout in milliseconds. */
CH347_EXPORT int CH347_CALL CH347Uart_Init(uint32_t index, uint32_t baudRate, uint8_t dataBits,
    uint8_t parity, uint8_t stopBits, uint8_t byteTimeout);
/* *length: in, bytes to send; out, bytes sent. */
CH347_EXPORT int CH347_CALL CH347Uart_Write(uint32_t index, void *buffer, uint32_t *length);
/* *length: in, the buffer's size; out, bytes received (0 is a success). */
CH347_EXPORT int CH347_CALL CH347Uart_Read(uint32_t index, void *buffer, uint32_t *length);
/* *count: received bytes waiting to be read. */
CH347_EXPORT int CH347_CALL CH347Uart_QueryBufUpload(uint32_t index, int64_t *count);

/* SPI calls. */
CH347_EXPORT int CH347_CALL CH347SPI_GetCfg(uint32_t index, spiCon *config);
CH347_EXPORT int CH347_CALL CH347SPI_Init(uint32_t index, spiCon *config);
CH347_EXPORT int CH347_CALL CH347SPI_SetChipSelect(uint32_t index, uint16_t enableSelect,
    uint16_t chipSelect, uint32_t autoDeselect, uint32_t selectDelay, uint32_t deselectDelay);
/* The buffer's bytes are sent and replaced by the bytes clocked in. */
CH347_EXPORT int CH347_CALL CH347SPI_WriteRead(
    uint32_t index, uint32_t chipSelect, uint32_t length, void *buffer);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define CH347_STATIC_ASSERT static_assert
#else
#define CH347_STATIC_ASSERT _Static_assert
#endif
CH347_STATIC_ASSERT(sizeof(_DEV_INFOR) == CH347_DEV_INFOR_SIZE, "device record is 545 bytes");
CH347_STATIC_ASSERT(sizeof(spiCon) == CH347_SPI_CONFIG_SIZE, "SPI record is 20 bytes");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, devicePath) == 1, "device path at 1");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, deviceId) == 263, "device ID at 263");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, chipMode) == 327, "chip mode at 327");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, interfaceNumber) == 341, "interface number at 341");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, product) == 344, "product at 344");
CH347_STATIC_ASSERT(offsetof(_DEV_INFOR, manufacturer) == 408, "manufacturer at 408");
CH347_STATIC_ASSERT(
    offsetof(_DEV_INFOR, interfaceDescription) == 480, "interface description at 480");
CH347_STATIC_ASSERT(offsetof(spiCon, readFill) == 5, "read fill byte at 5");

#endif /* CH347_H */
