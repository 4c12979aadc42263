/*
 * Brings the chip from the choice of device to a running EtherCAT network and shuts it down again.
 * selectSimulator works only through the process environment and so comes before open, which picks
 * a bridge and starts the library. startNetwork builds on an opened session and stores the slave
 * count that requireSlave checks against. Steps that fail throw, and the destructor closes
 * whatever open had reached.
 */
#include "Session.h"

#include "kyt/services/DcSweep.h"

#include "Console.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kyt::cli {

namespace {
constexpr uint32_t kSpiClockHz = 24000000;
} // namespace

void selectSimulator(const DeviceOptions &options)
{
    // Without the option the variable stays as it is, so a KYT_SIMULATOR inherited from the
    // environment remains in place.
    if (!options.simulate)
        return;
    std::string value = "1";
    if (!options.simulate->empty()) {
        std::error_code ec;
        // An absolute path keeps its meaning even if the working directory changes before the file
        // is opened again.
        const std::filesystem::path path = std::filesystem::absolute(*options.simulate, ec);
        if (ec || !std::ifstream(path).good()) {
            // The virtual chip takes an XML file as an ENI file, any other
            // as a network file that lists slaves by ESI file.
            std::string ext = path.extension().string();
            // Lower case lets ".XML" count as ENI too; the cast to unsigned char is needed because
            // tolower is undefined for negative values.
            for (char &c : ext)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            throw UsageError(format("--simulate: cannot read %s file %s", ext == ".xml" ? "ENI" : "network",
                                    options.simulate->c_str()));
        }
        value = path.string();
    }
    setenv("KYT_SIMULATOR", value.c_str(), 1);
}

Session::Session(const DeviceOptions &options) : m_options(options) {}

Session::~Session() { close(); }

void Session::open()
{
    const auto tryOpen = [](int nType) {
        ZQ_SetDevType(nType);
        return UserSys_Init(kSpiClockHz);
    };
    int32_t r = -1;
    if (m_options.bridge == Bridge::usb) {
        m_bUsb = true;
        r = tryOpen(ZQ_DEV_USB);
        if (r < 0)
            throw Failure("no USB bridge found (USB 16c0:2020; see the README on access without root)");
    } else {
        // Automatic choice tries PCIe first and falls back to USB, while an explicit PCIe request
        // ends at the first failure.
        r = tryOpen(ZQ_DEV_PCIE);
        if (r < 0 && m_options.bridge == Bridge::pcie)
            throw Failure("no PCIe bridge found (/dev/spi0..9, KYT_AX99100_DEVICE or KYT_SPIDEV; see docs/hardware.md)");
        if (r < 0) {
            m_bUsb = true;
            r = tryOpen(ZQ_DEV_USB);
            if (r < 0)
                throw Failure("no device found: neither a PCIe bridge (/dev/spi0..9, KYT_AX99100_DEVICE or KYT_SPIDEV) nor a USB bridge "
                              "(16c0:2020); --simulate uses the virtual chip");
        }
    }
    // Set before the library starts, so that the destructor still closes the bridge when one of
    // the checks below throws.
    m_bOpen = true;
    Console::note(format("%s bridge open", m_bUsb ? "USB" : "PCIe"));

    uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
    const uint8_t u8Version = KYT_InitLibrary(m_bUsb ? nullptr : &u16DataSize, SPI_CRC_TYPE_CRC32);
    if (u8Version == 0)
        throw Failure("KYT_InitLibrary failed: the chip does not answer (-v shows the library's messages)");
    // Runs before the link check, so it is called even when the start-up result 0xFF then ends
    // open with a Failure.
    KYT_GetFirmwareVer(&m_u8Version, &m_u32Word, m_au8Uid.data());
    if (u8Version == 0xFF)
        throw Failure("no Ethernet link: please check the ethernet cable");
    // The version returned by KYT_InitLibrary replaces the one KYT_GetFirmwareVer was given the
    // same member for.
    m_u8Version = u8Version;
    Console::note(format("firmware 0x%02X (0x%08X)", m_u8Version, m_u32Word));
}

void Session::startNetwork()
{
    uint32_t u32Link = 0;
    // Only a successful read that reports 0 stops here; if the pin cannot be read, the start is
    // attempted anyway.
    if (KYT_GetNetLinkPin(&u32Link) > 0 && u32Link == 0)
        throw Failure("network not connected (no Ethernet link)");
    const int32_t r = KYT_EcatInit(m_options.bDc ? services::kDcActivation : 0, m_options.u32CycleTimeNs, 1);
    if (r <= 0)
        throw Failure(format("KYT_EcatInit failed (%d): the EtherCAT network did not start", r));
    const uint8_t u8Count = KYT_EcatSlvCntGet();
    if (u8Count == 0xFF)
        throw Failure("KYT_EcatSlvCntGet failed: the slave count could not be read");
    m_nSlaves = u8Count;
    // The virtual chip runs without slaves when the file it was given could
    // not be turned into a network; it has said why on standard error.
    if (m_nSlaves == 0 && m_options.simulate && !m_options.simulate->empty())
        throw Failure(format("the virtual network of %s could not be built (the reason is above)",
                             m_options.simulate->c_str()));
    Console::note(format("network started, %d slave(s)", m_nSlaves));
}

void Session::close()
{
    // Makes a second call harmless, such as an explicit close followed by the destructor.
    if (!m_bOpen)
        return;
    m_bOpen = false;
    UserSys_Close();
    KYT_CloseLibrary();
}

void Session::requireSlave(int nSlave) const
{
    // The count is 0 until startNetwork has run, so before that every position is refused. With 3
    // slaves, 0 to 2 pass.
    if (nSlave < 0 || nSlave >= m_nSlaves)
        throw Failure(m_nSlaves == 0 ? format("no slave %d: no slave found on the network", nSlave)
                                     : format("no slave %d: the network has slaves 0..%d", nSlave, m_nSlaves - 1));
}

} // namespace kyt::cli
