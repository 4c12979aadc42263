#include "Messages.hpp"

#include "KytUsrDriver.h"

#include "kyt/common/MessageSink.hpp"

namespace kyt::drv {

namespace {
kyt::MessageSink g_librarySink;
} // namespace

void say(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    g_librarySink.say(pszFormat, args);
    va_end(args);
}

} // namespace kyt::drv

int32_t KYT_SetMessageHandler(KYT_MessageFn pfnHandler, void *pUser)
{
    kyt::drv::g_librarySink.setHandler(pfnHandler, pUser);
    return 1;
}
