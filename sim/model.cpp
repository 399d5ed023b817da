/*
 * Translates operations to and from their names and implements Secret, the owner of PIN bytes.
 * Names are found by position, so the enum and the name table must stay in step. Secret wipes its
 * buffer before letting it go, and a moved-from one is left empty.
 */
#include "sim/model.h"

#include <cstring>

#include "common/bytes.h"

namespace pellox::sim {

namespace {

// In the order of Op. A missing entry would still compile but leave a null name at the end.
constexpr std::array<const char*, kOpCount> kOpNames = {
    "LibInitialize",       "SlotEnumerate",   "TokenInitialize",  "TokenGetInfo",
    "ContainerEnumerate",  "CertificateRead", "ContainerGetInfo", "PinChange",
    "PinGetInfo",          "ApplicationOpen", "ApplicationClose", "PublicKeyExport",
    "SlotGetFunctionList",
};

}  // namespace

const char* OpName(Op op) {
    return kOpNames[static_cast<std::size_t>(op)];
}

std::optional<Op> OpFromName(std::string_view name) {
    for (std::size_t i = 0; i < kOpCount; ++i) {
        if (name == kOpNames[i]) {
            return static_cast<Op>(i);
        }
    }
    return std::nullopt;
}

bool CanOverstate(Op op) {
    return op == Op::SlotEnumerate || op == Op::ContainerEnumerate || op == Op::CertificateRead;
}

Secret::Secret(const void* bytes, std::size_t size) {
    if (size > 0) {
        bytes_ = std::make_unique<std::uint8_t[]>(size);
        std::memcpy(bytes_.get(), bytes, size);
        size_ = size;
    }
}

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
    other.size_ = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // Wiped first: assigning the pointer alone would free the old PIN bytes unwiped.
        Clear();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void Secret::Clear() {
    if (bytes_) {
        SecureFill(bytes_.get(), 0, size_);
        bytes_.reset();
    }
    size_ = 0;
}

bool Secret::Equals(const void* bytes, std::size_t size) const {
    if (size != size_) {
        return false;
    }
    const auto* other = static_cast<const std::uint8_t*>(bytes);
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        // Differences are gathered instead of returning at the first, so the time does not tell
        // where the bytes differ.
        diff |= static_cast<std::uint8_t>(bytes_[i] ^ other[i]);
    }
    return diff == 0;
}

}  // namespace pellox::sim
