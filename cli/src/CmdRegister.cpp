// reg_read and reg_write: ESC registers of one slave through the chip's
// datagram service, addressed by the slave's position (APRD/APWR).
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <array>
#include <memory>

namespace kyt::cli {

namespace {

// Reads and writes registers of one slave, one datagram per command. Each run function parses and
// limits its arguments first, so a usage error is found before a NetworkSession opens the device.
// Both then go through datagram, which sends the request, fetches the answer and turns a failed
// transfer or a working counter of 0 into a Failure. The length limit is shared as well and keeps
// room for the request head and for the counter that follows the data.
enum DatagramCommand : uint16_t { kAprd = 1, kApwr = 2 };
// The get answers the data followed by the 16-bit working counter.
constexpr uint32_t kWkcBytes = 2;
constexpr uint32_t kRequestHead = 20;

// Serves both commands: strLength is filled by the read, strData by the write. Address and length
// stay text until the command runs, so that parseUnsigned can apply the limits.
struct RegOpts {
    int nSlave = 0;
    std::string strAddress, strLength, strData;
};

// Worked out at each call because the frame size is a variable: a frame of 1024 bytes leaves 1024
// - 20 - 2 = 1002 for data. The subtraction is unsigned and counts on a frame of at least 22
// bytes.
uint32_t maxLength() { return g_u32SpiDataSize - kRequestHead - kWkcBytes; }

// Sends one datagram and returns the data part of its answer; Failure when
// it failed or no slave answered.
std::vector<uint8_t> datagram(uint16_t u16Command, int nSlave, uint16_t u16Address, uint16_t u16Length,
                              const uint8_t *pData, uint16_t &u16Wkc)
{
    // A read carries no data, but the request is as long as the answer.
    const std::vector<uint8_t> zeros(pData ? 0 : u16Length, 0);
    // For a write, zeros is empty and the bytes come from pData, which must hold u16Length of
    // them. The result has to be positive here, while the get below succeeds with exactly 1.
    const int32_t r = KYT_EcatDatagramReq(u16Command, static_cast<uint16_t>(nSlave), u16Address, 0, u16Length, 0,
                                          pData ? pData : zeros.data());
    if (r <= 0)
        throw Failure(format("datagram to slave %d register 0x%04X failed (%d)", nSlave, u16Address, r));
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t g = KYT_EcatDatagramGet(buf.data());
    if (g != 1)
        throw Failure(format("the datagram's answer could not be fetched (%d)", g));
    // The counter follows the data with its low byte first: for a length of 4 it is in buf[4] and
    // buf[5], and 01 00 there gives 1. That is why callers must keep to maxLength.
    u16Wkc = static_cast<uint16_t>(buf[u16Length] | buf[u16Length + 1u] << 8);
    // The transfer itself can succeed although no slave processed the datagram. The buffer would
    // then hold no register contents, so this must not pass as data.
    if (u16Wkc == 0)
        throw Failure(format("slave %d did not answer the datagram (working counter 0)", nSlave));
    return std::vector<uint8_t>(buf.begin(), buf.begin() + u16Length);
}

int runRegRead(const Context &ctx, const RegOpts &o)
{
    const auto u16Address = static_cast<uint16_t>(parseUnsigned(o.strAddress, 0xFFFF, "ADDR"));
    const auto u16Length = static_cast<uint16_t>(parseUnsigned(o.strLength, maxLength(), "LEN"));
    // The parser is given an upper limit only, so a length of 0 needs its own check.
    if (u16Length == 0)
        throw UsageError("LEN: at least 1 byte");
    NetworkSession net(ctx, o.nSlave);
    uint16_t u16Wkc = 0;
    const std::vector<uint8_t> data = datagram(kAprd, o.nSlave, u16Address, u16Length, nullptr, u16Wkc);
    if (ctx.bJson) {
        Console::printJson(QJsonDocument(QJsonObject{{"slave", o.nSlave},
                                                     {"address", u16Address},
                                                     {"length", u16Length},
                                                     {"data", QString::fromStdString(hexBytes(data.data(), data.size()))},
                                                     {"wkc", u16Wkc}}));
        return 0;
    }
    // Sixteen bytes per line: 20 bytes from 0x0130 give a line at 0x0130 with 16 and one at 0x0140
    // with the remaining 4.
    for (std::size_t i = 0; i < data.size(); i += 16) {
        const std::size_t n = std::min<std::size_t>(16, data.size() - i);
        // The sum has type size_t, hence %zX, and a read that passes 0xFFFF shows a longer address
        // instead of starting again at 0.
        Console::print(format("0x%04zX: %s\n", u16Address + i, hexBytes(data.data() + i, n, ' ').c_str()));
    }
    return 0;
}

int runRegWrite(const Context &ctx, const RegOpts &o)
{
    const auto u16Address = static_cast<uint16_t>(parseUnsigned(o.strAddress, 0xFFFF, "ADDR"));
    const std::vector<uint8_t> data = parseHexBytes(o.strData, "DATA");
    // Checked before the narrowing to 16 bits further down, and before the network is started.
    if (data.size() > maxLength())
        throw UsageError(format("DATA: at most %u bytes", maxLength()));
    NetworkSession net(ctx, o.nSlave);
    uint16_t u16Wkc = 0;
    // The returned data are dropped. What counts is that no Failure was thrown and the working
    // counter, which JSON output passes on.
    datagram(kApwr, o.nSlave, u16Address, static_cast<uint16_t>(data.size()), data.data(), u16Wkc);
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slave", o.nSlave},
                                                     {"address", u16Address},
                                                     {"length", static_cast<int>(data.size())},
                                                     {"wkc", u16Wkc}}));
    else
        Console::note(format("%zu byte(s) written at 0x%04X of slave %d", data.size(), u16Address, o.nSlave));
    return 0;
}

} // namespace

// Both commands require a position, because a datagram goes to one slave and there is no value for
// all of them. The default of 0 in RegOpts is therefore always overwritten before a command runs.
void addRegisterCommands(CLI::App &app, Context &ctx, Runner &run)
{
    auto rd = std::make_shared<RegOpts>();
    auto *regRead = app.add_subcommand("reg_read", "Read ESC registers of a slave (datagram service)");
    regRead->add_option("-p,--position", rd->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    regRead->add_option("ADDR", rd->strAddress, "Register address (0x0130 or decimal)")->required();
    regRead->add_option("LEN", rd->strLength, "Number of bytes")->required();
    regRead->callback([&ctx, &run, rd] { run = [&ctx, rd] { return runRegRead(ctx, *rd); }; });

    auto wr = std::make_shared<RegOpts>();
    auto *regWrite = app.add_subcommand("reg_write", "Write ESC registers of a slave (datagram service)");
    regWrite->add_option("-p,--position", wr->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    regWrite->add_option("ADDR", wr->strAddress, "Register address")->required();
    regWrite->add_option("DATA", wr->strData, "Bytes in hex, in address order (\"0201\" or \"02 01\")")->required();
    regWrite->callback([&ctx, &run, wr] { run = [&ctx, wr] { return runRegWrite(ctx, *wr); }; });
}

} // namespace kyt::cli
