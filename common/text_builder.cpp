/*
 * Appends bytes to one contiguous buffer, doubling into a fresh heap block when they do not fit;
 * after a failure each later Append answers false.
 */
#include "common/text_builder.h"

#include <cstring>

#include "common/alloc.h"
#include "common/bytes.h"

namespace pellox {

TextBuilder::~TextBuilder() {
    if (data_ != inline_.data()) {
        MemFree(data_);
    }
}

bool TextBuilder::Append(const void* bytes, std::size_t n) {
    if (!ok_) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Keeping the total within SIZE_MAX / 2 stops the sum and the doubling below from wrapping.
    if (bytes == nullptr || n > SIZE_MAX / 2 - size_) {
        ok_ = false;
        return false;
    }
    if (size_ + n > capacity_) {
        // With 1000 of 1024 bytes used, adding 2000 needs 3000: 2048 is too small, so 4096.
        std::size_t capacity = capacity_ * 2;
        while (capacity < size_ + n) {
            capacity *= 2;
        }
        char* grown = static_cast<char*>(MemAlloc(capacity));
        if (grown == nullptr) {
            ok_ = false;
            return false;
        }
        std::memcpy(grown, data_, size_);
        if (data_ != inline_.data()) {
            MemFree(data_);
        }
        data_ = grown;
        capacity_ = capacity;
    }
    MemCopyChecked(data_ + size_, capacity_ - size_, bytes, n);
    size_ += n;
    return true;
}

}  // namespace pellox
