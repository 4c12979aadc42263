// The platform library's own messages: printf-formatted, to standard output
// unless the application handed them to a handler (ZQ_SetMessageHandler).
#pragma once

namespace kyt::platform {

void say(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace kyt::platform
