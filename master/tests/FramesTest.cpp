/*
 * Checks how a command frame is laid out, sealed and sent, by calling the driver and reading its
 * global descriptors or the bytes the fake chip recorded. The frame is a 24-byte header, the
 * payload, a 4-byte check word and a 4-byte tail, so its size is the data size plus 32. Descriptor
 * pointers, index and check mode are global driver state that one call leaves for the next.
 */
#include "FrameTest.hpp"

#include "kyt/common/Crc32.hpp"
#include "KytUsrDriver.h"

#include <gmock/gmock.h>

#include <vector>

using kyt::drv::loadLe32;
using kyt::testing::FrameTest;
using ::testing::ElementsAreArray;

namespace {

void expectDescriptors(uint32_t packSize)
{
    for (const SPI_PACK_DESC *d : {&g_SpiCmd, &g_SpiRet}) {
        EXPECT_EQ(d->pData, d->pHead + 24);
        EXPECT_EQ(d->pCrc, d->pHead + packSize - 8);
        EXPECT_EQ(d->pTail, d->pHead + packSize - 4);
    }
}

using Frames = FrameTest;

TEST_F(Frames, DefaultGeometryPutsCheckWordAndTailAtTheEndOfA1024ByteFrame)
{
    EXPECT_EQ(g_u32SpiDataSize, 992u);
    EXPECT_EQ(g_u32SpiPackSize, 1024u);
    expectDescriptors(1024);
    EXPECT_EQ(g_SpiCmd.pCrc - g_SpiCmd.pHead, 1016);
    EXPECT_EQ(g_SpiCmd.pTail - g_SpiCmd.pHead, 1020);
}

TEST_F(Frames, GeometryChangesKeepDescriptorsConsistent)
{
    // The list ends on 992, so the loop leaves the globals at the default geometry. 1408 gives a
    // frame of 1440 bytes.
    for (uint32_t dataSize : {16u, 480u, 1408u, 992u}) {
        kyt::drv::applyGeometry(dataSize);
        EXPECT_EQ(g_u32SpiPackSize, dataSize + 32);
        expectDescriptors(g_u32SpiPackSize);
    }
}

TEST_F(Frames, InitCmdPackRefusesSizesBeyondTheBuffers)
{
    uint8_t *const crcBefore = g_SpiCmd.pCrc;
    EXPECT_EQ(KYT_InitCmdPack(1409), 0);
    EXPECT_EQ(g_SpiCmd.pCrc, crcBefore);
    EXPECT_EQ(KYT_InitCmdPack(1408), 1);
    EXPECT_EQ(g_SpiCmd.pCrc - g_SpiCmd.pHead, 1432);
    EXPECT_EQ(g_SpiCmdBK.pTail - g_SpiCmdBK.pHead, 1436);
    // KYT_InitCmdPack moves the descriptors but not the size globals, so a real change of size
    // also needs applyGeometry.
    EXPECT_EQ(g_u32SpiDataSize, 992u) << "the globals are not changed";
}

TEST_F(Frames, InitCmdPackSealsACleanFrame)
{
    // Dirty values go in first, so that the zeros below prove the clearing.
    g_SpiCmd.pData[5] = 0x77;
    kyt::drv::CmdFrame::idx() = 42;
    EXPECT_EQ(KYT_InitCmdPack(992), 1);
    EXPECT_EQ(g_SpiCmd.pData[5], 0);
    EXPECT_EQ(kyt::drv::CmdFrame::idx(), 0);
    EXPECT_EQ(kyt::drv::CmdFrame::ctrl(), 0xF8);
    EXPECT_EQ(loadLe32(g_SpiCmd.pHead), SPI_PACK_SYNC);
    EXPECT_EQ(loadLe32(g_SpiCmd.pTail), SPI_PACK_TAIL);
    EXPECT_EQ(loadLe32(g_SpiCmd.pCrc), SPI_CRC_NONE);

    useCrc32();
    KYT_InitCmdPack(992);
    // The sum covers 24 header bytes plus 992 payload bytes and stops just before the check word.
    EXPECT_EQ(loadLe32(g_SpiCmd.pCrc), kyt::crc32(g_SpiCmd.pHead, 1016));
}

TEST_F(Frames, StatusPollGoesOutByteExact)
{
    kyt::drv::CmdFrame::idx() = 0x04; // the poll advances it to 5
    g_SpiCmd.pData[0] = 0xAB;         // the payload travels as it stands
    ASSERT_EQ(kyt::drv::spiStatusPoll(), 1);

    const std::vector<uint8_t> &f = chip.last();
    ASSERT_EQ(f.size(), 1024u);
    // The sync word is stored low byte first, byte 10 is the control byte, byte 11 the index and
    // byte 12 the command code, which is 0 for a poll.
    const std::vector<uint8_t> head{0xA4, 0xA3, 0xA2, 0xA1, 0, 0, 0, 0, 0, 0, 0xF8, 0x05, 0, 0, 0, 0,
                                    0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_THAT(std::vector<uint8_t>(f.begin(), f.begin() + 24), ElementsAreArray(head));
    EXPECT_EQ(f[24], 0xAB);
    EXPECT_THAT(std::vector<uint8_t>(f.begin() + 1016, f.end()),
                ElementsAreArray({0x78, 0x56, 0x34, 0x12, 0x59, 0x58, 0x57, 0x56}));
}

TEST_F(Frames, CheckWordIsCrc32OfHeaderAndWholePayloadWhenOn)
{
    useCrc32();
    ASSERT_EQ(kyt::drv::spiStatusPoll(), 1);
    const std::vector<uint8_t> &f = chip.last();
    EXPECT_EQ(loadLe32(&f[1016]), kyt::crc32(f.data(), 1016));
}

TEST_F(Frames, IndexWrapsAndEveryPollAdvancesIt)
{
    // The index is raised before sending: 254 goes out as 255, then the byte wraps to 0, which is
    // not skipped.
    kyt::drv::CmdFrame::idx() = 254;
    kyt::drv::spiStatusPoll();
    kyt::drv::spiStatusPoll();
    kyt::drv::spiStatusPoll();
    ASSERT_EQ(chip.sent.size(), 3u);
    EXPECT_EQ(chip.sent[0][11], 255);
    EXPECT_EQ(chip.sent[1][11], 0);
    EXPECT_EQ(chip.sent[2][11], 1);
}

} // namespace
