/*
 * Runs the network commands against a scripted chip and checks both the frames sent and the values
 * returned. Replies queued with push are used in order, one per frame, and the fallback answers
 * once the queue is empty. Several commands are followed by a completion poll or preceded by a
 * refresh, so a script has to count those frames too. Frames pile up in chip.sent until a test
 * clears it, and pauses are recorded in clock.sleptMs.
 */
#include "FrameTest.hpp"
#include "FrameView.hpp"

#include <gmock/gmock.h>

using kyt::testing::FrameTest;
using kyt::testing::Reply;
using kyt::testing::SentFrame;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Network = FrameTest;

TEST_F(Network, EcatInitSendsTheDcRecordForAllSlaves)
{
    ASSERT_EQ(KYT_EcatInit(0x0300, 1000000, 1), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.cmd(), KYT_CMD_ECAT_INIT);
    EXPECT_EQ(f.size(), 16);
    EXPECT_EQ(f.param(), 0x31);
    EXPECT_EQ(f.reserve(), 0x1800);
    // Read low byte first, the record holds 0xFF for all slaves, 0x81, the word 0x0300, the cycle
    // 1000000 (0x000F4240) twice, and 500000 (0x0007A120), half the cycle.
    EXPECT_THAT(f.payload(16), ElementsAreArray({0xFF, 0x81, 0x00, 0x03, 0x40, 0x42, 0x0F, 0x00, 0x40, 0x42, 0x0F,
                                                 0x00, 0x20, 0xA1, 0x07, 0x00}));

    chip.sent.clear();
    // The init mode is kept between calls and goes out as the param byte. It is put back to 0x31
    // at the end because the first half relies on that value without setting it.
    KYT_SetEcatInitMode(0x30);
    KYT_EcatInit(0, 2000000, 0);
    EXPECT_EQ(SentFrame{chip.sent.front()}.param(), 0x30);
    EXPECT_EQ(SentFrame{chip.sent.front()}.reserve(), 0x0800);
    KYT_SetEcatInitMode(0x31);
}

TEST_F(Network, DcSyncRecordOfOneSlaveCarriesNoSize)
{
    ASSERT_EQ(KYT_EcatSetDCSync(3, 0, 1000000), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.cmd(), KYT_CMD_ECAT_DCSYNC);
    // The 16 record bytes are in the payload although the header's size field stays 0, unlike the
    // 16 that KYT_EcatInit reports.
    EXPECT_EQ(f.size(), 0);
    EXPECT_THAT(f.payload(16), ElementsAreArray({0x03, 0x81, 0x00, 0x00, 0x40, 0x42, 0x0F, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x20, 0xA1, 0x07, 0x00}));
}

TEST_F(Network, SlaveCountIs0xFFOnAnyFailure)
{
    Reply count;
    // The count comes from the reply's ret byte, not from its payload, so 0xFF cannot be told
    // apart from a failure.
    count.ret = 4;
    chip.push(count);
    EXPECT_EQ(KYT_EcatSlvCntGet(), 4);
    Reply error;
    error.errorStatus = KYT_ERR_CMD;
    chip.push(error);
    EXPECT_EQ(KYT_EcatSlvCntGet(), 0xFF);
}

TEST_F(Network, StateSetSetsControlBit0AndWaitsForCompletion)
{
    ASSERT_EQ(KYT_EcatStateSet(2, KYT_AL_OP), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.cmd(), KYT_CMD_STATE_SET);
    EXPECT_EQ(f.param(), 2);
    EXPECT_EQ(f.data(0), 8);
    // Masked because the control byte has other bits set as well; the idle value is 0xF8.
    EXPECT_EQ(f.ctrl() & 0x01, 1);
    EXPECT_EQ(chip.sent.size(), 2u) << "command plus one completion poll";
}

TEST_F(Network, StateCheckWithBudgetZeroStillMakesThreeAttempts)
{
    Reply state;
    // The fallback reports the same wrong state for each frame, so the check never succeeds and
    // returns 0 after its last attempt.
    state.ret = KYT_AL_PREOP;
    // Per attempt: update (poll, 0x39, its poll), state get; then the state request (0x0C, poll).
    chip.fallback = state;
    EXPECT_EQ(KYT_StateCheck(1, KYT_AL_OP, 0), 0);
    int stateGets = 0, stateSets = 0;
    for (const auto &frame : chip.sent) {
        stateGets += frame[12] == KYT_CMD_STATE_GET;
        stateSets += frame[12] == KYT_CMD_STATE_SET;
    }
    EXPECT_EQ(stateGets, 3);
    EXPECT_EQ(stateSets, 3);
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>(3, 100u)) << "one 100 ms update pause per attempt";
}

