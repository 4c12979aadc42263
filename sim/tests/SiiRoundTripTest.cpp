// The SII image the virtual chip writes for each device of each ESI fixture,
// decoded by the description library: the same identity, PDOs and strings.
#include "kyt/desc/DeviceText.hpp"
#include "kyt/desc/EsiReader.hpp"
#include "network/EsiSlave.hpp"
#include "kyt/desc/SiiImage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kyt::sim::network;

// Lays the words out low byte first, as the decoder takes them: 0x1234 becomes 0x34, 0x12. The
// result is twice as long as the input.
std::vector<uint8_t> bytesOf(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return bytes;
}

// Compares PDOs and their entries by position, so a changed order fails too. The decoded side
// holds string indexes, which `info` resolves. The expected names pass through deviceText and are
// cut to 255 bytes, because an SII string has a one-byte length.
void expectSamePdos(const std::vector<esi::Pdo> &written, const std::vector<sii::Pdo> &read, const sii::Info &info)
{
    // The sizes must agree before the loop indexes both lists. A failure returns from this helper
    // only, and the test goes on with the next check.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const esi::Pdo &w = written[i];
        const sii::Pdo &r = read[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(r.u16Index, w.index);
        EXPECT_EQ(info.String(r.u8NameIdx), kyt::desc::deviceText(w.name).substr(0, 255));
        EXPECT_EQ((r.u16Flags & 0x0010) != 0, w.fixed);
        EXPECT_EQ((r.u16Flags & 0x0001) != 0, w.mandatory);
        // The sync manager is optional in the description; without one there is nothing to compare
        // the decoded value with.
        if (w.syncManager) {
            EXPECT_EQ(r.u8SyncManager, *w.syncManager);
        }
        ASSERT_EQ(r.entries.size(), w.entries.size());
        for (std::size_t e = 0; e < w.entries.size(); ++e) {
            EXPECT_EQ(r.entries[e].u16Index, w.entries[e].index);
            EXPECT_EQ(r.entries[e].u8SubIndex, w.entries[e].subIndex);
            EXPECT_EQ(r.entries[e].u8BitLength, w.entries[e].bitLength);
            EXPECT_EQ(info.String(r.entries[e].u8NameIdx), kyt::desc::deviceText(w.entries[e].name).substr(0, 255));
        }
    }
}

TEST(SiiRoundTrip, EveryEsiFixtureDecodesToItsDevices)
{
    std::size_t devices = 0;
    for (const auto &file : std::filesystem::directory_iterator(KYT_ESI_FIXTURES "/esi")) {
        SCOPED_TRACE(file.path().filename().string());
        // Device by device: a fixture may hold a device that is broken on
        // purpose, which fails its own read only.
        std::vector<esi::Identity> identities;
        std::string error;
        std::vector<esi::Device> none;
        // First pass: the callback notes every identity it is offered and returns false, so no
        // device is selected and `none` serves only as the required output.
        ASSERT_TRUE(esi::readEsiFile(
            file.path().string(),
            [&](const esi::Identity &id) {
                identities.push_back(id);
                return false;
            },
            SIZE_MAX, none, error))
            << error;
        std::vector<esi::Device> read;
        // Second pass: one read per identity, matched on vendor, product and revision. The result
        // is deliberately not asserted, so a broken device adds nothing to `read` and the others
        // are still tested.
        for (const esi::Identity &id : identities)
            esi::readEsiFile(
                file.path().string(),
                [&](const esi::Identity &other) {
                    return other.vendorId == id.vendorId && other.productCode == id.productCode &&
                           other.revision == id.revision;
                },
                1, read, error);
        for (const esi::Device &d : read) {
            SCOPED_TRACE(d.typeName);
            ++devices;
            const std::vector<uint16_t> words = esi::siiFromDevice(d, 4711);
            const sii::Info info = sii::Decode(bytesOf(words));
            EXPECT_TRUE(info.ChecksumOk());
            EXPECT_TRUE(info.bEndFound);
            // The message is evaluated only when the check fails, that is when `notes` has an
            // entry, so front() is not reached on an empty list.
            EXPECT_TRUE(info.notes.empty()) << info.notes.front();
            EXPECT_EQ(info.identity.u32VendorId, d.vendorId);
            EXPECT_EQ(info.identity.u32ProductCode, d.productCode);
            EXPECT_EQ(info.identity.u32Revision, d.revision);
            EXPECT_EQ(info.identity.u32Serial, 4711u);
            EXPECT_EQ(info.mailbox.u16Protocols, d.mailboxProtocols);
            // The size word holds the size in Kbit minus one: 15 stands for 16 Kbit, which is 2048
            // bytes or 1024 words.
            EXPECT_EQ((info.u16SizeWord + 1u) * 1024u / 8u, 2 * words.size()) << "size word and image agree";
            // The lines below dereference `general`, so a missing category has to end the test
            // here.
            ASSERT_TRUE(info.general);
            EXPECT_EQ(info.String(info.general->u8NameIdx), kyt::desc::deviceText(d.name));
            EXPECT_EQ(info.String(info.general->u8OrderIdx), kyt::desc::deviceText(d.typeName));
            EXPECT_EQ(info.String(info.general->u8GroupIdx), kyt::desc::deviceText(d.groupType));
            expectSamePdos(d.txPdos, info.txPdos, info);
            expectSamePdos(d.rxPdos, info.rxPdos, info);
            // Only the number of DC modes is compared, not their contents.
            EXPECT_EQ(info.dcOpModes.size(), d.dcOpModes.size());
        }
    }
    // Guards against a pass without work: an empty directory or reads that yield nothing would
    // skip the checks above.
    EXPECT_GE(devices, 5u) << "every fixture holds at least one device";
}

} // namespace
