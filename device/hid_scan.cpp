// The walk over the present HID interfaces, written once above the platform's device tree.
// Each interface goes through the steps below in order; a failing step skips only it.
#include <array>
#include <cstring>

#include "common/alloc.h"
#include "device/device_scan.h"

namespace pellox {

namespace {

const platform::DeviceTree* g_tree = nullptr;

const platform::DeviceTree& Tree() {
    return g_tree != nullptr ? *g_tree : platform::PlatformDeviceTree();
}

// The detail block of one interface, released on every path.
class DetailBlock {
  public:
    explicit DetailBlock(std::uint32_t size) : p_(MemAlloc(size)) {}
    ~DetailBlock() { MemFree(p_); }
    DetailBlock(const DetailBlock&) = delete;
    DetailBlock& operator=(const DetailBlock&) = delete;
    void* get() const { return p_; }

  private:
    void* p_;
};

struct Walk {
    const platform::DeviceTree& tree;
    platform::DeviceSet* set;
    DeviceCallback callback;
    ScanObserver observer;
    void* context;
};

void Report(const Walk& walk, InterfaceTrace& trace, ScanStep step) {
    trace.step = step;
    if (walk.observer != nullptr) {
        walk.observer(trace, walk.context);
    }
}

// The driver key of node's parent into text; false when either is missing.
bool ParentDriverKey(const Walk& walk, platform::DeviceNode node, platform::DeviceNode* parent,
                     std::array<char, kDriverKeyCap>& text, ScanStep* failed) {
    if (!walk.tree.parent(walk.set, node, parent)) {
        *failed = ScanStep::NoParent;
        return false;
    }
    std::uint32_t length = kDriverKeyCap;
    const bool ok = walk.tree.driverKey(walk.set, *parent, text.data(), &length);
    text.back() = '\0';
    if (!ok) {
        *failed = ScanStep::NoDriverKey;
    }
    return ok;
}

void ExamineInterface(const Walk& walk, std::uint32_t index, const platform::InterfaceRef& ref) {
    InterfaceTrace trace;
    trace.u4Index = index;

    // 1. The size of the detail data, and a block of that size, freed by its owner on every
    // way out of this function.
    const std::uint32_t size = walk.tree.detailSize(walk.set, &ref);
    if (size < platform::kInterfaceDetailFixedSize) {
        Report(walk, trace, ScanStep::DetailSize);
        return;
    }
    DetailBlock block(size);
    if (block.get() == nullptr) {
        Report(walk, trace, ScanStep::Allocation);
        return;
    }
    // 2. The detail data, holding the device path.
    const char* path = nullptr;
    if (!walk.tree.detail(walk.set, &ref, block.get(), size, &path) || path == nullptr) {
        Report(walk, trace, ScanStep::Detail);
        return;
    }
    // The path ends inside its block, whatever the tree wrote.
    static_cast<char*>(block.get())[size - 1] = '\0';
    trace.szPath = path;

    // 3. Vendor and product; 4. the interface rule.
    std::uint32_t key = 0;
    if (ParseDeviceKey(path, &key) != 0) {
        Report(walk, trace, ScanStep::NoMarker);
        return;
    }
    trace.u4Key = key;
    if (IsAcceptedInterface(path, key) != 0) {
        Report(walk, trace, ScanStep::InterfaceRule);
        return;
    }
    // 5. The device node of the same index; 6. its parent's driver key.
    platform::DeviceNode node = 0;
    if (!walk.tree.deviceNode(walk.set, index, &node)) {
        Report(walk, trace, ScanStep::DeviceNode);
        return;
    }
    std::array<char, kDriverKeyCap> driverKey{};
    platform::DeviceNode parent = 0;
    ScanStep failed = ScanStep::Passed;
    if (!ParentDriverKey(walk, node, &parent, driverKey, &failed)) {
        Report(walk, trace, failed);
        return;
    }
    // 7. An interface of a composite device: the driver key of the parent's parent is read
    // into the same buffer (the path as the system gave it, case and all); a failure here is
    // ignored, and the collected path does not depend on the text.
    if (std::strstr(path, "mi_") != nullptr) {
        platform::DeviceNode grandparent = 0;
        ParentDriverKey(walk, parent, &grandparent, driverKey, &failed);
    }
    // 8. The callback; its result does not matter to the scan.
    trace.szDriverKey = driverKey.data();
    Report(walk, trace, ScanStep::Passed);
    if (walk.callback != nullptr) {
        walk.callback(path, driverKey.data(), key);
    }
}

}  // namespace

std::int32_t ScanHidInterfacesTraced(DeviceCallback callback, ScanObserver observer,
                                     void* context) {
    const platform::DeviceTree& tree = Tree();
    platform::DeviceSet set{};
    if (!tree.open(&set)) {
        return 0;
    }
    const Walk walk{tree, &set, callback, observer, context};
    for (std::uint32_t index = 0;; ++index) {
        platform::InterfaceRef ref{};
        if (!tree.enumInterface(&set, index, &ref)) {
            break;
        }
        ExamineInterface(walk, index, ref);
        if (index == UINT32_MAX) {
            break;
        }
    }
    tree.close(&set);
    return 0;
}

std::int32_t ScanHidInterfaces(DeviceCallback callback) {
    return ScanHidInterfacesTraced(callback, nullptr, nullptr);
}

bool SetDeviceTreeForTesting(const platform::DeviceTree* tree) {
    if (tree != nullptr &&
        (tree->open == nullptr || tree->enumInterface == nullptr || tree->detailSize == nullptr ||
         tree->detail == nullptr || tree->deviceNode == nullptr || tree->parent == nullptr ||
         tree->driverKey == nullptr || tree->close == nullptr)) {
        return false;
    }
    g_tree = tree;
    return true;
}

}  // namespace pellox
