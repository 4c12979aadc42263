#include "kyt/sim/SimControl.hpp"

#include <cstdlib>
#include <fstream>

namespace kyt::sim {

namespace {

// The first word of the file; empty when it cannot be read.
std::string firstWord(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    // A word longer than "silent" is some other word: read no more of a
    // file that may be anything.
    char c = 0;
    while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
    }
    while (in && word.size() < 16 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        word.push_back(c);
        if (!in.get(c))
            break;
    }
    return word;
}

} // namespace

SimControl SimControl::fromEnvironment()
{
    const char *path = std::getenv("KYT_SIM_CONTROL");
    return SimControl(path ? path : "");
}

bool SimControl::silent()
{
    if (path_.empty())
        return false;
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (!read_ || now - readAt_ >= kReadInterval) {
        silent_ = firstWord(path_) == "silent";
        read_ = true;
        readAt_ = now;
    }
    return silent_;
}

} // namespace kyt::sim
