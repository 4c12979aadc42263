/*
 * Passes the platform library's printf-style messages through one process-wide sink, whose handler
 * the exported setter replaces, so a change reaches only later messages.
 */
#include "Messages.hpp"

#include "KytPlatform.h"

#include "kyt/common/MessageSink.hpp"

namespace kyt::platform {

namespace {
kyt::MessageSink g_platformSink;
} // namespace

void say(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    g_platformSink.say(pszFormat, args);
    va_end(args);
}

} // namespace kyt::platform

int32_t ZQ_SetMessageHandler(ZQ_MessageFn pfnHandler, void *pUser)
{
    kyt::platform::g_platformSink.setHandler(pfnHandler, pUser);
    return 1;
}
