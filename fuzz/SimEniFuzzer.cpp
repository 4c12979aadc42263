// The virtual network's ENI reader on any text; a network it accepts must
// also come up as a virtual network.
#include "kyt/sim/EniNetwork.hpp"
#include "kyt/sim/Network.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::string error;
    auto description = kyt::sim::networkFromEniText(std::string_view(reinterpret_cast<const char *>(data), size), error);
    if (description)
        kyt::sim::VirtualNetwork network(std::move(*description));
    return 0;
}
