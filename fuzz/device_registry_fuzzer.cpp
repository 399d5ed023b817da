// CheckKeyInsert and GetCSPName over a device tree and a provider registry scripted by the
// input, put in the system's place through the static library's seams. The first byte
// chooses the export; the rest describes the tree (interfaces, paths, nodes, parents, driver
// keys, failing calls) or the registry (names, sizes, error codes, failed allocations).
// Every block handed to the library is allocated at its exact size, so a read or write past
// it is a sanitizer report; the checks below hold the results to the header.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "device/device_scan.h"
#include "fuzz/fuzz_check.h"
#include "platform/providers.h"

using namespace pellox;

namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= std::uint32_t{Byte()} << (8 * i);
        }
        return v;
    }
    std::string Text(std::size_t max) {
        std::string t;
        const std::size_t n = Byte() % (max + 1);
        for (std::size_t i = 0; i < n; ++i) {
            t.push_back(static_cast<char>(Byte()));
        }
        return t;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// ---- The device tree ----

struct Node {
    int parent = -1;
    std::string key;
    bool hasKey = false;
    bool unterminated = false;  // the key fills the capacity with no zero byte
    bool overlong = false;      // the key's length answer is larger than the capacity
};

struct Interface {
    std::string path;
    int node = -1;
    std::uint32_t sizeDelta = 0;  // the size answer differs from the block the path needs
    std::uint8_t flags = 0;       // 1: no size, 2: detail fails, 4: unterminated, 8: null path
};

struct Tree {
    bool openFails = false;
    std::vector<Interface> interfaces;
    std::vector<Node> nodes;
    int opens = 0;
    int closes = 0;
    std::vector<std::uint32_t> keysServed;  // interfaces whose parent's driver key was handed out
};
Tree g_tree;

std::uint32_t Index(const platform::InterfaceRef* ref) {
    std::uint32_t i = 0;
    std::memcpy(&i, ref->bytes, sizeof i);
    return i;
}

std::uint32_t PathBlockSize(const Interface& i) {
    const std::size_t base = 4 + i.path.size() + ((i.flags & 4) != 0 ? 0 : 1);
    return static_cast<std::uint32_t>(std::max<std::size_t>(base, 8) + i.sizeDelta);
}

const pellox::platform::DeviceTree kTree{
    [](platform::DeviceSet* set) {
        if (g_tree.openFails) {
            return false;
        }
        ++g_tree.opens;
        set->handle = &g_tree;
        return true;
    },
    [](platform::DeviceSet*, std::uint32_t index, platform::InterfaceRef* ref) {
        if (index >= g_tree.interfaces.size()) {
            return false;
        }
        std::memcpy(ref->bytes, &index, sizeof index);
        return true;
    },
    [](platform::DeviceSet*, const platform::InterfaceRef* ref) -> std::uint32_t {
        const std::uint32_t i = Index(ref);
        FUZZ_CHECK(i < g_tree.interfaces.size());
        const Interface& f = g_tree.interfaces[i];
        return (f.flags & 1) != 0 ? f.sizeDelta : PathBlockSize(f);
    },
    // The block is filled to its given size: a block smaller than the library says is
    // overrun at once.
    [](platform::DeviceSet*, const platform::InterfaceRef* ref, void* block, std::uint32_t size,
       const char** pPath) {
        const std::uint32_t i = Index(ref);
        FUZZ_CHECK(i < g_tree.interfaces.size());
        const Interface& f = g_tree.interfaces[i];
        if ((f.flags & 2) != 0 || size < 5) {
            return false;
        }
        auto* bytes = static_cast<char*>(block);
        std::memset(bytes, 'x', size);
        const std::size_t n = std::min<std::size_t>(f.path.size(), size - 4);
        std::memcpy(bytes + 4, f.path.data(), n);
        if ((f.flags & 4) == 0 && 4 + n < size) {
            bytes[4 + n] = '\0';
        }
        *pPath = (f.flags & 8) != 0 ? nullptr : bytes + 4;
        return true;
    },
    [](platform::DeviceSet*, std::uint32_t index, platform::DeviceNode* node) {
        if (index >= g_tree.interfaces.size() || g_tree.interfaces[index].node < 0) {
            return false;
        }
        *node = static_cast<platform::DeviceNode>(g_tree.interfaces[index].node);
        return true;
    },
    [](platform::DeviceSet*, platform::DeviceNode node, platform::DeviceNode* parent) {
        if (node >= g_tree.nodes.size() || g_tree.nodes[node].parent < 0) {
            return false;
        }
        *parent = static_cast<platform::DeviceNode>(g_tree.nodes[node].parent);
        return true;
    },
    // The capacity is filled whole before the key goes in, so a capacity larger than the
    // buffer is overrun at once.
    [](platform::DeviceSet*, platform::DeviceNode node, char* text, std::uint32_t* pLen) {
        FUZZ_CHECK(pLen != nullptr && text != nullptr);
        if (node >= g_tree.nodes.size() || !g_tree.nodes[node].hasKey) {
            return false;
        }
        const Node& n = g_tree.nodes[node];
        const std::uint32_t cap = *pLen;
        std::memset(text, 'k', cap);
        if (n.overlong || n.unterminated) {
            // A key that does not end inside the capacity, answered as success.
            if (n.overlong) {
                *pLen = cap + 1;
            }
            g_tree.keysServed.push_back(static_cast<std::uint32_t>(node));
            return true;
        }
        if (n.key.size() + 1 > cap) {
            return false;
        }
        std::memcpy(text, n.key.c_str(), n.key.size() + 1);
        *pLen = static_cast<std::uint32_t>(n.key.size() + 1);
        g_tree.keysServed.push_back(static_cast<std::uint32_t>(node));
        return true;
    },
    [](platform::DeviceSet* set) {
        FUZZ_CHECK(set->handle == &g_tree);
        ++g_tree.closes;
        set->handle = nullptr;
    },
};

// Paths made of the parts the scan looks for, so that short inputs reach a listed key.
std::string DevicePath(Reader& in) {
    static const char* const kParts[] = {
        "\\\\?\\hid#", "vid_4c2b",
        "&pid_7a15",   "VID_4C2B&PID_7A15",
        "&mi_00",      "&mi_01",
        "pid_fd01",    "#7&1f2e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "vid_",        "pid_"};
    std::string path;
    const int parts = in.Byte() % 6;
    for (int i = 0; i < parts; ++i) {
        const std::uint8_t p = in.Byte();
        if (p < 0xC0) {
            path += kParts[p % std::size(kParts)];
        } else {
            path += in.Text(40);
        }
    }
    if (in.Byte() == 0xFF) {
        path.append(300, 'p');  // past the characters examined
    }
    return path;
}

void FuzzCheckKeyInsert(Reader& in) {
    g_tree = Tree{};
    g_tree.openFails = in.Byte() == 0xFF;
    const int count = in.Byte() % 9;
    for (int i = 0; i < count; ++i) {
        Interface f;
        f.path = DevicePath(in);
        f.flags = in.Byte();
        f.flags = f.flags >= 0xF0 ? static_cast<std::uint8_t>(f.flags & 0x0F) : 0;
        const std::uint8_t delta = in.Byte();
        f.sizeDelta = delta >= 0xF0 ? delta & 0x0Fu : 0;
        // The chain: the interface's node, its parent, that one's parent.
        const int depth = in.Byte() % 4;
        int parent = -1;
        for (int d = 0; d < depth; ++d) {
            Node n;
            n.parent = parent;
            const std::uint8_t k = in.Byte();
            n.hasKey = k < 0xF0 || k >= 0xF8;
            n.unterminated = k >= 0xFC && k < 0xFE;
            n.overlong = k >= 0xFE;
            n.key = k < 0x80 ? "{745a17a0}\\0001" : k < 0xF0 ? in.Text(255) : std::string(300, 'K');
            g_tree.nodes.push_back(n);
            parent = static_cast<int>(g_tree.nodes.size()) - 1;
        }
        f.node = depth == 0 ? (in.Byte() == 0xFF ? 999 : -1) : parent;
        g_tree.interfaces.push_back(f);
    }
    FUZZ_CHECK(pellox::SetDeviceTreeForTesting(&kTree));
    const std::int32_t r = CheckKeyInsert();
    FUZZ_CHECK(pellox::SetDeviceTreeForTesting(nullptr));
    // 0 or -3, nothing else; every listing opened is closed once; a key is found only
    // through an interface whose parent's driver key was handed out.
    FUZZ_CHECK(r == 0 || r == -3);
    FUZZ_CHECK(g_tree.opens == g_tree.closes && g_tree.opens <= 1);
    if (g_tree.openFails || g_tree.interfaces.empty()) {
        FUZZ_CHECK(r == -3);
    }
    if (r == 0) {
        FUZZ_CHECK(!g_tree.keysServed.empty());
    }
}

// ---- The provider registry ----

struct Provider {
    std::u16string name;      // as stored, terminating zero included when it has one
    std::uint8_t sizeMode;    // the size call: exact, more, fewer, odd, failing
    std::uint8_t nameMode;    // the name call: exact, fewer bytes, failing
    std::uint32_t error = 0;  // the last error after a failure
};

struct Registry {
    std::vector<Provider> providers;
    std::uint32_t endError = pellox::platform::kProviderListEnd;
    std::uint32_t lastError = 0;
    std::uint32_t failAllocAt = UINT32_MAX;
    std::uint32_t allocs = 0;
    std::uint32_t releases = 0;
    std::uint32_t calls = 0;
    std::vector<void*> live;
};
Registry g_registry;

std::uint32_t NameBytes(const Provider& p) {
    return static_cast<std::uint32_t>(p.name.size() * sizeof(char16_t));
}

const pellox::platform::ProviderRegistry kRegistry{
    [](std::uint32_t index, std::uint32_t* pType, char16_t* name, std::uint32_t* pcbName) {
        ++g_registry.calls;
        FUZZ_CHECK(pType != nullptr && pcbName != nullptr);
        if (index >= g_registry.providers.size()) {
            g_registry.lastError = g_registry.endError;
            return false;
        }
        const Provider& p = g_registry.providers[index];
        *pType = 1;
        const std::uint32_t bytes = NameBytes(p);
        if (name == nullptr) {
            switch (p.sizeMode % 6) {
                case 0:
                    *pcbName = bytes;
                    return true;
                case 1:
                    *pcbName = bytes + 8;
                    return true;
                case 2:
                    *pcbName = bytes > 4 ? bytes - 4 : 0;
                    return true;
                case 3:
                    *pcbName = bytes + 1;
                    return true;
                case 4:
                    *pcbName = 0;
                    return true;
                default:
                    g_registry.lastError = p.error;
                    return false;
            }
        }
        const std::uint32_t cap = *pcbName;
        switch (p.nameMode % 4) {
            case 3:
                g_registry.lastError = p.error;
                return false;
            case 2:
                // Claims more than it had room for, writing only what fits.
                std::memcpy(name, p.name.data(), std::min(cap, bytes));
                *pcbName = cap + 6;
                return true;
            case 1: {
                const std::uint32_t n = std::min(cap, bytes) / 2;
                std::memcpy(name, p.name.data(), n);
                *pcbName = n;
                return true;
            }
            default:
                if (bytes > cap) {
                    g_registry.lastError = 234;  // more data
                    return false;
                }
                std::memcpy(name, p.name.data(), bytes);
                *pcbName = bytes;
                return true;
        }
    },
    []() { return g_registry.lastError; },
    [](std::size_t size) -> void* {
        if (g_registry.allocs++ == g_registry.failAllocAt) {
            return nullptr;
        }
        void* block = std::calloc(size == 0 ? 1 : size, 1);
        // An exact-size block: the library may use no more than the size it asked for.
        if (block != nullptr) {
            g_registry.live.push_back(block);
        }
        return block;
    },
    [](void* block) {
        if (block == nullptr) {
            return;
        }
        const auto it = std::find(g_registry.live.begin(), g_registry.live.end(), block);
        FUZZ_CHECK(it != g_registry.live.end());  // released once, and only what was given
        g_registry.live.erase(it);
        ++g_registry.releases;
        std::free(block);
    },
    "the scripted registry",
};

std::u16string ProviderName(Reader& in) {
    static const std::u16string kBank = u"Tarnwivel eBank CSP for Pellox";
    std::u16string name;
    switch (in.Byte() % 6) {
        case 0:
            name = kBank;
            break;
        case 1:
            name = kBank + u" v2";
            break;
        case 2:
            name = kBank.substr(0, 29);
            break;
        case 3:
            name = u"Microsoft Base Cryptographic Provider v1.0";
            break;
        case 4:
            name = kBank;
            name[in.Byte() % 30] = static_cast<char16_t>(in.Byte());
            break;
        default: {
            const std::string t = in.Text(80);
            for (const char c : t) {
                name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            }
            break;
        }
    }
    if (in.Byte() < 0xC0) {
        name.push_back(u'\0');
    }
    return name;
}

void FuzzGetCSPName(Reader& in) {
    g_registry = Registry{};
    const int count = in.Byte() % 6;
    for (int i = 0; i < count; ++i) {
        Provider p;
        p.name = ProviderName(in);
        const std::uint8_t s = in.Byte();
        p.sizeMode = s >= 0xC0 ? s : 0;
        const std::uint8_t n = in.Byte();
        p.nameMode = n >= 0xC0 ? n : 0;
        const std::uint8_t e = in.Byte();
        p.error = e < 0x80 ? 259 : e < 0xC0 ? 0 : e < 0xE0 ? 5 : in.U32();
        g_registry.providers.push_back(p);
    }
    const std::uint8_t end = in.Byte();
    g_registry.endError = end < 0xE0 ? 259 : end < 0xF0 ? 0 : in.U32();
    const std::uint8_t alloc = in.Byte();
    g_registry.failAllocAt = alloc >= 0xF0 ? alloc & 0x0Fu : UINT32_MAX;

    const std::uint8_t shape = in.Byte();
    std::uint32_t cap = 0;
    switch (shape % 8) {
        case 0:
        case 1:
            cap = 31;
            break;
        case 2:
            cap = 30;
            break;
        case 3:
            cap = 32;
            break;
        case 4:
            cap = 0;
            break;
        case 5:
            cap = in.Byte();
            break;
        default:
            cap = 8192;
            break;
    }
    const bool noLen = shape == 0xFF;
    const bool noOut = shape == 0xFE;
    constexpr std::size_t kGuard = 32;
    std::vector<char> block(cap + 2 * kGuard, 'G');
    char* out = noOut ? nullptr : block.data() + kGuard;
    std::uint32_t len = cap;

    FUZZ_CHECK(pellox::platform::SetProviderRegistryForTesting(&kRegistry));
    const std::uint32_t r = GetCSPName(noLen ? nullptr : &len, out);
    FUZZ_CHECK(pellox::platform::SetProviderRegistryForTesting(nullptr));

    const auto untouched = [&](std::size_t from) {
        return std::all_of(block.begin() + static_cast<std::ptrdiff_t>(kGuard + from), block.end(),
                           [](char c) { return c == 'G'; });
    };
    FUZZ_CHECK(std::all_of(block.begin(), block.begin() + kGuard, [](char c) { return c == 'G'; }));
    FUZZ_CHECK(g_registry.live.empty());  // every name buffer released
    if (noLen) {
        FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && g_registry.calls == 0);
        return;
    }
    if (noOut) {
        FUZZ_CHECK(r == PELLOX_OK && len == 31 && g_registry.calls == 0);
        return;
    }
    FUZZ_CHECK(len == cap);  // never written with a buffer

    // The registry as the header describes it: the walk ends at the end of the list, at the
    // first failed call, or at a match with room; names are read up to their first zero
    // character, within the bytes both asked for and written.
    std::uint32_t expected = PELLOX_OK;
    bool written = false;
    bool tooSmall = false;
    std::uint32_t allocs = 0;
    const std::u16string bank = u"Tarnwivel eBank CSP for Pellox";
    for (std::size_t i = 0;; ++i) {
        if (i == g_registry.providers.size()) {
            const std::uint32_t e = g_registry.endError;
            expected = e == 259 ? PELLOX_OK : e != 0 ? e : PELLOX_RESULT_MINUS_1;
            break;
        }
        const Provider& p = g_registry.providers[i];
        const std::uint32_t bytes = NameBytes(p);
        const std::uint32_t sizes[] = {bytes, bytes + 8, bytes > 4 ? bytes - 4 : 0, bytes + 1, 0};
        if (p.sizeMode % 6 == 5) {
            expected = p.error == 259 ? PELLOX_OK : p.error != 0 ? p.error : PELLOX_RESULT_MINUS_1;
            break;
        }
        const std::uint32_t size = sizes[p.sizeMode % 6];
        if (allocs++ == g_registry.failAllocAt) {
            expected = PELLOX_RESULT_MINUS_1;
            break;
        }
        std::uint32_t fetched = 0;
        const int nm = p.nameMode % 4;
        if (nm == 3 || (nm == 0 && bytes > size)) {
            const std::uint32_t e = nm == 3 ? p.error : 234;
            expected = e == 259 ? PELLOX_OK : e != 0 ? e : PELLOX_RESULT_MINUS_1;
            break;
        }
        fetched = nm == 2 ? size + 6 : nm == 1 ? std::min(size, bytes) / 2 : bytes;
        const std::size_t units = std::min(fetched, size) / 2;
        std::u16string name(units, u'\0');
        std::memcpy(name.data(), p.name.data(), std::min<std::size_t>(units, p.name.size()) * 2);
        name = name.substr(0, name.find(u'\0'));
        if (name.size() >= 30 && name.compare(0, 30, bank) == 0) {
            if (cap > 30) {
                written = true;
                break;
            }
            tooSmall = true;
        }
    }
    if (written) {
        FUZZ_CHECK(r == PELLOX_OK);
        FUZZ_CHECK(std::memcmp(out, "Tarnwivel eBank CSP for Pellox", 31) == 0 && untouched(31));
        return;
    }
    if (expected == PELLOX_OK && tooSmall) {
        expected = PELLOX_RESULT_MINUS_1;
    }
    FUZZ_CHECK(r == expected);
    FUZZ_CHECK(untouched(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    if ((in.Byte() & 1) == 0) {
        FuzzCheckKeyInsert(in);
    } else {
        FuzzGetCSPName(in);
    }
    return 0;
}
