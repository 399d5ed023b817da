/*
 * Turns gathered DevicesFindings into text or a JSON object without changing them. PrintDevices
 * and DevicesJson each walk the interfaces in the order found, ask IsListedModel about the key,
 * and pass the answer to a helper that renders one interface. Both helpers decide from the same
 * two facts, the step reached and the listing, so the text and the JSON agree on what counts as a
 * key. Device paths, driver keys and USB ids go through ShowOutside in the text, while the JSON
 * holds them as they came.
 */
#include "tools/devices_render.h"

#include "tools/hex_text.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

std::string ModelsText(const std::vector<std::uint32_t>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The vendor is the high 16 bits of a key, so 0x12345678 gives vendor 0x1234 and product
        // 0x5678. The product call passes the whole key and relies on Hex4 taking the low half.
        out += (i != 0 ? ", " : "") + Hex4(keys[i] >> 16) + ":" + Hex4(keys[i]);
    }
    return out.empty() ? "(none)" : out;
}

void PrintInterface(const SeenInterface& i, bool listed, std::ostream& out) {
    out << "  [" << i.index << "] " << (i.path.empty() ? "(no device path)" : ShowOutside(i.path))
        << '\n';
    if (i.hasKey) {
        out << "      vendor " << Hex4(i.key >> 16) << ", product " << Hex4(i.key)
            << ", listed model: " << (listed ? "yes" : "no") << '\n';
    }
    // The driver key is printed only in the two Passed branches, because the record holds one only
    // then.
    if (i.step != pellox::ScanStep::Passed) {
        out << "      not counted: " << pellox::ScanStepName(i.step) << '\n';
    } else if (listed) {
        out << "      counted: a key (driver key " << ShowOutside(i.driverKey) << ")\n";
    } else {
        out << "      passes the scan's tests; not a listed model (driver key "
            << ShowOutside(i.driverKey) << ")\n";
    }
}

nlohmann::json InterfaceJson(const SeenInterface& i, bool listed) {
    nlohmann::json j = {
        {"index", i.index},
        {"path", i.path.empty() ? nlohmann::json(nullptr) : nlohmann::json(i.path)}};
    // A value that was not found is written as null, not left out, so each interface object has
    // the same names.
    j["vendor"] = i.hasKey ? nlohmann::json(Hex4(i.key >> 16)) : nlohmann::json(nullptr);
    j["product"] = i.hasKey ? nlohmann::json(Hex4(i.key)) : nlohmann::json(nullptr);
    // Without a vendor and product the key stays 0, so hasKey is tested before the listing is
    // believed.
    j["listedModel"] = i.hasKey && listed;
    j["passesScan"] = i.step == pellox::ScanStep::Passed;
    j["counted"] = i.step == pellox::ScanStep::Passed && listed;
    j["notCountedBecause"] = i.step != pellox::ScanStep::Passed
                                 ? nlohmann::json(pellox::ScanStepName(i.step))
                                 : nlohmann::json(nullptr);
    j["driverKey"] =
        i.step == pellox::ScanStep::Passed ? nlohmann::json(i.driverKey) : nlohmann::json(nullptr);
    return j;
}

}  // namespace

bool IsListedModel(const DevicesFindings& findings, std::uint32_t key) {
    return pellox::IsListedKey(key, findings.listedModels.data(),
                               static_cast<std::uint32_t>(findings.listedModels.size()));
}

void PrintDevices(const DevicesFindings& findings, std::ostream& out) {
    out << "Listed models (vendor:product): " << ModelsText(findings.listedModels) << '\n';
    out << "HID interfaces seen by the scan: " << findings.interfaces.size() << '\n';
    for (const SeenInterface& i : findings.interfaces) {
        PrintInterface(i, IsListedModel(findings, i.key), out);
    }
    out << "Keys counted: " << findings.keysCounted << '\n';
    for (const std::string& id : findings.usbWithoutHid) {
        out << "USB device of a listed model without a HID interface: " << ShowOutside(id)
            << "\n  (its HID driver may be missing or not bound)\n";
    }
}

nlohmann::json DevicesJson(const DevicesFindings& findings) {
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json models = nlohmann::json::array();
    for (const std::uint32_t key : findings.listedModels) {
        models.push_back({{"vendor", Hex4(key >> 16)}, {"product", Hex4(key)}});
    }
    out["listedModels"] = models;
    nlohmann::json interfaces = nlohmann::json::array();
    for (const SeenInterface& i : findings.interfaces) {
        interfaces.push_back(InterfaceJson(i, IsListedModel(findings, i.key)));
    }
    out["interfaces"] = interfaces;
    out["keysCounted"] = findings.keysCounted;
    out["usbWithoutHid"] = findings.usbWithoutHid;
    return out;
}

}  // namespace keyassist