TEST_F(Network, StateCheckReturnsOnceTheStateIsReached)
{
    Reply op;
    op.ret = KYT_AL_OP;
    chip.fallback = op;
    EXPECT_EQ(KYT_StateCheck(1, KYT_AL_OP, 1000), 1);

    Reply preop;
    preop.ret = KYT_AL_PREOP;
    chip.fallback = preop;
    // Drops replies still queued, since one left over would shift the sequence pushed below.
    chip.script.clear();
    Reply refused;
    refused.errorStatus = KYT_ERR_ASYNC_CMD;
    // update poll, update 0x39 + poll, state get, then the failing state request
    chip.push(Reply{}, 3);
    chip.push(preop);
    chip.push(Reply{});
    // This answers the completion poll of the state request. A refused request ends the check with
    // -2, whereas a state that is merely not reached gives 0.
    chip.push(refused);
    EXPECT_EQ(KYT_StateCheck(1, KYT_AL_OP, 0), -2);
}

TEST_F(Network, StateGetAllRefreshesOnceThenReadsEachSlave)
{
    // update: poll, 0x39, its completion poll; then one state get per slave
    chip.push(Reply{}, 3);
    // The extra 0x10 bit shows that the state byte reaches the caller unmasked. The cast is needed
    // because the OR with 0x10u yields an unsigned int.
    for (unsigned state : {KYT_AL_OP, KYT_AL_SAFEOP, KYT_AL_PREOP | 0x10u}) {
        Reply r;
        r.ret = static_cast<uint8_t>(state);
        chip.push(r);
    }
    uint8_t states[3] = {};
    ASSERT_EQ(KYT_EcatStateGetAll(states, 3), 1);
    EXPECT_THAT(states, ElementsAre(KYT_AL_OP, KYT_AL_SAFEOP, KYT_AL_PREOP | 0x10u));
    std::vector<int> gets;
    int updates = 0;
    for (const auto &frame : chip.sent) {
        updates += frame[12] == KYT_CMD_STATE_UPDATE;
        if (frame[12] == KYT_CMD_STATE_GET)
            gets.push_back(SentFrame{frame}.param());
    }
    EXPECT_EQ(updates, 1);
    EXPECT_THAT(gets, ElementsAre(0, 1, 2));
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>{100u}) << "one refresh pause for all slaves";
}

TEST_F(Network, StateGetAllRefusesBadArgumentsAndStopsAtAFailedRead)
{
    // The array has room for 256 states, so the refusal of 256 comes from the limit on the count
    // and not from the buffer.
    uint8_t states[256] = {};
    EXPECT_EQ(KYT_EcatStateGetAll(nullptr, 3), 0);
    EXPECT_EQ(KYT_EcatStateGetAll(states, 0), 0);
    EXPECT_EQ(KYT_EcatStateGetAll(states, 256), 0);
    EXPECT_TRUE(chip.sent.empty());

    chip.push(Reply{}, 3);
    Reply op;
    op.ret = KYT_AL_OP;
    chip.push(op);
    Reply error;
    error.errorStatus = KYT_ERR_CMD;
    // Slave 0 is answered from the queue and slave 1 gets this error. States read before the
    // failure stay in the caller's array, so a result of 0 can come with a partly filled array.
    chip.fallback = error;
    states[1] = 0x77;
    EXPECT_EQ(KYT_EcatStateGetAll(states, 4), 0);
    EXPECT_EQ(states[0], KYT_AL_OP);
    EXPECT_EQ(states[1], 0x77) << "a failed read leaves its slot alone";
}

TEST_F(Network, StateUpdateWaitsWhileBusyAndGivesUpAfterSixtySeconds)
{
    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    chip.push(busy, 2);
    EXPECT_EQ(KYT_EcatStateUpdate(), 1);
    // Frames 0 and 1 are polls answered busy, frame 2 is the first idle poll, and the update
    // command follows as frame 3.
    EXPECT_EQ(SentFrame{chip.sent[3]}.cmd(), KYT_CMD_STATE_UPDATE);

    chip.fallback = busy;
    EXPECT_EQ(KYT_EcatStateUpdate(), -2);
}

