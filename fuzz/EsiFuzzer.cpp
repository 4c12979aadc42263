// The ESI reader on any text, read as the virtual chip reads a file (every
// device with its dictionary, nothing may be left out) and as the ESI
// library does (every module, bad devices left out by name), then the
// library's default PDO choice on what came out. A file either reads or is
// refused with a reason; where the strict read takes a file, the lenient one
// must take the same devices and leave none out.
#include "EsiLibrary.h"
#include "kyt/desc/EsiReader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    namespace desc = kyt::desc::esi;

    std::vector<desc::Device> strict;
    std::string error;
    const bool bStrict = desc::readEsiText(xml, "fuzz.xml", desc::ReadOptions{}, strict, error);
    if (!bStrict && error.empty())
        __builtin_trap(); // a refusal always says why

    std::vector<std::string> leftOut;
    desc::ReadOptions lenient;
    lenient.dictionaries = false;
    lenient.leftOut = &leftOut;
    std::vector<desc::Device> lenientDevices;
    const bool bLenient = desc::readEsiText(xml, "fuzz.xml", lenient, lenientDevices, error);
    if (bStrict && (!bLenient || !leftOut.empty() || lenientDevices.size() != strict.size()))
        __builtin_trap();

    // The first device alone, as the chip asks for one identity.
    std::vector<desc::Device> first;
    desc::readEsiText(xml, "fuzz.xml", [](const desc::Identity &) { return true; }, 1, first, error);
    if (first.size() > 1)
        __builtin_trap();

    std::vector<kyt::esi::Device> devices;
    std::vector<std::string> skipped;
    if (!kyt::esi::readEsiText(xml, "fuzz.xml", devices, error, &skipped))
        return 0;
    for (const kyt::esi::Device &device : devices) {
        for (const auto *pdos : {&device.rxPdos, &device.txPdos}) {
            std::vector<uint16_t> chosen;
            for (const auto *pdo : kyt::esi::defaultAssignment(*pdos))
                chosen.push_back(pdo->index);
            kyt::esi::checkAssignment(*pdos, chosen);
        }
    }
    return 0;
}
