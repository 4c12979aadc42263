// A host on the chip's byte stream for tests: builds command frames, reads
// return frames and runs the exchange patterns the master library uses.
#pragma once

#include "kyt/common/Crc32.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kyt::sim::testing {

namespace w = kyt::sim::wire;

struct Command {
    uint8_t idx = 1;
    uint8_t cmd = w::kCmdInfo;
    uint8_t param = 0;
    std::array<uint8_t, 4> data{};
    uint16_t size = 0;
    std::vector<uint8_t> payload;
};

enum class Check { none, crc32, wrong };

// The firmware-version request: the simplest command every test can send.
inline Command fwVersion(uint8_t idx)
{
    Command c;
    c.idx = idx;
    c.cmd = w::kCmdFwVersion;
    return c;
}

inline std::vector<uint8_t> buildFrame(const Command &c, std::size_t packSize, Check check)
{
    std::vector<uint8_t> f(packSize, 0);
    w::storeLe32(f.data(), w::kSync);
    std::copy(c.data.begin(), c.data.end(), f.begin() + w::cmd::kData0);
    f[w::cmd::kCtrl] = 0xF8;
    f[w::cmd::kIdx] = c.idx;
    f[w::cmd::kCode] = c.cmd;
    f[w::cmd::kParam] = c.param;
    w::storeLe16(f.data() + w::cmd::kSize, c.size);
    std::copy_n(c.payload.begin(), std::min(c.payload.size(), packSize - w::kOverhead), f.begin() + w::kHeadSize);
    w::storeLe32(f.data() + packSize - 4, w::kTail);
    uint32_t word = w::kCheckNone;
    if (check == Check::crc32)
        word = crc32(f.data(), packSize - 8);
    else if (check == Check::wrong)
        word = crc32(f.data(), packSize - 8) ^ 1u;
    w::storeLe32(f.data() + packSize - 8, word);
    return f;
}

struct Reply {
    std::vector<uint8_t> bytes;

    uint8_t at(std::size_t i) const { return bytes.at(i); }
    uint32_t sync() const { return w::loadLe32(bytes.data()); }
    uint8_t errorStatus() const { return at(w::ret::kErrorStatus); }
    uint8_t status() const { return at(w::ret::kStatus); }
    uint8_t idx() const { return at(w::ret::kIdx); }
    uint8_t cmd() const { return at(w::ret::kCode); }
    uint8_t ret() const { return at(w::ret::kReturn); }
    uint16_t size() const { return w::loadLe16(bytes.data() + w::ret::kSize); }
    const uint8_t *payload() const { return bytes.data() + w::kHeadSize; }
    uint32_t checkWord() const { return w::loadLe32(bytes.data() + bytes.size() - 8); }
    uint32_t tail() const { return w::loadLe32(bytes.data() + bytes.size() - 4); }
    bool busy() const { return status() & w::kStsBusy; }
    // The check the host makes with the type it believes in force.
    bool good(bool crcOn) const
    {
        return checkWord() == (crcOn ? crc32(bytes.data(), bytes.size() - 8) : w::kCheckNone);
    }
};

class Host {
public:
    explicit Host(VirtualChip &chip) : chip_(chip) {}

    std::size_t packSize = 1024;
    bool crcOn = false;

    Reply transfer(const std::vector<uint8_t> &out)
    {
        Reply r{std::vector<uint8_t>(out.size())};
        chip_.transfer(out.data(), r.bytes.data(), out.size());
        return r;
    }
    Reply send(const Command &c) { return transfer(buildFrame(c, packSize, crcOn ? Check::crc32 : Check::none)); }
    // Clocks a frame of zeros: no command.
    Reply idle() { return transfer(std::vector<uint8_t>(packSize, 0)); }

    // The checked exchange: the same frame until a good reply echoes its index.
    std::optional<Reply> checked(const Command &c, int attempts = 10)
    {
        for (int i = 0; i < attempts; ++i) {
            ++sent;
            Reply r = send(c);
            if (r.good(crcOn) && r.idx() == c.idx)
                return r;
        }
        return std::nullopt;
    }

    // A command with its own index, sent checked.
    std::optional<Reply> command(uint8_t cmd, uint8_t param = 0, uint16_t size = 0)
    {
        Command c;
        c.idx = ++idx;
        c.cmd = cmd;
        c.param = param;
        c.size = size;
        return checked(c);
    }

    // Status polls until a good reply without the busy bit; the busy answers seen.
    int waitNotBusy(Reply *last = nullptr, int limit = 100)
    {
        int busy = 0;
        for (int i = 0; i < limit; ++i) {
            Command poll;
            poll.idx = ++idx;
            Reply r = send(poll);
            if (!r.good(crcOn))
                continue;
            if (!r.busy()) {
                if (last)
                    *last = r;
                return busy;
            }
            ++busy;
        }
        return -1;
    }

    // The start-up's check-word switch: once with the plain word, then
    // with CRC-32 until the chip reports it.
    bool switchToCrc32()
    {
        Command c;
        c.idx = ++idx;
        c.cmd = w::kCmdCrcType;
        c.param = w::kCrcType32;
        send(c);
        crcOn = true;
        for (int i = 0; i < 10; ++i) {
            const Reply r = send(c);
            if (r.good(true) && (r.status() & w::kStsCrc32) == w::kCrcType32)
                return true;
        }
        return false;
    }

    // The host's size change: the size frame raw, then one frame at the new
    // size; check words are off afterwards.
    void changeSize(uint16_t dataSize)
    {
        Command c;
        c.idx = ++idx;
        c.cmd = w::kCmdSpiSizeSet;
        c.size = dataSize;
        transfer(buildFrame(c, packSize, Check::none));
        packSize = std::size_t{dataSize} + w::kOverhead;
        crcOn = false;
        idle();
    }

    uint8_t idx = 0;
    int sent = 0;

private:
    VirtualChip &chip_;
};

// The host's pack-size measurement: single bytes until two frame boundaries.
inline std::size_t measurePackSize(VirtualChip &chip, std::size_t maxBytes = 14400)
{
    std::array<uint8_t, 8> last{};
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < maxBytes; ++i) {
        const uint8_t tx = 0;
        uint8_t rx = 0;
        chip.transfer(&tx, &rx, 1);
        std::rotate(last.begin(), last.begin() + 1, last.end());
        last[7] = rx;
        if (last == std::array<uint8_t, 8>{0x59, 0x58, 0x57, 0x56, 0xA4, 0xA3, 0xA2, 0xA1}) {
            const std::size_t a4 = i - 3;
            if (!first) {
                first = a4;
                continue;
            }
            const std::size_t size = a4 - *first;
            std::vector<uint8_t> rest(size - 4);
            chip.transfer(nullptr, rest.data(), rest.size()); // align to the next frame start
            return size;
        }
    }
    return 0;
}

} // namespace kyt::sim::testing
