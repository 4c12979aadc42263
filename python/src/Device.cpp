// Opening and closing the device, slave identities and AL states.
#include "Link.hpp"
#include "Services.hpp"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kyt::python {

namespace {

constexpr uint32_t kSpiClockHz = 24000000;
std::atomic<bool> g_bOpen{false};

uint32_t infoNumber(uint8_t u8Slave, uint8_t u8Code, const char *what)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slave, u8Code, buf.data());
    if (n <= 0)
        throw Failure("Error", "slave " + std::to_string(u8Slave) + ": its " + what + " could not be read");
    uint32_t u32Value = 0;
    for (int32_t i = 0; i < std::min<int32_t>(n, 4); ++i)
        u32Value |= uint32_t{buf[static_cast<std::size_t>(i)]} << (8 * i);
    return u32Value;
}

} // namespace

std::recursive_mutex &callLock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

bool isOpen() { return g_bOpen; }
void markOpen(bool bOpen) { g_bOpen = bOpen; }

void requireOpen()
{
    if (!g_bOpen)
        throw Failure("DeviceClosed", "the device is closed");
}

std::string stateText(uint8_t u8State)
{
    std::string text;
    switch (u8State & 0x0F) {
    case KYT_AL_INIT:
        text = "INIT";
        break;
    case KYT_AL_PREOP:
        text = "PREOP";
        break;
    case KYT_AL_BOOTSTRAP:
        text = "BOOT";
        break;
    case KYT_AL_SAFEOP:
        text = "SAFEOP";
        break;
    case KYT_AL_OP:
        text = "OP";
        break;
    default:
        text = "state 0x" + std::to_string(u8State & 0x0F);
        break;
    }
    return (u8State & KYT_AL_ERROR) ? text + " with error" : text;
}

OpenInfo openDevice(bool bUsb, uint32_t u32CycleTimeNs, bool bDc)
{
    std::lock_guard lock(callLock());
    if (g_bOpen)
        throw Failure("Error", "a device is already open in this process; close its Master first");
    ZQ_SetDevType(bUsb ? ZQ_DEV_USB : ZQ_DEV_PCIE);
    if (UserSys_Init(kSpiClockHz) < 0)
        throw Failure("Error", bUsb ? "no USB bridge found (USB 16c0:2020; see the README on access without root)"
                                    : "no PCIe bridge found (/dev/spi0..9, KYT_AX99100_DEVICE or KYT_SPIDEV)");
    const auto fail = [](const std::string &why) {
        UserSys_Close();
        KYT_CloseLibrary();
        return Failure("Error", why);
    };
    OpenInfo info;
    uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
    const uint8_t u8Version = KYT_InitLibrary(bUsb ? nullptr : &u16DataSize, SPI_CRC_TYPE_CRC32);
    if (u8Version == 0)
        throw fail("KYT_InitLibrary failed: the chip does not answer");
    KYT_GetFirmwareVer(&info.u8FirmwareVersion, &info.u32FirmwareWord, info.au8ChipUid.data());
    if (u8Version == 0xFF)
        throw fail("no Ethernet link: please check the ethernet cable");
    info.u8FirmwareVersion = u8Version;
    const int32_t r = KYT_EcatInit(bDc ? 0x0300 : 0, u32CycleTimeNs, 1);
    if (r <= 0)
        throw fail("KYT_EcatInit failed (" + std::to_string(r) + "): the EtherCAT network did not start");
    const uint8_t u8Count = KYT_EcatSlvCntGet();
    if (u8Count == 0xFF)
        throw fail("KYT_EcatSlvCntGet failed: the slave count could not be read");
    info.nSlaveCount = u8Count;
    g_bOpen = true;
    return info;
}

void closeDevice()
{
    cyclicStop();
    std::lock_guard lock(callLock());
    if (!g_bOpen)
        return;
    // Drives left in OP would keep the last outputs; the workbench closes
    // the same way.
    uint8_t u8Highest = 0;
    for (int i = 0, n = KYT_EcatSlvCntGet(); i < n && n != 0xFF; ++i) {
        uint8_t u8State = 0;
        if (KYT_EcatStateGet(static_cast<uint8_t>(i), &u8State) == 1)
            u8Highest = std::max<uint8_t>(u8Highest, u8State & 0x0F);
    }
    if (u8Highest >= KYT_AL_SAFEOP)
        KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000);
    g_bOpen = false;
    UserSys_Close();
    KYT_CloseLibrary();
}

Identity slaveIdentity(uint8_t u8Slave)
{
    requireOpen();
    Identity id;
    id.u32VendorId = infoNumber(u8Slave, 0, "vendor id");
    id.u32ProductCode = infoNumber(u8Slave, 1, "product code");
    id.u32Revision = infoNumber(u8Slave, 2, "revision");
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slave, 3, buf.data());
    if (n > 0) {
        const auto *text = reinterpret_cast<const char *>(buf.data());
        id.strName.assign(text, strnlen(text, static_cast<std::size_t>(n)));
    }
    return id;
}

Bytes slaveInfo(uint8_t u8Slave, uint8_t u8Code)
{
    requireOpen();
    Bytes buf(SPI_DATA_SIZE_MAX);
    const int32_t n = KYT_SlaveInfoGet(u8Slave, u8Code, buf.data());
    if (n <= 0)
        throw Failure("Error", "information code " + std::to_string(u8Code) + " of slave " + std::to_string(u8Slave) +
                                   " could not be read");
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

uint8_t slaveState(uint8_t u8Slave)
{
    requireOpen();
    uint8_t u8State = 0;
    if (KYT_EcatStateGet(u8Slave, &u8State) != 1)
        throw Failure("Error", "the AL state of slave " + std::to_string(u8Slave) + " could not be read");
    return u8State;
}

std::optional<uint16_t> alStatus(uint8_t u8Slave)
{
    requireOpen();
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    if (KYT_SlaveInfoGet(u8Slave, 7, buf.data()) < 2)
        return std::nullopt;
    return static_cast<uint16_t>(buf[0] | buf[1] << 8);
}

bool stateStep(uint8_t u8Slave, uint8_t u8State, int nTimeoutMs)
{
    requireOpen();
    // One attempt per 10 units of the budget, each at least 100 ms long.
    return KYT_StateCheck(u8Slave, u8State, std::max(30, nTimeoutMs / 10)) == 1;
}

} // namespace kyt::python
