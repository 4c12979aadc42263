// A scripted AX99100 driver for the PCIe transport: which device nodes
// exist, what the SPI controller's registers read back, the GPIO words, and
// a record of every control call.
#pragma once

#include "Ax99100Ioctl.h"
#include "DeviceControl.hpp"
#include "KytPlatformSeams.hpp"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kyt::testing {

struct ControlCall {
    uint32_t code = 0;
    std::vector<uint8_t> in;
    std::size_t outLength = 0;
    bool operator==(const ControlCall &) const = default;
};

class FakeAx99100 final : public platform::DeviceControl {
public:
    FakeAx99100() { previous_ = platform::installDeviceControl(this); }
    ~FakeAx99100() override { platform::installDeviceControl(previous_); }
    FakeAx99100(const FakeAx99100 &) = delete;
    FakeAx99100 &operator=(const FakeAx99100 &) = delete;

    Handle open(const std::string &path) override
    {
        openAttempts.push_back(path);
        if (!present.count(path))
            return kInvalid;
        ++opens;
        openHandle = 7;
        return openHandle;
    }

    bool control(Handle h, uint32_t code, const void *in, std::size_t inLength, void *out,
                 std::size_t outLength) override
    {
        const auto *bytes = static_cast<const uint8_t *>(in);
        ControlCall call{code, {}, outLength};
        if (code != AX9_IOCTL_TX_LOAD)
            call.in.assign(bytes, bytes + inLength);
        else
            txBlocks.emplace_back(bytes, bytes + inLength);
        calls.push_back(call);
        if (h != openHandle || failing.count(code))
            return false;
        auto *outBytes = static_cast<uint8_t *>(out);
        switch (code) {
        case AX9_IOCTL_SPI_REG_GET:
            outBytes[0] = readRegister(bytes[0]);
            break;
        case AX9_IOCTL_MEM_GET32:
            put32(outBytes, word(get32(bytes), get32(bytes + 4)));
            break;
        case AX9_IOCTL_MEM_SET32:
            word(get32(bytes), get32(bytes + 4)) = get32(bytes + 8);
            break;
        case AX9_IOCTL_RX_FETCH:
            for (std::size_t i = 0; i < outLength; ++i)
                outBytes[i] = i < 4 ? 0xEE : static_cast<uint8_t>(rxSeed + i - 4);
            break;
        default:
            break;
        }
        return true;
    }

    void close(Handle h) override
    {
        closed.push_back(h);
        if (h == openHandle)
            openHandle = kInvalid;
    }

    std::vector<ControlCall> callsWith(uint32_t code) const
    {
        std::vector<ControlCall> out;
        for (const ControlCall &c : calls)
            if (c.code == code)
                out.push_back(c);
        return out;
    }

    static std::vector<uint8_t> le32(uint32_t v)
    {
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)};
    }
    static std::vector<uint8_t> mem32(uint32_t space, uint32_t offset, uint32_t value)
    {
        std::vector<uint8_t> in = le32(space);
        for (const auto &part : {le32(offset), le32(value)})
            in.insert(in.end(), part.begin(), part.end());
        return in;
    }

    std::set<std::string> present{"/dev/ax99100spi0"};
    std::set<uint32_t> failing; // control codes that report failure
    // Register reads: the scripted values first, then the steady value.
    std::map<uint8_t, std::deque<uint8_t>> scriptedReads;
    std::map<uint8_t, uint8_t> steadyReads{{0x14, 0x01}, {0x13, 0x00}};
    uint32_t gpioData = 0;
    uint32_t gpioDir = 0;
    uint8_t rxSeed = 0x40; // received data byte i is rxSeed + i
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> otherWords; // (space, offset) -> value

    std::vector<std::string> openAttempts;
    int opens = 0;
    std::vector<Handle> closed;
    std::vector<ControlCall> calls; // TX_LOAD's input is kept in txBlocks
    std::vector<std::vector<uint8_t>> txBlocks;
    Handle openHandle = kInvalid;

private:
    uint8_t readRegister(uint8_t reg)
    {
        auto &script = scriptedReads[reg];
        if (script.empty())
            return steadyReads[reg];
        const uint8_t v = script.front();
        script.pop_front();
        return v;
    }
    uint32_t &word(uint32_t space, uint32_t offset)
    {
        if (space == AX9_MEM_SPACE_GPIO && offset == AX9_MEM_OFFSET_GPIO_DATA)
            return gpioData;
        if (space == AX9_MEM_SPACE_GPIO && offset == AX9_MEM_OFFSET_GPIO_DIR)
            return gpioDir;
        return otherWords[{space, offset}];
    }
    static uint32_t get32(const uint8_t *p)
    {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    static void put32(uint8_t *p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    platform::DeviceControl *previous_ = nullptr;
};

} // namespace kyt::testing
