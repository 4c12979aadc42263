/*
 * Turns ESI library devices into the descriptions the scan asks for by vendor and product code.
 * Each answer is built afresh by copying the names, PDOs and entries of every matching revision.
 * The user's variant loads its library on the first question, then answers through the plain one.
 */
#include "EsiDescriptions.h"

#include <memory>

namespace kyt::esi {

namespace {

kyt::services::DeviceDescription DescriptionOf(const Device &device)
{
    kyt::services::DeviceDescription d;
    d.u32Revision = device.revision;
    d.strSource = device.file;
    for (int nDir = 0; nDir < 2; ++nDir)
        for (const Pdo &p : nDir == 0 ? device.rxPdos : device.txPdos) {
            kyt::services::DescribedPdo &pdo = d.pdos[static_cast<std::size_t>(nDir)].emplace_back();
            pdo.u16Index = p.index;
            pdo.strName = p.name;
            for (const PdoEntry &e : p.entries)
                pdo.entries.push_back({e.index, e.subIndex, e.bitLength, e.name, e.dataType});
        }
    return d;
}

} // namespace

kyt::services::DescriptionSource descriptionSource(const Library &library)
{
    return [&library](uint32_t u32VendorId, uint32_t u32ProductCode) {
        std::vector<kyt::services::DeviceDescription> out;
        for (const Device *p : library.find(u32VendorId, u32ProductCode))
            out.push_back(DescriptionOf(*p));
        return out;
    };
}

kyt::services::DescriptionSource userDescriptionSource()
{
    // Copies of the returned source share this holder, so the library one of them loads serves the
    // others and lives as long as the last copy.
    auto pLibrary = std::make_shared<std::unique_ptr<Library>>();
    return [pLibrary](uint32_t u32VendorId, uint32_t u32ProductCode) {
        if (!*pLibrary) {
            *pLibrary = std::make_unique<Library>(defaultFolders(), defaultCachePath());
            (*pLibrary)->refresh();
        }
        return descriptionSource(**pLibrary)(u32VendorId, u32ProductCode);
    };
}

} // namespace kyt::esi
