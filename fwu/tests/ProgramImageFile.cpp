// Programs an image file into the chip as an application would, through
// KytFWU alone, then reads the firmware the chip runs afterwards through the
// master library:  fwu_program_file usb|pcie <image>
// Exit code 0 when programming reported success.
#include "KytFWU.h"
#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "usb") != 0 && std::strcmp(argv[1], "pcie") != 0)) {
        std::fprintf(stderr, "usage: fwu_program_file usb|pcie <image>\n");
        return 2;
    }
    const bool usb = std::strcmp(argv[1], "usb") == 0;
    std::unique_ptr<kyt::fwu::Interface> fwu;
    if (usb)
        fwu = std::make_unique<kyt::fwu::HID>();
    else
        fwu = std::make_unique<kyt::fwu::PCIE>();
    if (fwu->Open(0x16C0, 0xB007, -1) == 0) {
        std::fprintf(stderr, "Cannot open device.\n");
        return 1;
    }
    uint32_t progress = 0;
    const int32_t result = fwu->Program(std::filesystem::path(argv[2]).wstring().c_str(), &progress);
    fwu->Close();
    std::printf("Program: %d, progress %u%%\n", result, progress);
    if (result != 1)
        return 1;

    ZQ_SetDevType(usb ? ZQ_DEV_USB : ZQ_DEV_PCIE);
    if (UserSys_Init(24000000) < 0)
        return 1;
    uint16_t size = 992;
    uint8_t byte = 0;
    uint32_t word = 0;
    const bool read = KYT_InitLibrary(usb ? nullptr : &size, 0) != 0 && KYT_GetFirmwareVer(&byte, &word, nullptr) == 1;
    KYT_CloseLibrary();
    UserSys_Close();
    if (!read)
        return 1;
    std::printf("firmware 0x%08X, version byte 0x%02X\n", word, byte);
    return 0;
}
