// A virtual KYT-ZQ with its network behind both virtual bridges, installed
// under the platform library's real transports for the life of the object,
// with a clock that never waits. The AX99100's GPIO writes are recorded.
#pragma once

#include "Ax99100Ioctl.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/Peripherals.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <cstring>
#include <utility>
#include <vector>

namespace kyt::testing {

// Forwards to the virtual AX99100 and keeps every GPIO word written.
class RecordingAx99100 final : public platform::DeviceControl {
public:
    explicit RecordingAx99100(platform::DeviceControl &inner) : inner_(inner) {}

    Handle open(const std::string &path) override { return inner_.open(path); }
    void close(Handle h) override { inner_.close(h); }
    bool control(Handle h, unsigned long request, void *arg) override
    {
        if (request == IOCTL_MEM_SET_REGISTER && arg) {
            const auto *r = static_cast<const ax9_mem_register *>(arg);
            if (r->Bar == AX9_BAR5 && r->Offset == AX9_MEM_OFFSET_GPIO_DIR)
                directions.push_back(static_cast<uint32_t>(r->Value));
        }
        return inner_.control(h, request, arg);
    }

    std::vector<uint32_t> directions;

private:
    platform::DeviceControl &inner_;
};

class VirtualBench {
public:
    explicit VirtualBench(sim::NetworkDescription description = sim::builtInNetwork()) : net(std::move(description))
    {
        peripherals.install(chip);
        net.install(chip);
        previousClock_ = platform::installClock(&clock_);
        previousHid_ = platform::installHidBackend(&hid_);
        previousControl_ = platform::installDeviceControl(&recording);
    }
    ~VirtualBench()
    {
        // The library's network start mode outlives a test; put the default back.
        KYT_SetEcatInitMode(0x31);
        platform::installDeviceControl(previousControl_);
        platform::installHidBackend(previousHid_);
        platform::installClock(previousClock_);
    }
    VirtualBench(const VirtualBench &) = delete;
    VirtualBench &operator=(const VirtualBench &) = delete;

    // Commands of one code the chip executed, with their first data byte.
    std::vector<uint8_t> executed(uint8_t cmd) const
    {
        std::vector<uint8_t> data0;
        for (const sim::ExecutedCommand &c : chip.record())
            if (c.cmd == cmd)
                data0.push_back(c.data[0]);
        return data0;
    }

    sim::VirtualChip chip;
    sim::ChipPeripherals peripherals;
    sim::VirtualNetwork net;

private:
    NoWaitClock clock_;
    sim::VirtualHidBridge hid_{chip};
    sim::VirtualAx99100 ax_{chip};

public:
    RecordingAx99100 recording{ax_};

private:
    platform::Clock *previousClock_ = nullptr;
    platform::HidBackend *previousHid_ = nullptr;
    platform::DeviceControl *previousControl_ = nullptr;
};

} // namespace kyt::testing
