// The ICD codec and the program's send path: CRC, packing, frame assembly, the whole path of
// a voltage command to the stand-in with recording and logging, recording alone, decoding.
#include "app_icd.h"
#include "bench_summary.h"
#include "bench_support.h"
#include "ch347.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "loghandler.h"
#include "wire.h"
#include "wire_reference.h"

#include <QByteArray>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using namespace bench;

// The send path less the stand-in's write is a difference; medians of several runs keep it steady.
void pairedCase(benchmark::internal::Benchmark *b)
{
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

// Long runs would otherwise keep every frame in the stand-in and in the recording file.
constexpr int64_t kFramesBetweenCleanups = 2048;

// The same CRC one bit at a time, as it would be written without a table: the scale the
// table form is judged against.
uint16_t crc16Bitwise(const QByteArray &data)
{
    return wireref::crcA(
        reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
}

// A code table that uses all ten bits, so no packing step meets only zeros.
void fillCodes(APP_Icd &icd)
{
    for (int row = 0; row < icd::kRows; ++row)
        for (int column = 0; column < icd::kColumns; ++column)
            icd.icd_dacValues[row][column] = (row * 16 + column) * 37 % (icd::kMaxCode + 1);
}

QByteArray packedCodes()
{
    APP_Icd icd;
    fillCodes(icd);
    return icd.ICD_packDacData(icd.icd_dacValues);
}

// The frame the send path writes, as the board receives it.
QByteArray sampleFrame()
{
    restartStandinUart();
    APP_Icd icd;
    fillCodes(icd);
    icd.icd_uart->Uart_enumDevice();
    icd.icd_uart->Uart_openDevice(0);
    icd.ICD_sendVolCmd(2, icd::kSelectAll, icd::kSelectAll);
    QByteArray frame(icd::kFrameSize, '\0');
    ch347sim_uart_written(0, reinterpret_cast<unsigned char *>(frame.data()), frame.size());
    ch347sim_default();
    return frame;
}

void BM_Crc16Table(benchmark::State &state)
{
    const QByteArray data = packedCodes();
    for (auto _ : state) {
        QByteArray crc = APP_Icd::ICD_crc16(data);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Crc16Table)->Name(names::kCrcTable);

void BM_Crc16Bitwise(benchmark::State &state)
{
    const QByteArray data = packedCodes();
    const QByteArray table = APP_Icd::ICD_crc16(data);
    const uint16_t slow = crc16Bitwise(data);
    if (static_cast<uint8_t>(table[0]) != (slow & 0xFF)
        || static_cast<uint8_t>(table[1]) != slow >> 8
        || crc16Bitwise(QByteArray("123456789")) != 0xBF05) {
        state.SkipWithError("the bit-by-bit CRC does not match the table CRC");
        return;
    }
    for (auto _ : state) {
        uint16_t crc = crc16Bitwise(data);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Crc16Bitwise)->Name(names::kCrcBitwise);

// The form that reading recordings back uses: sixteen tables, sixteen bytes a step.
void BM_Crc16Sliced(benchmark::State &state)
{
    const QByteArray data = packedCodes();
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const QByteArray table = APP_Icd::ICD_crc16(data);
    const uint16_t sliced = wire::crc16Sliced(bytes, std::size_t(data.size()));
    if (uint8_t(table[0]) != (sliced & 0xFF) || uint8_t(table[1]) != (sliced >> 8)) {
        state.SkipWithError("the sliced CRC does not match the table CRC");
        return;
    }
    for (auto _ : state) {
        uint16_t crc = wire::crc16Sliced(bytes, std::size_t(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Crc16Sliced)->Name(names::kCrcSliced);

void BM_PackDacData(benchmark::State &state)
{
    APP_Icd icd;
    fillCodes(icd);
    for (auto _ : state) {
        QByteArray packed = icd.ICD_packDacData(icd.icd_dacValues);
        benchmark::DoNotOptimize(packed);
    }
    state.SetItemsProcessed(state.iterations() * icd::kRows * icd::kColumns);
    state.SetBytesProcessed(state.iterations() * icd::kDacDataSize);
}
BENCHMARK(BM_PackDacData)->Name(names::kPack);

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// UART closed: the frame is assembled (counter, checksums, packing, CRC) and goes nowhere; its
// warning that it was not sent is made and handed to a handler that drops it.
void BM_FrameAssembly(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(&dropMessage);
    APP_Icd icd;
    fillCodes(icd);
    QByteArray para(icd::kParaSize, '\0');
    para[0] = static_cast<char>(icd::kSelectAll);
    para[1] = static_cast<char>(icd::kSelectAll);
    for (auto _ : state) {
        bool ok = icd.ICD_sendFrame(2, para);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * icd::kFrameSize);
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_FrameAssembly)->Name(names::kAssembly);

// A voltage command as the send button makes it: assembled, written to the stand-in's UART,
// logged by the driver through the installed handler (nothing connected) and recorded in the
// file kept open, checked against its name before each line.
void BM_SendPath(benchmark::State &state)
{
    restartStandinUart();
    QWidget hiddenPane;
    LogHandler::log_install(&hiddenPane);
    APP_Icd icd;
    fillCodes(icd);
    icd.icd_uart->Uart_enumDevice();
    if (!icd.icd_uart->Uart_openDevice(0) || !icd.ICD_newRecordFile()) {
        state.SkipWithError("cannot open the stand-in's UART or the recording file");
        return;
    }
    int64_t sinceCleanup = 0;
    for (auto _ : state) {
        bool ok = icd.ICD_sendVolCmd(2, icd::kSelectAll, icd::kSelectAll);
        benchmark::DoNotOptimize(ok);
        if (++sinceCleanup == kFramesBetweenCleanups) {
            state.PauseTiming();
            if (ch347sim_frames(0, 1) != sinceCleanup || ch347sim_frames(0, 0) != 0)
                state.SkipWithError("frames did not reach the board intact");
            restartStandinUart();
            truncateOutputFiles();
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * icd::kFrameSize);
    ch347sim_default();
    truncateOutputFiles();
}
BENCHMARK(BM_SendPath)->Name(names::kSendPath)->UseRealTime()->Apply(pairedCase);

// The stand-in's own share of the send path, to tell host work from the simulated device.
void BM_StandinUartWrite(benchmark::State &state)
{
    QByteArray frame = sampleFrame();
    restartStandinUart();
    int64_t sinceCleanup = 0;
    for (auto _ : state) {
        uint32_t length = static_cast<uint32_t>(frame.size());
        int ok = CH347Uart_Write(0, frame.data(), &length);
        benchmark::DoNotOptimize(ok);
        if (++sinceCleanup == kFramesBetweenCleanups) {
            state.PauseTiming();
            restartStandinUart();
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frame.size());
    ch347sim_default();
}
BENCHMARK(BM_StandinUartWrite)->Name(names::kUartWrite)->UseRealTime()->Apply(pairedCase);

void BM_RecordData(benchmark::State &state)
{
    QByteArray frame = sampleFrame();
    APP_Icd icd;
    if (!icd.ICD_newRecordFile()) {
        state.SkipWithError("cannot create the recording file");
        return;
    }
    int64_t sinceCleanup = 0;
    for (auto _ : state) {
        bool ok = icd.ICD_recordData(true, frame);
        benchmark::DoNotOptimize(ok);
        if (++sinceCleanup == kFramesBetweenCleanups) {
            state.PauseTiming();
            truncateOutputFiles();
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frame.size());
    truncateOutputFiles();
}
BENCHMARK(BM_RecordData)->Name(names::kRecord)->UseRealTime();

void BM_ParseRegisterData(benchmark::State &state)
{
    APP_Icd icd;
    const QByteArray reply = QByteArray::fromHex("12834567A9E700");
    if (icd.ICD_parseRegisterData(reply).CH_TEST != 359) {
        state.SkipWithError("the worked decode does not hold");
        return;
    }
    for (auto _ : state) {
        ParsedData fields = icd.ICD_parseRegisterData(reply);
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRegisterData)->Name(names::kParse);

} // namespace
