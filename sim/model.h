// The simulator's in-memory model: keys in slots, their PINs and containers, the faults to
// inject, and the scenario text that describes them.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Source/PublicKeyBlob.h"
#include "token/records.h"

namespace pellox::sim {

// The operations that can be logged and faulted, table slots and the entry itself.
enum class Op : std::size_t {
    LibInitialize,
    SlotEnumerate,
    TokenInitialize,
    TokenGetInfo,
    ContainerEnumerate,
    CertificateRead,
    ContainerGetInfo,
    PinChange,
    PinGetInfo,
    ApplicationOpen,
    ApplicationClose,
    PublicKeyExport,
    SlotGetFunctionList,
};
inline constexpr std::size_t kOpCount = 13;

const char* OpName(Op op);
std::optional<Op> OpFromName(std::string_view name);

// Secret: PIN bytes. Cleared when replaced or destroyed, never copied implicitly, never
// printed; compared in time that depends on the lengths only.
class Secret {
  public:
    Secret() = default;
    Secret(const void* bytes, std::size_t size);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { Clear(); }

    bool Equals(const void* bytes, std::size_t size) const;
    Secret Copy() const { return Secret(bytes_.get(), size_); }
    std::size_t Size() const { return size_; }
    void Clear();

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

inline constexpr std::size_t kMaxSerialLength = 63;  // szSerialNumber holds 64 bytes
inline constexpr std::size_t kMaxNameLength = 63;    // container name in ContainerInfo
inline constexpr std::size_t kMaxContainers = 32;
inline constexpr std::size_t kMaxPinLength = 64;
inline constexpr std::uint32_t kDefaultMaxTries = 10;
inline constexpr std::uint32_t kFirstAutoContainerId = 0x2001;

using Bytes = std::vector<std::uint8_t>;

struct Container {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t keyState1 = 0;
    std::uint32_t keyState2 = 0;
    // By key type - 1. Shared and immutable, so a model copy is cheap.
    std::array<std::shared_ptr<const Bytes>, 2> cert;
    std::array<std::shared_ptr<const PublicKeyBlob>, 2> publicKey;
};

struct Key {
    std::uint32_t slot = 0;
    std::string serial;
    Secret pin;
    std::optional<Secret> initPin;  // TokenInitialize resets the PIN to this when given
    std::uint32_t maxTries = kDefaultMaxTries;
    std::uint32_t triesLeft = kDefaultMaxTries;
    std::uint32_t pinFlag = 0;
    std::vector<Container> containers;
};

struct Fault {
    bool active = false;
    std::uint32_t code = 0;
    std::uint32_t nthCall = 1;  // 1-based, counted from when the fault was set
    std::uint32_t calls = 0;    // calls seen since then
    bool onceOnly = true;
};

// Everything a scenario describes.
struct Scenario {
    std::vector<Key> keys;
    std::array<Fault, kOpCount> faults{};
    std::uint32_t libInitializeFailures = 0;
    std::bitset<kSlotCount> emptySlots;
    // Overstatements, by operation: a listing or read with room given writes what fits and
    // reports the room plus this many (0: honest). Only SlotEnumerate, ContainerEnumerate and
    // CertificateRead take one.
    std::array<std::uint32_t, kOpCount> overstate{};
    // Understatements, by operation: a listing or read with room given writes what fits and
    // reports this many fewer items than it wrote, at least 0 (0: honest). The same three
    // operations take one; an operation is overstated or understated, not both.
    std::array<std::uint32_t, kOpCount> understate{};
};

// CanOverstate: the operations that report a count or length back through the caller's room,
// and so can overstate or understate it.
bool CanOverstate(Op op);

// ParseScenario reads a JSON scenario; "file" references are resolved against baseDir (empty:
// the current directory). On failure it answers false with a reason in *error, which names
// where the fault lies but never quotes a PIN.
bool ParseScenario(std::string_view json, const std::string& baseDir, Scenario* out,
                   std::string* error);

// ParseNumber: decimal or 0x-prefixed hexadecimal text as a 32-bit value.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// The built-in demo scenario (sim/scenarios/demo.json, embedded at build time).
extern const unsigned char kDemoScenarioJson[];
extern const std::size_t kDemoScenarioJsonSize;

}  // namespace pellox::sim
