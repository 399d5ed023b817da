// Pieces shared by the files of VxDer. Not part of the module's public interface.
#pragma once

#include <cstdint>
#include <span>

#include "Source/VxBer.h"

namespace pellox {

// DerContentOf gives the content bytes of a node, empty when it has none.
inline std::span<const std::uint8_t> DerContentOf(const BerNode& node) {
    if (node.pbValue == nullptr) {
        return {};
    }
    return std::span<const std::uint8_t>(node.pbValue, node.u4Length);
}

}  // namespace pellox
