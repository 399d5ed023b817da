// What keyassist devices found, and its text and JSON. The scan and the USB listing gather
// the records; these functions only render them, so any bytes a device tree may hold can be
// rendered and checked without one.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/device_scan.h"

namespace keyassist {

// One HID interface as the key scan saw it.
struct SeenInterface {
    std::uint32_t index = 0;
    std::string path;       // empty when the scan read no device path
    bool hasKey = false;    // the path gave a vendor and a product
    std::uint32_t key = 0;  // vendor * 65536 + product, when hasKey
    pellox::ScanStep step = pellox::ScanStep::Passed;
    std::string driverKey;  // the parent's driver key, when Passed
};

struct DevicesFindings {
    std::vector<std::uint32_t> listedModels;  // the device keys of the built-in list
    std::vector<SeenInterface> interfaces;
    std::size_t keysCounted = 0;
    // USB instance ids of listed models that have no HID interface, one per model.
    std::vector<std::string> usbWithoutHid;
};

// IsListedModel: key is one of the listed models.
bool IsListedModel(const DevicesFindings& findings, std::uint32_t key);

// PrintDevices: the findings as text, each outside text through ShowOutside.
void PrintDevices(const DevicesFindings& findings, std::ostream& out);

// DevicesJson: the findings as a JSON object, to be written with JsonText.
nlohmann::json DevicesJson(const DevicesFindings& findings);

}  // namespace keyassist