TEST_F(Network, GetEcatIntEnableStoresValuesOnlyForASixByteReply)
{
    Reply four;
    four.size = 4;
    four.ret = 2;
    four.payload = {1, 2, 3, 4};
    chip.push(four);
    // Marker values show which outputs are written: the four-byte reply changes the mode, taken
    // from ret, and leaves the other three alone.
    uint32_t mask = 0xAAAA;
    uint8_t a = 0xA, b = 0xB, mode = 0;
    EXPECT_EQ(KYT_GetEcatIntEnable(&mask, &a, &b, &mode), 4);
    EXPECT_EQ(mask, 0xAAAAu);
    EXPECT_EQ(a, 0xA);
    EXPECT_EQ(b, 0xB);
    EXPECT_EQ(mode, 2);

    Reply six;
    six.size = 8; // longer than the six-byte area: only six are taken
    six.payload = {0x78, 0x56, 0x34, 0x12, 7, 9, 0xEE, 0xEE};
    chip.push(six);
    // The result is the number of bytes taken, 6 rather than the reply's 8, and a null mode
    // pointer is accepted.
    EXPECT_EQ(KYT_GetEcatIntEnable(&mask, &a, &b, nullptr), 6);
    EXPECT_EQ(mask, 0x12345678u);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 9);
}

TEST_F(Network, SetEcatIntEnableSendsMaskAndModeBits)
{
    ASSERT_EQ(KYT_SetEcatIntEnable(0x01020304, 5, 6, 0xFF), 1);
    const SentFrame f{chip.last()};
    // The mode 0xFF is cut to its two low bits, giving 3. The size 6 is four mask bytes plus the
    // two single bytes.
    EXPECT_EQ(f.param(), 3);
    EXPECT_EQ(f.size(), 6);
    EXPECT_THAT(f.payload(6), ElementsAre(4, 3, 2, 1, 5, 6));
}

TEST_F(Network, WkcLimitIsReadFromThePollThatEndedTheWait)
{
    // Answers the command itself. Its ret byte is not the limit; the 12 arrives with the
    // completion poll.
    chip.push(Reply{});
    Reply poll;
    poll.ret = 12;
    chip.push(poll);
    uint8_t limit = 0;
    EXPECT_EQ(KYT_EcatWkcErrorMaxGet(&limit), 1);
    EXPECT_EQ(limit, 12);
}

TEST_F(Network, DirectAssignSendsThreeStepsAndStopsAtTheFirstFailure)
{
    ASSERT_EQ(KYT_DirectAssign(2, 1, 0x0120, 0x0340), 1);
    ASSERT_EQ(chip.sent.size(), 3u);
    const SentFrame s1{chip.sent[0]}, s2{chip.sent[1]}, s3{chip.sent[2]};
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_THAT((std::vector<uint8_t>{s1.param(), s1.data(0), s1.data(1), s1.data(2), s1.data(3)}),
                ElementsAre(0, 2, 0, 0x20, 0x01));
    EXPECT_THAT((std::vector<uint8_t>{s2.param(), s2.data(0), s2.data(1), s2.data(2), s2.data(3)}),
                ElementsAre(0, 2, 1, 0x40, 0x03));
    // The third step repeats the second's data bytes and differs from it in the param byte, 1
    // instead of 0.
    EXPECT_THAT((std::vector<uint8_t>{s3.param(), s3.data(0), s3.data(1), s3.data(2), s3.data(3)}),
                ElementsAre(1, 2, 1, 0x40, 0x03));
    EXPECT_NE(s1.idx(), s2.idx());

    chip.sent.clear();
    Reply error;
    error.errorStatus = KYT_ERR_CMD;
    chip.push(error);
    EXPECT_EQ(KYT_DirectAssign(2, 1, 8, 8), -1);
    EXPECT_EQ(chip.sent.size(), 1u);
}

TEST_F(Network, SlaveInfoCopiesTheReplyWithinOnePayload)
{
    Reply name;
    name.size = 6;
    name.payload = {'D', 'r', 'i', 'v', 'e', 0};
    chip.push(name);
    char text[16] = {};
    // The length returned counts the terminating zero that the chip sends: five letters plus one.
    EXPECT_EQ(KYT_SlaveInfoGet(1, 3, reinterpret_cast<uint8_t *>(text)), 6);
    EXPECT_STREQ(text, "Drive");
    EXPECT_EQ(SentFrame{chip.last()}.data(0), 3);
    EXPECT_EQ(SentFrame{chip.last()}.param(), 1);
}

} // namespace
