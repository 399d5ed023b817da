// TextBuilder: a growable byte buffer that never throws. Small texts stay in an inline
// buffer; larger ones move to the heap through MemAlloc. A failed growth is remembered, so a
// caller can append freely and check ok() once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellox {

class TextBuilder {
  public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    // Append adds n bytes; answers false (and keeps the text as it was) when memory runs out.
    bool Append(const void* bytes, std::size_t n);
    bool Append(char c) { return Append(&c, 1); }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool ok() const { return ok_; }

  private:
    std::array<char, 1024> inline_{};
    char* data_ = inline_.data();
    std::size_t size_ = 0;
    std::size_t capacity_ = inline_.size();
    bool ok_ = true;
};

}  // namespace pellox
