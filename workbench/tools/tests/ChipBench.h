// A virtual KYT-ZQ for the tool dialogs' tests: the chip with its own
// peripherals and its boot loader, behind both virtual bridges, installed
// under the platform library's transports for the life of the object, with
// a clock that never waits.
#pragma once

#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/sim/Peripherals.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <vector>

namespace kyt::testing {

class ChipBench {
public:
    ChipBench()
    {
        peripherals.install(chip);
        boot.install(chip);
        previousClock_ = platform::installClock(&clock_);
        previousHid_ = platform::installHidBackend(&hid);
        previousControl_ = platform::installDeviceControl(&ax);
    }
    ~ChipBench()
    {
        if (open_)
            Close();
        platform::installDeviceControl(previousControl_);
        platform::installHidBackend(previousHid_);
        platform::installClock(previousClock_);
    }
    ChipBench(const ChipBench &) = delete;
    ChipBench &operator=(const ChipBench &) = delete;

    // Opens the bridge and the master library as the workbench does; the
    // firmware version byte, 0 on failure.
    uint8_t Open(int32_t devType = ZQ_DEV_PCIE)
    {
        ZQ_SetDevType(devType);
        if (UserSys_Init(24000000) <= 0)
            return 0;
        open_ = true;
        uint16_t size = 992;
        return KYT_InitLibrary(devType == ZQ_DEV_PCIE ? &size : nullptr, 0);
    }
    void Close()
    {
        UserSys_Close();
        KYT_CloseLibrary();
        open_ = false;
    }
    // The firmware word the chip reports after a fresh open; 0 on failure.
    uint32_t RunningVersion(int32_t devType)
    {
        uint32_t word = 0;
        uint8_t byte = 0;
        if (Open(devType) == 0 || KYT_GetFirmwareVer(&byte, &word, nullptr) != 1)
            word = 0;
        Close();
        return word;
    }

    // Commands the chip executed with this code and sub-code, in order.
    std::vector<sim::ExecutedCommand> Executed(uint8_t cmd, int param = -1) const
    {
        std::vector<sim::ExecutedCommand> out;
        for (const sim::ExecutedCommand &c : chip.record())
            if (c.cmd == cmd && (param < 0 || c.param == param))
                out.push_back(c);
        return out;
    }

    sim::VirtualChip chip;
    sim::ChipPeripherals peripherals;
    sim::VirtualBootLoader boot;
    sim::VirtualHidBridge hid{chip, &boot};
    sim::VirtualAx99100 ax{chip, {}, &boot};

private:
    NoWaitClock clock_;
    platform::Clock *previousClock_ = nullptr;
    platform::HidBackend *previousHid_ = nullptr;
    platform::DeviceControl *previousControl_ = nullptr;
    bool open_ = false;
};

} // namespace kyt::testing
