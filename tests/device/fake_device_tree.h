// An in-memory HID device tree behind the same table of functions as the platform's: HID
// interfaces with their device paths, each on a device node with a chain of parents that may
// or may not have a driver key, and any call made to fail at its n-th use; paths and driver
// keys may come without their zero byte. Installed as the
// tree the scan walks for the fixture's lifetime. Header-only, so the benchmark uses it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/device_scan.h"
#include "platform/device_tree.h"

namespace pellox::test {

enum class FakeCall { Open, EnumInterface, DetailSize, Detail, DeviceNode, Parent, DriverKey };

struct FakeNode {
    int parent = -1;        // index into nodes, -1: none
    std::string driverKey;  // empty: no driver key
};

struct FakeInterface {
    std::string path;
    int node = -1;  // the device node of the same index
};

class FakeDeviceTree {
  public:
    FakeDeviceTree() {
        current_ = this;
        SetDeviceTreeForTesting(&kTable);
    }
    ~FakeDeviceTree() {
        SetDeviceTreeForTesting(nullptr);
        current_ = nullptr;
    }
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    int AddNode(int parent, std::string driverKey) {
        nodes.push_back({parent, std::move(driverKey)});
        return static_cast<int>(nodes.size()) - 1;
    }

    // An interface as Windows shows it: the HID device's node, its parent (the USB interface
    // or device) and that one's parent (the USB composite device), with the given driver keys.
    void AddInterface(const std::string& path, const std::string& parentKey = "{745a17a0}\\0001",
                      const std::string& grandparentKey = "{36fc9e60}\\0002") {
        const int top = AddNode(-1, "");
        const int grandparent = AddNode(top, grandparentKey);
        const int parent = AddNode(grandparent, parentKey);
        const int node = AddNode(parent, "{745a17a0}\\0100");
        interfaces.push_back({path, node});
    }

    // The n-th use (from 0) of call fails.
    void FailCall(FakeCall call, int nth = 0) { failAt[call] = nth; }

    std::vector<FakeInterface> interfaces;
    std::vector<FakeNode> nodes;
    std::map<FakeCall, int> failAt;
    std::map<FakeCall, int> uses;
    int opens = 0;
    int closes = 0;
    // The detail block holds the path with no zero byte after it, filling the block.
    bool unterminatedPaths = false;
    // A driver key is written with no zero byte after it, the buffer filled up with 'x'.
    bool unterminatedDriverKeys = false;

  private:
    static inline FakeDeviceTree* current_ = nullptr;

    static FakeDeviceTree& T() { return *current_; }

    static bool Fails(FakeCall call) {
        const int n = T().uses[call]++;
        const auto it = T().failAt.find(call);
        return it != T().failAt.end() && it->second == n;
    }

    static const FakeInterface* Of(const platform::InterfaceRef* ref) {
        std::uint32_t index = 0;
        std::memcpy(&index, ref->bytes, sizeof index);
        return index < T().interfaces.size() ? &T().interfaces[index] : nullptr;
    }

    static bool Open(platform::DeviceSet* set) {
        if (Fails(FakeCall::Open)) {
            return false;
        }
        ++T().opens;
        set->handle = &T();
        return true;
    }
    static bool EnumInterface(platform::DeviceSet*, std::uint32_t index,
                              platform::InterfaceRef* ref) {
        if (index >= T().interfaces.size() || Fails(FakeCall::EnumInterface)) {
            return false;
        }
        std::memcpy(ref->bytes, &index, sizeof index);
        return true;
    }
    static std::uint32_t DetailSize(platform::DeviceSet*, const platform::InterfaceRef* ref) {
        const FakeInterface* i = Of(ref);
        if (i == nullptr || Fails(FakeCall::DetailSize)) {
            return 0;
        }
        const std::size_t size = 4 + i->path.size() + (T().unterminatedPaths ? 0 : 1);
        return static_cast<std::uint32_t>(size < 8 ? 8 : size);
    }
    static bool Detail(platform::DeviceSet* set, const platform::InterfaceRef* ref, void* block,
                       std::uint32_t size, const char** pPath) {
        const FakeInterface* i = Of(ref);
        if (i == nullptr || size < DetailSizeQuiet(set, ref) || Fails(FakeCall::Detail)) {
            return false;
        }
        auto* bytes = static_cast<char*>(block);
        std::memset(bytes, 0, size);
        const std::uint32_t fixed = platform::kInterfaceDetailFixedSize;
        std::memcpy(bytes, &fixed, sizeof fixed);
        std::memcpy(bytes + 4, i->path.data(), i->path.size());
        if (T().unterminatedPaths) {
            std::memset(bytes + 4 + i->path.size(), 'x', size - 4 - i->path.size());
        }
        *pPath = bytes + 4;
        return true;
    }
    static std::uint32_t DetailSizeQuiet(platform::DeviceSet*, const platform::InterfaceRef* ref) {
        const FakeInterface* i = Of(ref);
        const std::size_t size = 4 + i->path.size() + (T().unterminatedPaths ? 0 : 1);
        return static_cast<std::uint32_t>(size < 8 ? 8 : size);
    }
    static bool DeviceNode(platform::DeviceSet*, std::uint32_t index, platform::DeviceNode* node) {
        if (index >= T().interfaces.size() || T().interfaces[index].node < 0 ||
            Fails(FakeCall::DeviceNode)) {
            return false;
        }
        *node = static_cast<platform::DeviceNode>(T().interfaces[index].node);
        return true;
    }
    static bool Parent(platform::DeviceSet*, platform::DeviceNode node,
                       platform::DeviceNode* parent) {
        if (node >= T().nodes.size() || T().nodes[node].parent < 0 || Fails(FakeCall::Parent)) {
            return false;
        }
        *parent = static_cast<platform::DeviceNode>(T().nodes[node].parent);
        return true;
    }
    static bool DriverKey(platform::DeviceSet*, platform::DeviceNode node, char* text,
                          std::uint32_t* pLen) {
        if (node >= T().nodes.size() || T().nodes[node].driverKey.empty() ||
            Fails(FakeCall::DriverKey)) {
            return false;
        }
        const std::string& key = T().nodes[node].driverKey;
        if (T().unterminatedDriverKeys && key.size() <= *pLen) {
            std::memcpy(text, key.data(), key.size());
            std::memset(text + key.size(), 'x', *pLen - key.size());
            return true;  // *pLen: all of the buffer used
        }
        if (key.size() + 1 > *pLen) {
            return false;
        }
        std::memcpy(text, key.c_str(), key.size() + 1);
        *pLen = static_cast<std::uint32_t>(key.size() + 1);
        return true;
    }
    static void Close(platform::DeviceSet* set) {
        ++T().closes;
        set->handle = nullptr;
    }

    static constexpr platform::DeviceTree kTable{Open,       EnumInterface, DetailSize, Detail,
                                                 DeviceNode, Parent,        DriverKey,  Close};
};

}  // namespace pellox::test
