// The chip's two process-data FIFOs: output images waiting for their cycle
// and input images waiting for the host.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kyt::sim::network {

class Fifo {
public:
    using Image = std::vector<uint8_t>;
    static constexpr uint8_t kDefaultDepth = 16;

    bool running = false;
    uint8_t outputDepth = kDefaultDepth;
    uint8_t inputDepth = kDefaultDepth;
    std::deque<Image> outputs; // oldest first
    std::deque<Image> inputs;

    void clear()
    {
        outputs.clear();
        inputs.clear();
    }
    // All or none; false when they do not fit.
    bool pushOutputs(std::vector<Image> images)
    {
        if (outputs.size() + images.size() > outputDepth)
            return false;
        for (Image &i : images)
            outputs.push_back(std::move(i));
        return true;
    }
    std::optional<Image> popOutput()
    {
        if (outputs.empty())
            return std::nullopt;
        Image i = std::move(outputs.front());
        outputs.pop_front();
        return i;
    }
    // A full FIFO drops its oldest image; false then.
    bool pushInput(Image image)
    {
        bool kept = true;
        while (!inputs.empty() && inputs.size() >= inputDepth) {
            inputs.pop_front();
            kept = false;
        }
        inputs.push_back(std::move(image));
        return kept;
    }
};

} // namespace kyt::sim::network
