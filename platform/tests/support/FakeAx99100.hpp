// A scripted AX99100x driver for the PCIe transport: which device nodes
// exist, what the SPI controller's registers read back, the GPIO words, and
// a record of every ioctl with its argument as the driver would see it.
#pragma once

#include "Ax99100Ioctl.h"
#include "DeviceControl.hpp"
#include "KytPlatformSeams.hpp"

#include <cerrno>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kyt::testing {

// One ioctl: the request and the argument's fields in declaration order
// (register: Offset, Value; memory: Bar, Offset, Value; DMA length: the
// length; DMA buffer: Length), as passed in.
struct ControlCall {
    unsigned long request = 0;
    std::vector<unsigned long> fields;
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
        if (!present.count(path)) {
            errno = ENOENT;
            return kInvalid;
        }
        ++opens;
        openHandle = 7;
        return openHandle;
    }

    bool control(Handle h, unsigned long request, void *arg) override
    {
        ControlCall call{request, {}};
        switch (request) {
        case IOCTL_IO_SET_REGISTER:
        case IOCTL_IO_READ_REGISTER: {
            auto *r = static_cast<ax9_io_register *>(arg);
            call.fields = {r->Offset, r->Value};
            break;
        }
        case IOCTL_MEM_SET_REGISTER:
        case IOCTL_MEM_READ_REGISTER: {
            auto *r = static_cast<ax9_mem_register *>(arg);
            call.fields = {static_cast<unsigned long>(r->Bar), r->Offset, r->Value};
            break;
        }
        case IOCTL_SET_TX_DMA_REG:
        case IOCTL_SET_RX_DMA_REG:
            call.fields = {*static_cast<unsigned long *>(arg)};
            break;
        case IOCTL_TX_DMA_WRITE:
        case IOCTL_RX_DMA_READ:
            call.fields = {static_cast<ax9_dma_buffer *>(arg)->Length};
            break;
        default:
            break;
        }
        calls.push_back(call);
        if (h != openHandle || failing.count(request))
            return false;
        switch (request) {
        case IOCTL_IO_READ_REGISTER: {
            auto *r = static_cast<ax9_io_register *>(arg);
            r->Value = readRegister(r->Offset);
            break;
        }
        case IOCTL_MEM_READ_REGISTER: {
            auto *r = static_cast<ax9_mem_register *>(arg);
            r->Value = word(r->Bar, r->Offset);
            break;
        }
        case IOCTL_MEM_SET_REGISTER: {
            auto *r = static_cast<ax9_mem_register *>(arg);
            word(r->Bar, r->Offset) = static_cast<uint32_t>(r->Value);
            break;
        }
        case IOCTL_TX_DMA_WRITE: {
            auto *b = static_cast<ax9_dma_buffer *>(arg);
            txData.emplace_back(b->Buffer, b->Buffer + b->Length);
            break;
        }
        case IOCTL_RX_DMA_READ: {
            auto *b = static_cast<ax9_dma_buffer *>(arg);
            for (unsigned long i = 0; i < b->Length; ++i)
                b->Buffer[i] = static_cast<uint8_t>(rxSeed + i);
            break;
        }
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

    std::vector<ControlCall> callsWith(unsigned long request) const
    {
        std::vector<ControlCall> out;
        for (const ControlCall &c : calls)
            if (c.request == request)
                out.push_back(c);
        return out;
    }

    std::set<std::string> present{"/dev/spi0"};
    std::set<unsigned long> failing; // requests that report failure
    // Register reads: the scripted values first, then the steady value.
    std::map<uint8_t, std::deque<uint8_t>> scriptedReads;
    std::map<uint8_t, uint8_t> steadyReads{{0x14, 0x01}, {0x13, 0x00}};
    uint32_t gpioData = 0;
    uint32_t gpioDir = 0;
    uint8_t rxSeed = 0x40; // received data byte i is rxSeed + i
    std::map<std::pair<int, unsigned long>, uint32_t> otherWords; // (bar, offset) -> value

    std::vector<std::string> openAttempts;
    int opens = 0;
    std::vector<Handle> closed;
    std::vector<ControlCall> calls;
    std::vector<std::vector<uint8_t>> txData; // the Length bytes of each TX_DMA_WRITE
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
    uint32_t &word(int bar, unsigned long offset)
    {
        if (bar == AX9_BAR5 && offset == AX9_MEM_OFFSET_GPIO_DATA)
            return gpioData;
        if (bar == AX9_BAR5 && offset == AX9_MEM_OFFSET_GPIO_DIR)
            return gpioDir;
        return otherWords[{bar, offset}];
    }

    platform::DeviceControl *previous_ = nullptr;
};

} // namespace kyt::testing
