#include "kyt/services/Session.h"

#include "kyt/services/AlState.h"
#include "kyt/services/States.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kyt::services {

namespace {

constexpr int32_t kPreopCheckBudget = 1000;

std::optional<uint32_t> infoNumber(uint8_t u8Slave, uint8_t u8Code)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slave, u8Code, buf.data());
    if (n <= 0)
        return std::nullopt;
    uint32_t u32Value = 0;
    for (int32_t i = 0; i < std::min<int32_t>(n, 4); ++i)
        u32Value |= uint32_t{buf[static_cast<std::size_t>(i)]} << (8 * i);
    return u32Value;
}

std::string format(const char *pszFormat, int nValue)
{
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), pszFormat, nValue);
    return text.data();
}

} // namespace

std::recursive_mutex &chipMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

ChipLock::ChipLock() : m_lock(chipMutex()) {}

std::string selectSimulator(const std::string &strNetwork)
{
    std::string strValue = "1";
    if (!strNetwork.empty()) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(strNetwork, ec);
        if (ec || !std::ifstream(path).good()) {
            // The virtual chip takes an XML file as an ENI file, any other
            // as a network file that lists slaves by ESI file.
            std::string strExt = path.extension().string();
            for (char &c : strExt)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return std::string("cannot read ") + (strExt == ".xml" ? "ENI" : "network") + " file " + strNetwork;
        }
        strValue = path.string();
    }
    setenv("KYT_SIMULATOR", strValue.c_str(), 1);
    return {};
}

std::string simulatedNetworkFile()
{
    const char *pszValue = std::getenv("KYT_SIMULATOR");
    if (!pszValue || !*pszValue || std::strcmp(pszValue, "0") == 0 || std::strcmp(pszValue, "1") == 0)
        return {};
    return pszValue;
}

OpenResult openDevice(Bridge bridge, uint8_t u8CrcType)
{
    ChipLock lock;
    OpenResult result;
    const auto tryOpen = [&result](bool bUsb) {
        result.bUsb = bUsb;
        ZQ_SetDevType(bUsb ? ZQ_DEV_USB : ZQ_DEV_PCIE);
        result.nBridgeResult = UserSys_Init(kSpiClockHz);
        return result.nBridgeResult >= 0;
    };
    const bool bOpen = bridge == Bridge::usb    ? tryOpen(true)
                       : bridge == Bridge::pcie ? tryOpen(false)
                                                : tryOpen(false) || tryOpen(true);
    if (!bOpen)
        return result;

    // The chip's data size is set on PCIe only; USB moves whole reports.
    uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
    const uint8_t u8Version = KYT_InitLibrary(result.bUsb ? nullptr : &u16DataSize, u8CrcType);
    if (u8Version == 0) {
        result.outcome = OpenResult::Outcome::libraryFailed;
        return result;
    }
    KYT_GetFirmwareVer(&result.chip.u8FirmwareVersion, &result.chip.u32FirmwareWord, result.chip.au8Uid.data());
    if (u8Version == 0xFF) {
        // Nothing can be done without a link: all of it is closed again.
        UserSys_Close();
        KYT_CloseLibrary();
        result.outcome = OpenResult::Outcome::noLink;
        return result;
    }
    result.outcome = OpenResult::Outcome::ready;
    return result;
}

NetworkResult startNetwork(const NetworkOptions &options)
{
    ChipLock lock;
    NetworkResult result;
    uint32_t u32Link = 0;
    result.bLinkRead = KYT_GetNetLinkPin(&u32Link) > 0;
    result.bLink = u32Link != 0;
    if (result.bLinkRead && !result.bLink)
        return result;
    // The mode outlives a session in the library: without direct assignment
    // the network starts in the default mode again.
    KYT_SetEcatInitMode(options.u8InitMode);
    result.nInitResult = KYT_EcatInit(options.u16DcActivation, options.u32CycleTimeNs, options.bMasterShift ? 1 : 0);
    if (result.nInitResult <= 0)
        return result;
    result.bStarted = true;
    const uint8_t u8Count = KYT_EcatSlvCntGet();
    if (u8Count != 0xFF)
        result.slaveCount = u8Count;
    return result;
}

