// The call trace's line formatter (tools/tokentrace: TraceLine and each operation's Show),
// driven as a wrapper drives it, with garbage arguments: null pointers or buffers of exactly
// the size given, counts and lengths that the library then tells beyond those buffers,
// records and texts of every byte, return addresses anywhere. Every line must be one line
// of printable ASCII, the PIN change's must hold no more than its slot and PIN type, and
// nothing may be read outside the buffers (ASan).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "token/records.h"
#include "tools/tokentrace/trace_line.h"
#include "tools/tokentrace/trace_show.h"

namespace {

// What the line handed to the log must end with, when the case knows it; empty otherwise.
std::string g_expectedEnd;

}  // namespace

// The trace's log, here a check of every line handed to it.
namespace pellox::trace {
void LogWrite(const char* bytes, std::size_t n) {
    FUZZ_CHECK(n > 0 && bytes[n - 1] == '\n');
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        FUZZ_CHECK(byte >= 0x20 && byte < 0x7F);
    }
    const std::string line(bytes, n - 1);
    FUZZ_CHECK(g_expectedEnd.empty() || (line.size() >= g_expectedEnd.size() &&
                                         line.compare(line.size() - g_expectedEnd.size(),
                                                      g_expectedEnd.size(), g_expectedEnd) == 0));
}
}  // namespace pellox::trace

namespace {

using namespace pellox;
using namespace pellox::trace;

// A buffer of exactly n bytes on the heap, filled from the input; so ASan sees any read past it.
struct Exact {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t n = 0;
    Exact(FuzzedDataProvider& in, std::size_t size) : bytes(new std::uint8_t[size]), n(size) {
        const std::vector<std::uint8_t> from = in.ConsumeBytes<std::uint8_t>(size);
        std::memset(bytes.get(), 0, n);
        if (!from.empty()) {
            std::memcpy(bytes.get(), from.data(), from.size());
        }
    }
    template <typename T>
    T* As() {
        return reinterpret_cast<T*>(bytes.get());
    }
    void Refill(FuzzedDataProvider& in) {
        const std::vector<std::uint8_t> from = in.ConsumeBytes<std::uint8_t>(n);
        if (!from.empty()) {
            std::memcpy(bytes.get(), from.data(), from.size());
        }
    }
};

template <typename T>
T* MaybeNull(FuzzedDataProvider& in, Exact& buffer) {
    return in.ConsumeBool() ? nullptr : buffer.As<T>();
}

struct Case {
    FuzzedDataProvider& in;
    std::uint64_t call;
    const void* caller;
    std::uint32_t result;
    bool withBytes;

