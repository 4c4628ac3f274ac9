// What the C++ library sends for a script of calls, for the Python suite to compare with.
// Reads lines from standard input on a fresh stand-in world:
//   attach INDEX            plug in a bridge (before the first "init")
//   fail CALL COUNT         the next COUNT calls of a vendor function fail
//   init                    SpiApi::initUsbDevice()
//   send INDEX COMMAND GROUP SUBGROUP CODE...
// and prints, for each index that was written to, "INDEX HEX" with every byte the host wrote to
// its SPI side, then "ok" followed by the result of every send (1 or 0).
#include <ch347sim.h>
#include <cstdio>
#include <iostream>
#include <spibridge/spiapi.h>
#include <sstream>
#include <string>
#include <vector>

int main()
{
    ch347sim_reset();
    SpiApi api;
    std::string results;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "attach") {
            int index = 0;
            in >> index;
            ch347sim_attach(index, 1, nullptr);
        } else if (word == "fail") {
            std::string call;
            int count = 0;
            in >> call >> count;
            ch347sim_fail(call.c_str(), count);
        } else if (word == "init") {
            api.initUsbDevice();
        } else if (word == "send") {
            DevSimple device {};
            int index = 0;
            SetCommandArg command {};
            in >> index >> command.command >> command.group >> command.subGroup;
            device.index = static_cast<std::uint8_t>(index);
            SetVotegeArg values;
            for (unsigned code = 0; in >> code;)
                values.values.push_back(static_cast<std::uint16_t>(code));
            results += api.applyArg(device, command, values) ? '1' : '0';
        } else if (!word.empty()) {
            std::cerr << "unknown line: " << line << '\n';
            return 2;
        }
    }
    for (int index = 0; index < 16; ++index) {
        const long n = ch347sim_spi_written(index, nullptr, 0);
        if (n == 0)
            continue;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
        ch347sim_spi_written(index, bytes.data(), n);
        std::printf("%d ", index);
        for (unsigned char b : bytes)
            std::printf("%02x", b);
        std::printf("\n");
    }
    std::printf("ok %s\n", results.c_str());
    return 0;
}
