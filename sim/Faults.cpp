/*
 * Maps each Fault to its command-line name and back through one table indexed by the enum value.
 * The array is sized by Fault::Count, so the table order must match the enum order.
 */
#include "sim/Faults.h"

#include <array>

namespace camsim {

namespace {

constexpr std::array<const char*, static_cast<size_t>(Fault::Count)> NAMES = {
    "ack-other-method",
    "nonzero-code",
    "late-ack",
    "close-mid-packet",
    "garbage-between-packets",
    "bad-json",
    "image-past-payload",
    "time-path",
    "oversize-packet",
    "wrong-source",
    "video-truncated",
    "video-corrupt",
    "video-grey",
    "video-huge",
    "silent",
};

} // namespace

const char* faultName(Fault fault)
{
    const auto index = static_cast<size_t>(fault);
    // An out-of-range value such as Fault::Count gives the empty string, not a null pointer.
    return index < NAMES.size() ? NAMES[index] : "";
}

std::optional<Fault> faultFromName(std::string_view name)
{
    // Linear search by exact match; the position of the match is the enum value.
    for (size_t i = 0; i < NAMES.size(); ++i) {
        if (name == NAMES[i])
            return static_cast<Fault>(i);
    }
    return std::nullopt;
}

std::vector<std::string> allFaultNames()
{
    return {NAMES.begin(), NAMES.end()};
}

} // namespace camsim
