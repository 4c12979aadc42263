// Where a library's own messages go: printf-formatted to standard output,
// or, once an application installed a handler, to that handler. Each
// library keeps one sink; the handler may change while other threads print.
#pragma once

#include <cstdarg>

namespace kyt {

class MessageSink {
public:
    using Handler = void (*)(const char *pszText, void *pUser);

    // nullptr writes to standard output again.
    void setHandler(Handler pfnHandler, void *pUser);
    void say(const char *pszFormat, va_list args);

private:
    Handler m_pfnHandler = nullptr;
    void *m_pUser = nullptr;
};

} // namespace kyt
