// A message of any length reaches the handler whole, formatted once.
#include "kyt/common/MessageSink.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

void sayTo(kyt::MessageSink &sink, const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
// Wraps the variadic arguments in a va_list, the form say takes, and ends the list after the call.
void sayTo(kyt::MessageSink &sink, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    sink.say(pszFormat, args);
    va_end(args);
}

TEST(MessageSink, ShortAndLongMessagesReachTheHandlerWhole)
{
    kyt::MessageSink sink;
    std::string strGot;
    sink.setHandler([](const char *pszText, void *pUser) { *static_cast<std::string *>(pUser) += pszText; },
                    &strGot);
    sayTo(sink, "u8Status 0x%X\n", 0x8Fu);
    EXPECT_EQ(strGot, "u8Status 0x8F\n");

    const std::string strLong(1000, 'x');
    strGot.clear();
    // The result has 1000 + 2 = 1002 characters, too many for the 256-byte buffer in say, so this
    // takes the second formatting pass, which reads the arguments from the copied list.
    sayTo(sink, "%s|%d", strLong.c_str(), 7);
    EXPECT_EQ(strGot, strLong + "|7");
}

TEST(MessageSink, WithoutAHandlerMessagesGoToStandardOutput)
{
    kyt::MessageSink sink;
    std::string strGot;
    sink.setHandler([](const char *pszText, void *pUser) { *static_cast<std::string *>(pUser) += pszText; },
                    &strGot);
    // A null handler also drops the user pointer, so strGot must stay empty although it is passed
    // again.
    sink.setHandler(nullptr, &strGot);
    ::testing::internal::CaptureStdout();
    sayTo(sink, "Check wire\n");
    // Flushes what vprintf buffered before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Check wire\n");
    EXPECT_EQ(strGot, "");
}

} // namespace
