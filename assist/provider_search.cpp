// The search of the provider registry for the bank's provider.
#include "assist/provider_search.h"

namespace pellox {

namespace {

// Owns one name buffer of the registry's allocator and releases it exactly once.
class NameBuffer {
  public:
    NameBuffer(const platform::ProviderRegistry& registry, std::uint32_t size)
        : registry_(registry), block_(registry.allocZeroed(size)) {}
    ~NameBuffer() { registry_.release(block_); }
    NameBuffer(const NameBuffer&) = delete;
    NameBuffer& operator=(const NameBuffer&) = delete;

    char16_t* get() const { return static_cast<char16_t*>(block_); }

  private:
    const platform::ProviderRegistry& registry_;
    void* block_;
};

// The result of a failed registry call: the end of the list ends the walk (0); any other
// error code is passed on, and a failure that left none must not read as success.
Result FailedCall(const platform::ProviderRegistry& registry) {
    const std::uint32_t error = registry.lastError();
    if (error == platform::kProviderListEnd) {
        return OK;
    }
    return error != 0 ? error : RESULT_MINUS_1;
}

}  // namespace

bool ProviderNameMatches(std::u16string_view name) {
    const std::u16string_view wanted(kProviderNameWide, kProviderNameLength);
    return name.size() >= kProviderNameLength &&
           std::u16string_view(name.data(), kProviderNameLength) == wanted;
}

ProviderWalk WalkProviderNames(const platform::ProviderRegistry& registry, ProviderVisit visit,
                               void* context) {
    for (std::uint32_t index = 0; index < kMaxProviderIndices; ++index) {
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        if (!registry.enumerate(index, &type, nullptr, &size)) {
            return {FailedCall(registry), false};
        }
        NameBuffer buffer(registry, size);
        if (buffer.get() == nullptr) {
            return {RESULT_MINUS_1, false};
        }
        std::uint32_t fetched = size;
        if (!registry.enumerate(index, &type, buffer.get(), &fetched)) {
            return {FailedCall(registry), false};
        }
        // Only the bytes both allocated and reported written hold the name; it ends at its
        // first zero character, or with those bytes.
        const std::size_t units = (fetched < size ? fetched : size) / sizeof(char16_t);
        std::u16string_view name(buffer.get(), units);
        if (const std::size_t zero = name.find(u'\0'); zero != std::u16string_view::npos) {
            name = std::u16string_view(name.data(), zero);
        }
        if (visit(context, index, name)) {
            return {OK, true};
        }
    }
    return {OK, false};
}

}  // namespace pellox