    // Both lines of one call: the first, then (answer) what the library wrote, then the second.
    template <TokenSlot slot, typename Answer>
    void Drive(const Show<slot>& show, Answer&& answer) {
        TraceLine first("Op", call);
        first.Caller(caller);
        show.Inputs(first);
        first.Write();
        answer();
        g_expectedEnd.clear();
        TraceLine second("Op", call, first);
        second.Returned(result);
        show.Outputs(second, result, withBytes);
        second.Write();
    }
};

void Listing(Case& c, bool containers) {
    const auto room = c.in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
    Exact ids(c.in, room * sizeof(std::uint32_t));
    std::uint32_t count = room;
    std::uint32_t* pCount = c.in.ConsumeBool() ? nullptr : &count;
    auto* pIds = MaybeNull<std::uint32_t>(c.in, ids);
    const auto told = c.in.ConsumeIntegral<std::uint32_t>();
    const auto answer = [&] {
        count = told;  // any count, beyond the room too
        ids.Refill(c.in);
    };
    if (containers) {
        c.Drive(Show<SLOT_CONTAINER_ENUMERATE>(c.in.ConsumeIntegral<std::uint32_t>(), pIds, pCount),
                answer);
    } else {
        c.Drive(Show<SLOT_SLOT_ENUMERATE>(c.in.ConsumeIntegral<std::uint32_t>(), pIds, pCount),
                answer);
    }
}

void OneCall(Case& c, TokenSlot slot) {
    FuzzedDataProvider& in = c.in;
    const auto id = in.ConsumeIntegral<std::uint32_t>();
    const auto none = [] {};
    switch (slot) {
        case SLOT_LIB_INITIALIZE:
            c.Drive(Show<SLOT_LIB_INITIALIZE>{}, none);
            return;
        case SLOT_SLOT_ENUMERATE:
        case SLOT_CONTAINER_ENUMERATE:
            Listing(c, slot == SLOT_CONTAINER_ENUMERATE);
            return;
        case SLOT_TOKEN_INITIALIZE: {
            Exact params(in, sizeof(TokenInitParams));
            c.Drive(Show<SLOT_TOKEN_INITIALIZE>{id, MaybeNull<TokenInitParams>(in, params)}, none);
            return;
        }
        case SLOT_TOKEN_GET_INFO: {
            Exact info(in, sizeof(TokenInfo));
            c.Drive(Show<SLOT_TOKEN_GET_INFO>{id, MaybeNull<TokenInfo>(in, info)},
                    [&] { info.Refill(in); });
            return;
        }
        case SLOT_CERTIFICATE_READ: {
            const auto room = in.ConsumeIntegralInRange<std::uint32_t>(0, 5000);
            Exact buffer(in, room);
            std::uint32_t length = room;
            const auto told = in.ConsumeIntegral<std::uint32_t>();
            c.Drive(Show<SLOT_CERTIFICATE_READ>(id, in.ConsumeIntegral<std::uint32_t>(),
                                                MaybeNull<std::uint8_t>(in, buffer),
                                                in.ConsumeBool() ? nullptr : &length),
                    [&] {
                        length = told;
                        buffer.Refill(in);
                    });
            return;
        }
        case SLOT_CONTAINER_GET_INFO: {
            Exact info(in, sizeof(ContainerInfo));
            c.Drive(Show<SLOT_CONTAINER_GET_INFO>{id, MaybeNull<ContainerInfo>(in, info)},
                    [&] { info.Refill(in); });
            return;
        }
        case SLOT_PIN_CHANGE: {
            // The PINs: unterminated buffers of one byte with lengths of any value, which the
            // line must not read.
            Exact oldPin(in, 1);
            Exact newPin(in, 1);
            const auto pinType = in.ConsumeIntegral<std::uint32_t>();
            g_expectedEnd = " slot=" + std::to_string(id) + " pinType=" + std::to_string(pinType) +
                            " oldPin=<PIN withheld> newPin=<PIN withheld>";
            c.Drive(Show<SLOT_PIN_CHANGE>(
                        id, pinType, oldPin.As<const char>(), in.ConsumeIntegral<std::uint32_t>(),
                        newPin.As<const char>(), in.ConsumeIntegral<std::uint32_t>()),
                    none);
            return;
        }
        case SLOT_PIN_GET_INFO: {
            Exact values(in, 3 * sizeof(std::uint32_t));
            auto* v = values.As<std::uint32_t>();
            c.Drive(Show<SLOT_PIN_GET_INFO>{id, in.ConsumeIntegral<std::uint32_t>(),
                                            in.ConsumeBool() ? nullptr : v,
                                            in.ConsumeBool() ? nullptr : v + 1,
                                            in.ConsumeBool() ? nullptr : v + 2},
                    [&] { values.Refill(in); });
            return;
        }
        case SLOT_APPLICATION_OPEN: {
            // A name of any bytes, ended by its zero byte, longer than a line shows too.
            const std::string text =
                in.ConsumeRandomLengthString(2 * kNameShown).substr(0, 2 * kNameShown);
            Exact name(in, text.size() + 1);
            std::memcpy(name.bytes.get(), text.c_str(), text.size() + 1);
            Exact handle(in, sizeof(std::uint32_t));
            c.Drive(Show<SLOT_APPLICATION_OPEN>{id, MaybeNull<const char>(in, name),
                                                MaybeNull<std::uint32_t>(in, handle)},
                    [&] { handle.Refill(in); });
            return;
        }
        case SLOT_APPLICATION_CLOSE:
            c.Drive(Show<SLOT_APPLICATION_CLOSE>{id}, none);
            return;
        case SLOT_PUBLIC_KEY_EXPORT: {
            Exact blob(in, sizeof(PublicKeyBlob));
            c.Drive(Show<SLOT_PUBLIC_KEY_EXPORT>{id, in.ConsumeIntegral<std::uint32_t>(),
                                                 MaybeNull<PublicKeyBlob>(in, blob)},
                    [&] { blob.Refill(in); });
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    constexpr std::size_t kOperations = sizeof kUsedSlots / sizeof kUsedSlots[0];
    const TokenSlot slot =
        kUsedSlots[in.ConsumeIntegralInRange<std::size_t>(0, kOperations - 1)].slot;
    Case c{in, in.ConsumeIntegral<std::uint64_t>(),
           // A return address anywhere, or one in this program.
           in.ConsumeBool() ? reinterpret_cast<const void*>(in.ConsumeIntegral<std::uintptr_t>())
                            : reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput),
           in.ConsumeIntegral<std::uint32_t>(), in.ConsumeBool()};
    OneCall(c, slot);
    g_expectedEnd.clear();
    return 0;
}
