// The library's own messages: printf-formatted, to standard output unless
// the application handed them to a handler (KYT_SetMessageHandler).
#pragma once

namespace kyt::drv {

void say(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace kyt::drv
