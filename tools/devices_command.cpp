// keyassist devices: every HID interface the key scan sees, with its device path, vendor and
// product, whether the model is listed and the first step that stopped it, so a person sees
// why a key that is plugged in is not detected. The scan's own code does the reading; this
// file only prints what it reports. USB devices of a listed model without any HID interface
// are named too: the usual sign of a missing driver.
#include <array>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "device/device_scan.h"
#include "platform/usb_devices.h"
#include "tools/commands.h"
#include "tools/hex_text.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

struct Interface {
    std::uint32_t index = 0;
    std::string path;
    bool hasKey = false;
    std::uint32_t key = 0;
    pellox::ScanStep step = pellox::ScanStep::Passed;
    std::string driverKey;
};

void Observe(const pellox::InterfaceTrace& trace, void* context) {
    Interface seen;
    seen.index = trace.u4Index;
    seen.path = trace.szPath != nullptr ? trace.szPath : "";
    seen.step = trace.step;
    if (trace.szPath != nullptr) {
        seen.hasKey = pellox::ParseDeviceKey(trace.szPath, &seen.key) == 0;
    }
    seen.driverKey = trace.szDriverKey != nullptr ? trace.szDriverKey : "";
    static_cast<std::vector<Interface>*>(context)->push_back(seen);
}

void CollectUsb(const char* id, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(id);
}

class ListedModels {
  public:
    ListedModels() {
        std::uint32_t count = 0;
        if (pellox::ParseDeviceFilterList(pellox::DeviceFilterList, keys_.data(), &count)) {
            count_ = count <= pellox::kMaxFilterKeys ? count : 0;
        }
    }
    bool Has(std::uint32_t key) const { return pellox::IsListedKey(key, keys_.data(), count_); }
    std::vector<std::uint32_t> Keys() const { return {keys_.begin(), keys_.begin() + count_}; }
    std::string Text() const {
        std::string out;
        for (std::uint32_t i = 0; i < count_; ++i) {
            out += (i != 0 ? ", " : "") + Hex4(keys_[i] >> 16) + ":" + Hex4(keys_[i]);
        }
        return out.empty() ? "(none)" : out;
    }

  private:
    std::array<std::uint32_t, pellox::kMaxFilterKeys> keys_{};
    std::uint32_t count_ = 0;
};

void PrintInterface(const Interface& i, const ListedModels& listed) {
    std::cout << "  [" << i.index << "] "
              << (i.path.empty() ? "(no device path)" : ShowOutside(i.path)) << '\n';
    if (i.hasKey) {
        std::cout << "      vendor " << Hex4(i.key >> 16) << ", product " << Hex4(i.key)
                  << ", listed model: " << (listed.Has(i.key) ? "yes" : "no") << '\n';
    }
    if (i.step != pellox::ScanStep::Passed) {
        std::cout << "      not counted: " << pellox::ScanStepName(i.step) << '\n';
    } else if (listed.Has(i.key)) {
        std::cout << "      counted: a key (driver key " << ShowOutside(i.driverKey) << ")\n";
    } else {
        std::cout << "      passes the scan's tests; not a listed model (driver key "
                  << ShowOutside(i.driverKey) << ")\n";
    }
}

nlohmann::json InterfaceJson(const Interface& i, const ListedModels& listed) {
    nlohmann::json j = {
        {"index", i.index},
        {"path", i.path.empty() ? nlohmann::json(nullptr) : nlohmann::json(i.path)}};
    j["vendor"] = i.hasKey ? nlohmann::json(Hex4(i.key >> 16)) : nlohmann::json(nullptr);
    j["product"] = i.hasKey ? nlohmann::json(Hex4(i.key)) : nlohmann::json(nullptr);
    j["listedModel"] = i.hasKey && listed.Has(i.key);
    j["passesScan"] = i.step == pellox::ScanStep::Passed;
    j["counted"] = i.step == pellox::ScanStep::Passed && listed.Has(i.key);
    j["notCountedBecause"] = i.step != pellox::ScanStep::Passed
                                 ? nlohmann::json(pellox::ScanStepName(i.step))
                                 : nlohmann::json(nullptr);
    j["driverKey"] =
        i.step == pellox::ScanStep::Passed ? nlohmann::json(i.driverKey) : nlohmann::json(nullptr);
    return j;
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
        const ListedModels listed;
        std::vector<Interface> seen;
        pellox::ScanHidInterfacesTraced(nullptr, Observe, &seen);

        std::set<std::uint32_t> hidKeys;
        std::size_t keys = 0;
        for (const Interface& i : seen) {
            if (i.hasKey) {
                hidKeys.insert(i.key);
            }
            if (i.step == pellox::ScanStep::Passed && listed.Has(i.key)) {
                ++keys;
            }
        }
        // A listed model on USB with no HID interface at all: its HID driver is missing.
        std::vector<std::string> usb;
        pellox::platform::ListUsbDevices(CollectUsb, &usb);
        std::vector<std::string> withoutHid;
        std::set<std::uint32_t> reported;
        for (const std::string& id : usb) {
            std::uint32_t key = 0;
            if (pellox::ParseDeviceKey(id.c_str(), &key) != 0 || !listed.Has(key) ||
                hidKeys.count(key) != 0 || !reported.insert(key).second) {
                continue;
            }
            withoutHid.push_back(id);
        }

        if (json) {
            nlohmann::json out = nlohmann::json::object();
            nlohmann::json models = nlohmann::json::array();
            for (const std::uint32_t key : listed.Keys()) {
                models.push_back({{"vendor", Hex4(key >> 16)}, {"product", Hex4(key)}});
            }
            out["listedModels"] = models;
            nlohmann::json interfaces = nlohmann::json::array();
            for (const Interface& i : seen) {
                interfaces.push_back(InterfaceJson(i, listed));
            }
            out["interfaces"] = interfaces;
            out["keysCounted"] = keys;
            out["usbWithoutHid"] = withoutHid;
            std::cout << JsonText(std::move(out)) << '\n';
            return;
        }
        std::cout << "Listed models (vendor:product): " << listed.Text() << '\n';
        std::cout << "HID interfaces seen by the scan: " << seen.size() << '\n';
        for (const Interface& i : seen) {
            PrintInterface(i, listed);
        }
        std::cout << "Keys counted: " << keys << '\n';
        for (const std::string& id : withoutHid) {
            std::cout << "USB device of a listed model without a HID interface: " << ShowOutside(id)
                      << "\n  (its HID driver may be missing or not bound)\n";
        }
    });
}

}  // namespace keyassist
