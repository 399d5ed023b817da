// keyassist devices: every HID interface the key scan sees, with its device path, vendor and
// product, whether the model is listed and the first step that stopped it, so a person sees
// why a key that is plugged in is not detected. The scan's own code does the reading; this
// file gathers what it reports, and devices_render prints it. USB devices of a listed model
// without any HID interface are named too: the usual sign of a missing driver.
#include <array>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "device/device_scan.h"
#include "platform/usb_devices.h"
#include "tools/commands.h"
#include "tools/devices_render.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

void Observe(const pellox::InterfaceTrace& trace, void* context) {
    SeenInterface seen;
    seen.index = trace.u4Index;
    seen.path = trace.szPath != nullptr ? trace.szPath : "";
    seen.step = trace.step;
    if (trace.szPath != nullptr) {
        seen.hasKey = pellox::ParseDeviceKey(trace.szPath, &seen.key) == 0;
    }
    seen.driverKey = trace.szDriverKey != nullptr ? trace.szDriverKey : "";
    static_cast<std::vector<SeenInterface>*>(context)->push_back(seen);
}

void CollectUsb(const char* id, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(id);
}

// The device keys of the built-in list; none when the list does not parse.
std::vector<std::uint32_t> ListedModels() {
    std::array<std::uint32_t, pellox::kMaxFilterKeys> keys{};
    std::uint32_t count = 0;
    if (!pellox::ParseDeviceFilterList(pellox::DeviceFilterList, keys.data(), &count) ||
        count > pellox::kMaxFilterKeys) {
        return {};
    }
    return {keys.begin(), keys.begin() + count};
}

}  // namespace

void RegisterDevicesCommand(CLI::App& app) {
    CLI::App* devices = app.add_subcommand(
        "devices", "list every HID interface the key scan sees, and why each is or is not a key");
    static bool asJson = false;
    devices->add_flag("--json", asJson, "print the findings as JSON");
    devices->callback([&app]() {
        // --json after the command or before it (the report's flag) gives JSON.
        const CLI::Option* reportJson = app.get_option_no_throw("--json");
        const bool json = asJson || (reportJson != nullptr && reportJson->count() > 0);
        DevicesFindings found;
        found.listedModels = ListedModels();
        pellox::ScanHidInterfacesTraced(nullptr, Observe, &found.interfaces);

        std::set<std::uint32_t> hidKeys;
        for (const SeenInterface& i : found.interfaces) {
            if (i.hasKey) {
                hidKeys.insert(i.key);
            }
            if (i.step == pellox::ScanStep::Passed && IsListedModel(found, i.key)) {
                ++found.keysCounted;
            }
        }
        // A listed model on USB with no HID interface at all: its HID driver is missing.
        std::vector<std::string> usb;
        pellox::platform::ListUsbDevices(CollectUsb, &usb);
        std::set<std::uint32_t> reported;
        for (const std::string& id : usb) {
            std::uint32_t key = 0;
            if (pellox::ParseDeviceKey(id.c_str(), &key) != 0 || !IsListedModel(found, key) ||
                hidKeys.count(key) != 0 || !reported.insert(key).second) {
                continue;
            }
            found.usbWithoutHid.push_back(id);
        }

        if (json) {
            std::cout << JsonText(Versioned(DevicesJson(found))) << '\n';
            return;
        }
        PrintDevices(found, std::cout);
    });
}

}  // namespace keyassist
