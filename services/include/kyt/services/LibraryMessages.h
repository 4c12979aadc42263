// The master and platform libraries print their own messages to standard
// output; a front end that keeps standard output for its results hands them
// to a function of its own instead, for both libraries at once.
#pragma once

#include <functional>
#include <string_view>

namespace kyt::services {

// One message, as the library would have printed it (line ends included).
// Called on the thread of the library call that produced it, often with
// the library lock held: it may not wait for another thread's library call.
using LibraryMessageFn = std::function<void(std::string_view text)>;

// Every later message of both libraries goes to fn; an empty fn sends them
// to standard output again.
void routeLibraryMessages(LibraryMessageFn fn);

} // namespace kyt::services
