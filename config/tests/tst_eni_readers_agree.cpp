// The network model and the virtual network, both built on the one ENI
// reader, see the same slaves, PDOs and entries in the same files.
#include "EcatNetInfo.h"
#include "TestData.h"
#include "kyt/sim/EniNetwork.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Searches in list order, so the first PDO with the index wins. The pointer refers into the
// caller's vector and stays valid only while that vector lives and isn't resized. It is null when
// no PDO has the index.
const kyt::sim::PdoDescription *FindSimPdo(const std::vector<kyt::sim::PdoDescription> &pdos, uint16_t index)
{
    for (const auto &p : pdos)
        if (p.index == index)
            return &p;
    return nullptr;
}

// The parameter is a fixture's file name. The class holds no state, so every file is loaded afresh
// by both readers, and a failure names a single file.
class EniReadersAgree : public ::testing::TestWithParam<const char *> {};

// Loads one file twice, then walks both results in step: slaves, init commands, PDOs per
// direction, entries. Items are paired by position, so a reader that kept the same items in
// another order would fail too.
TEST_P(EniReadersAgree, SlavesPdosAndEntries)
{
    const QString strPath = DataPath(QString::fromLatin1(GetParam()));
    CEcatNetInfo wb;
    wb.m_strFileName = strPath;
    EniReport report;
    ASSERT_EQ(wb.LoadFromENI(&report), 0) << report.Text().toStdString();
    std::string error;
    const auto sim = kyt::sim::networkFromEniFile(strPath.toStdString(), error);
    ASSERT_TRUE(sim) << error;

    // This has to stop the test on a mismatch, because the loop below uses the workbench's count
    // to index the other vector.
    ASSERT_EQ(static_cast<std::size_t>(wb.GetSlvCnt()), sim->slaves.size());
    for (int k = 0; k < wb.GetSlvCnt(); ++k) {
        SCOPED_TRACE("slave " + std::to_string(k));
        const CEniSlave &w = *wb.GetSlvPtr(k);
        const kyt::sim::SlaveDescription &s = sim->slaves[static_cast<std::size_t>(k)];
        EXPECT_EQ(w.m_strName.toStdString(), s.name);
        EXPECT_EQ(w.m_u32VendorId, s.vendorId);
        EXPECT_EQ(w.m_u32ProductCode, s.productCode);
        EXPECT_EQ(w.m_u32Revision, s.revision);
        // The CoE init commands as the file gives them.
        ASSERT_EQ(w.m_aInitCmds.size(), s.initCommands.size());
        for (std::size_t c = 0; c < w.m_aInitCmds.size(); ++c) {
            const auto &wc = w.m_aInitCmds[c];
            const auto &sc = s.initCommands[c];
            EXPECT_EQ(wc.target(), sc.target()) << "init command " << c;
            EXPECT_EQ(wc.transitions, sc.transitions) << "init command " << c;
            EXPECT_EQ(wc.ccs, sc.ccs) << "init command " << c;
            EXPECT_EQ(wc.data, sc.data) << "init command " << c;
        }
        // Direction 0 pairs with the rx lists of the virtual network and direction 1 with its tx
        // lists.
        for (int dir = 0; dir < kEniDirCnt; ++dir) {
            const auto &simPdos = dir == 0 ? s.rxPdos : s.txPdos;
            ASSERT_EQ(static_cast<std::size_t>(w.m_ProcessData.GetPdoCnt(dir)), simPdos.size()) << "dir " << dir;
            for (int i = 0; i < w.m_ProcessData.GetPdoCnt(dir); ++i) {
                const CEniPdo &wp = *w.m_ProcessData.GetPdoPtr(dir, i);
                const kyt::sim::PdoDescription &sp = simPdos[static_cast<std::size_t>(i)];
                // The trace prints the index in decimal, so PDO 0x1600 shows up as "PDO 5632".
                SCOPED_TRACE("PDO " + std::to_string(wp.m_u16Index));
                EXPECT_EQ(wp.m_u16Index, sp.index);
                // One side stores a number and the other a bool, so only zero against non-zero is
                // compared.
                EXPECT_EQ(wp.m_u32Fixed != 0, sp.fixed);
                ASSERT_EQ(static_cast<std::size_t>(wp.GetEntryCnt()), sp.entries.size());
                for (int e = 0; e < wp.GetEntryCnt(); ++e) {
                    const CEniPdoEntry &we = *wp.GetEntryPtr(e);
                    const auto &se = sp.entries[static_cast<std::size_t>(e)];
                    EXPECT_EQ(we.m_u16Index, se.index) << "entry " << e;
                    EXPECT_EQ(we.m_u8SubIndex, se.subindex) << "entry " << e;
                    EXPECT_EQ(we.GetBitLen(), se.bitLength) << "entry " << e;
                }
            }
            // Where the file lists the assignment, both take it as it stands.
            const auto wbAssigned = w.m_ProcessData.SmPdo(2 + dir);
            const auto &simAssigned = dir == 0 ? s.rxAssignment : s.txAssignment;
            // The workbench's list may name a PDO that the file doesn't describe. Such indexes are
            // dropped before comparing: {0x1600, 0x1700} with only 0x1600 described must equal
            // {0x1600} on the other side. Order is kept, so it is compared as well.
            std::vector<uint16_t> wbKnown;
            for (uint16_t index : wbAssigned)
                if (FindSimPdo(simPdos, index))
                    wbKnown.push_back(index);
            // The test is on the unfiltered list. A list that names only undescribed PDOs is still
            // compared, as an empty one, while a file without any list puts no demand on the
            // virtual network's assignment.
            if (!wbAssigned.empty()) {
                EXPECT_EQ(wbKnown, simAssigned) << "dir " << dir;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EniReadersAgree,
                         ::testing::Values("network.xml", "generator_style.xml", "same_object_two_lengths.xml",
                                           "fixed_attr.xml", "init_cmd_assign.xml", "port_in_info.xml",
                                           "cdata.xml", "bit_lengths.xml", "data_types.xml", "index_forms.xml",
                                           "init_cmd_only.xml", "assigned_shape.xml", "signed_plain.xml",
                                           "twincat_drives.xml"));

} // namespace
