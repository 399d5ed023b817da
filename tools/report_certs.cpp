// Report part: each key's certificates and status. First what the exports answer
// (GetKeyCertSN, GetKeyStatusInfo), then every certificate on the key in detail: container,
// key type, serial, names, dates, key, and whether it belongs to its key pair. No export hands
// out certificate bytes, so the details are read through the same internal operations the
// exports use (assist/key_certs.h), over the one token binding of the process. This file
// gathers one record per key; report_certs_text.cpp and report_certs_json.cpp render it.
#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "assist/slot_lookup.h"
#include "token/records.h"
#include "tools/cert_details.h"
#include "tools/report.h"
#include "tools/report_certs.h"

namespace keyassist {

namespace {

using certs::CertEntry;
using certs::CertsRecord;
using certs::ContainerEntry;
using certs::KeyEntry;
using pellox::Result;

// The moment expiry is judged against: --today, or the system clock.
std::optional<std::int64_t>& ReportMoment() {
    static std::optional<std::int64_t> moment;
    return moment;
}

std::int64_t Now() {
    if (ReportMoment()) {
        return *ReportMoment();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GetKeyCertSN by its two calls: the length, then the text.
Result ReadCertSerials(const std::string& serial, std::string& text) {
    std::uint32_t len = 0;
    Result result = GetKeyCertSN(serial.c_str(), &len, nullptr);
    if (result != 0 || len == 0) {
        return result;
    }
    std::string buffer(len, '\0');
    std::uint32_t cap = len;
    result = GetKeyCertSN(serial.c_str(), &cap, buffer.data());
    if (result == 0) {
        // A text that shrank between the calls leaves zero bytes after it.
        text = buffer.substr(0, buffer.find('\0'));
    }
    return result;
}

CertEntry ReadEntry(std::uint32_t container, std::uint32_t keyType, std::int64_t now) {
    CertEntry entry;
    entry.keyType = keyType;
    pellox::CertificateBytes bytes;
    entry.read = pellox::ReadCertificate(container, keyType, &bytes);
    if (entry.read != pellox::OK) {
        return entry;
    }
    // One read per certificate: the details and the key-pair check share its bytes.
    entry.details = ReadCertDetails({bytes.data(), bytes.size()});
    if (!entry.details.parse.Ok()) {
        return entry;
    }
    entry.match = pellox::KeyPairMatchesCertBytes(container, keyType, bytes, &entry.matches);
    if (entry.details.validityRead.Ok()) {
        entry.expiry = CheckExpiry(entry.details.validity, now);
    }
    return entry;
}

KeyEntry ReadKey(std::uint32_t slot, const std::string& serial, std::int64_t now) {
    KeyEntry key;
    key.slot = slot;
    key.serial = serial;
    key.certSn = ReadCertSerials(serial, key.certSnText);
    key.status = GetKeyStatusInfo(serial.c_str(), &key.keyStatus);
    key.exportsLookup = pellox::FindKeySlot(serial.c_str(), &key.exportsSlot, &key.exportsFound);
    pellox::ContainerList list;
    key.listing = pellox::ListContainers(slot, &list);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        ContainerEntry c;
        c.id = list.ids[i];
        c.states = pellox::ReadContainerKeyStates(c.id, &c.keyStates);
        for (const std::uint32_t keyType : {pellox::kKeyTypeSign, pellox::kKeyTypeExchange}) {
            c.certs.push_back(ReadEntry(c.id, keyType, now));
        }
        key.containers.push_back(std::move(c));
    }
    return key;
}

class CertsPart final : public ReportPart {
  public:
    void Collect() override {
        const std::int64_t now = Now();
        record_.now = now;
        // The keys in the order GetKeySN lists them, each with its own slot. A failed listing
        // shows in the keys part (GetKeySN).
        std::vector<std::pair<std::uint32_t, std::string>> listed;
        (void)pellox::ForEachListedSlot([&](std::uint32_t slot, const pellox::TokenInfo& info) {
            listed.emplace_back(slot, std::string(pellox::TokenSerial(info)));
            return false;
        });
        for (const auto& [slot, serial] : listed) {
            record_.keys.push_back(ReadKey(slot, serial, now));
        }
    }

    void PrintText(std::ostream& out) const override { PrintCertsText(out, record_); }

    void AddJson(nlohmann::json& out) const override { AddCertsJson(out, record_); }

    // Failed: an export or the token library reported a failure for any key (a certificate
    // the key does not hold is an answer, as is one that cannot be decoded).
    bool Failed() const override {
        for (const KeyEntry& key : record_.keys) {
            bool failed = key.certSn != pellox::OK || key.status != pellox::OK ||
                          key.exportsLookup != pellox::OK || key.listing != pellox::OK;
            for (const ContainerEntry& c : key.containers) {
                failed = failed || c.states != pellox::OK;
                for (const CertEntry& e : c.certs) {
                    failed =
                        failed || (e.read != pellox::OK && !certs::Absent(e)) ||
                        (e.read == pellox::OK && e.details.parse.Ok() && e.match != pellox::OK);
                }
            }
            if (failed) {
                return true;
            }
        }
        return false;
    }

  private:
    CertsRecord record_;
};

}  // namespace

void AddCertsOptions(CLI::App& app) {
    static std::string today;
    app.add_option("--today", today,
                   "judge certificate expiry at this day (YYYY-MM-DD, UTC) or moment "
                   "(YYYY-MM-DDTHH:MM:SSZ) instead of now")
        ->check([](const std::string& text) {
            std::int64_t moment = 0;
            if (!ParseMoment(text, moment)) {
                return std::string("not a date YYYY-MM-DD or a moment YYYY-MM-DDTHH:MM:SSZ");
            }
            ReportMoment() = moment;
            return std::string();
        });
}

std::unique_ptr<ReportPart> MakeCertsPart() {
    return std::make_unique<CertsPart>();
}

}  // namespace keyassist