std::optional<SlaveIdentity> readSlaveIdentity(uint8_t u8Slave)
{
    ChipLock lock;
    const auto vendor = infoNumber(u8Slave, 0), product = infoNumber(u8Slave, 1), revision = infoNumber(u8Slave, 2);
    if (!vendor || !product || !revision)
        return std::nullopt;
    SlaveIdentity id{u8Slave, *vendor, *product, *revision, {}};
    std::array<uint8_t, SPI_DATA_SIZE_MAX> name{};
    const int32_t n = KYT_SlaveInfoGet(u8Slave, 3, name.data());
    if (n > 0) {
        const auto *pszName = reinterpret_cast<const char *>(name.data());
        id.strName.assign(pszName, strnlen(pszName, static_cast<std::size_t>(n)));
    }
    return id;
}

void closeDevice(bool bNetworkUp, const CloseHooks &hooks)
{
    ChipLock lock;
    if (bNetworkUp) {
        // Any slave in OP, not only all of them: a drive left in OP keeps
        // driving its last outputs after the host has gone.
        // Where the states cannot all be read, the state of all (the
        // lowest) decides, as it always did.
        const uint8_t u8Count = KYT_EcatSlvCntGet();
        std::optional<std::vector<uint8_t>> states;
        if (u8Count != 0xFF)
            states = readAllStates(u8Count);
        bool bAnyOp = false;
        if (states)
            bAnyOp = std::any_of(states->begin(), states->end(), [](uint8_t s) { return (s & kStateOp) != 0; });
        else if (const std::optional<uint8_t> all = readState(kAllSlaves))
            bAnyOp = (*all & kStateOp) != 0;
        if (bAnyOp) {
            const int32_t r = KYT_StateCheck(kAllSlaves, kStatePreop, kPreopCheckBudget);
            if (r <= 0 && hooks.preopFailed)
                hooks.preopFailed(r);
        }
    }
    UserSys_Close();
    KYT_CloseLibrary();
}

Session::~Session() { close(); }

std::optional<std::string> Session::open(Bridge bridge)
{
    const OpenResult r = openDevice(bridge, SPI_CRC_TYPE_CRC32);
    m_bUsb = r.bUsb;
    switch (r.outcome) {
    case OpenResult::Outcome::noBridge:
        if (bridge == Bridge::usb)
            return "no USB bridge found (USB 16c0:2020; see the README on access without root)";
        if (bridge == Bridge::pcie)
            return "no PCIe bridge found (/dev/spi0..9, KYT_AX99100_DEVICE or KYT_SPIDEV; see docs/hardware.md)";
        return "no device found: neither a PCIe bridge (/dev/spi0..9, KYT_AX99100_DEVICE or KYT_SPIDEV) nor a USB "
               "bridge (16c0:2020)";
    case OpenResult::Outcome::libraryFailed:
        m_bOpen = true;
        close();
        return "KYT_InitLibrary failed: the chip does not answer";
    case OpenResult::Outcome::noLink:
        return "no Ethernet link: please check the ethernet cable";
    case OpenResult::Outcome::ready:
        break;
    }
    m_bOpen = true;
    m_chip = r.chip;
    return std::nullopt;
}

std::optional<std::string> Session::startNetwork(const NetworkOptions &options)
{
    const NetworkResult r = services::startNetwork(options);
    if (r.bLinkRead && !r.bLink)
        return "network not connected (no Ethernet link)";
    if (!r.bStarted)
        return format("KYT_EcatInit failed (%d): the EtherCAT network did not start", r.nInitResult);
    m_bNetwork = true;
    if (!r.slaveCount)
        return "KYT_EcatSlvCntGet failed: the slave count could not be read";
    m_nSlaves = *r.slaveCount;
    // The virtual chip runs without slaves when the file it was given could
    // not be turned into a network; it has said why on standard error.
    if (m_nSlaves == 0 && !simulatedNetworkFile().empty())
        return "the virtual network of " + simulatedNetworkFile() + " could not be built (the reason is on standard error)";
    return std::nullopt;
}

void Session::close(const CloseHooks &hooks)
{
    if (!m_bOpen)
        return;
    m_bOpen = false;
    closeDevice(m_bNetwork, hooks);
    m_bNetwork = false;
    m_nSlaves = 0;
}

std::vector<SlaveIdentity> Session::slaves() const
{
    std::vector<SlaveIdentity> list;
    for (int i = 0; i < m_nSlaves; ++i) {
        std::optional<SlaveIdentity> id = readSlaveIdentity(static_cast<uint8_t>(i));
        if (!id)
            throw SessionError(format("the identity of slave %d could not be read", i));
        list.push_back(std::move(*id));
    }
    return list;
}

} // namespace kyt::services
