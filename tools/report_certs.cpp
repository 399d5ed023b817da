// Report part: each key's certificates and status. First what the exports answer
// (GetKeyCertSN, GetKeyStatusInfo), then every certificate on the key in detail: container,
// key type, serial, names, dates, key, and whether it belongs to its key pair. No export hands
// out certificate bytes, so the details are read through the same internal operations the
// exports use (assist/key_certs.h), over the one token binding of the process.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "assist/slot_lookup.h"
#include "token/records.h"
#include "tools/cert_details.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/report.h"

namespace keyassist {

namespace {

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

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// One certificate read from a key, or the reason it could not be.
struct CertEntry {
    std::uint32_t keyType = 0;
    Result read = pellox::OK;   // ReadCertificate
    CertDetails details;        // when read is 0
    Result match = pellox::OK;  // KeyPairMatchesCert, when the certificate decodes
    std::uint32_t matches = 0;
    Expiry expiry;
};

struct ContainerEntry {
    std::uint32_t id = 0;
    Result states = pellox::OK;  // ReadContainerKeyStates
    pellox::ContainerKeyStates keyStates;
    std::vector<CertEntry> certs;  // key type 2, then 1
};

bool Absent(const CertEntry& e) {
    return e.read == pellox::TOKEN_NO_CERTIFICATE;
}

// KeyStatus fields not written by the export keep this value.
constexpr std::uint32_t kUnwritten = 0xFFFFFFFFu;

struct KeyEntry {
    std::string serial;
    Result certSn = pellox::OK;
    std::string certSnText;
    Result status = pellox::OK;
    KeyStatus keyStatus{kUnwritten, kUnwritten, kUnwritten};
    std::uint32_t slot = 0;  // the key's own slot, in the listing order GetKeySN uses
    // The slot the exports choose for this serial (the first listed whose serial begins with
    // it); another key's when one listed earlier has a longer serial that begins the same.
    Result exportsLookup = pellox::OK;
    bool exportsFound = false;
    std::uint32_t exportsSlot = 0;
    Result listing = pellox::OK;  // ListContainers
    std::vector<ContainerEntry> containers;
};

bool ExportsAboutThisKey(const KeyEntry& key) {
    return key.exportsLookup == pellox::OK && key.exportsFound && key.exportsSlot == key.slot;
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
    entry.details = ReadCertDetails({bytes.data(), bytes.size()});
    bytes.Release();
    if (!entry.details.parse.Ok()) {
        return entry;
    }
    entry.match = pellox::KeyPairMatchesCert(container, keyType, &entry.matches);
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

// The KeyStatus flags in words.
const char* PinStateWords(std::uint32_t flag) {
    switch (flag) {
        case 1:
            return "normal";
        case 0:
            return "flagged by the key (its PIN flag is 1)";
        default:
            return "not reported";
    }
}

const char* PinTriesWords(std::uint32_t flag) {
    switch (flag) {
        case 1:
            return "tries left";
        case 0:
            return "no tries left: the PIN is locked";
        default:
            return "not reported";
    }
}

const char* CertsMatchWords(std::uint32_t flag) {
    switch (flag) {
        case 1:
            return "the certificates belong to their key pairs";
        case 0:
            return "not confirmed: a certificate does not belong to its key pair, a key pair is "
                   "not ready, or the check failed";
        default:
            return "not reported";
    }
}

const char* ExpiryName(ExpiryState state) {
    switch (state) {
        case ExpiryState::Valid:
            return "valid";
        case ExpiryState::NotYetValid:
            return "notYetValid";
        case ExpiryState::ExpiresSoon:
            return "expiresSoon";
        case ExpiryState::Expired:
            return "expired";
    }
    return "valid";
}

// The warning line of a certificate, or empty.
std::string ExpiryWarning(const CertEntry& entry) {
    const auto days = std::to_string(entry.expiry.days);
    const auto& v = entry.details.validity;
    switch (entry.expiry.state) {
        case ExpiryState::Expired:
            return "expired " +
                   (entry.expiry.days == 0 ? std::string("less than a day") : days + " day(s)") +
                   " ago, on " + v.notAfter.Text();
        case ExpiryState::ExpiresSoon:
            return "expires within " + std::to_string(kExpiryWarningDays) + " days: in " +
                   (entry.expiry.days == 0 ? std::string("less than a day") : days + " day(s)") +
                   ", on " + v.notAfter.Text();
        case ExpiryState::NotYetValid:
            return "not valid yet: from " + v.notBefore.Text();
        case ExpiryState::Valid:
            break;
    }
    return {};
}

std::string NameText(const ReadOutcome& read, const CommonName& name) {
    if (!read.Ok()) {
        return "cannot be read: " + read.what + ": " + ResultLine(read.result);
    }
    if (!name.present) {
        return "(none: the name holds no common name)";
    }
    return "\"" + ShowOutside(name.text) + "\" (" + name.stringType + ")";
}

void PrintCert(std::ostream& out, const CertEntry& e) {
    if (Absent(e)) {
        out << "    key type " << e.keyType << ": no certificate\n";
        return;
    }
    out << "    key type " << e.keyType << " certificate:\n";
    if (e.read != pellox::OK) {
        out << "      cannot be read from the key: " << ResultLine(e.read) << '\n';
        return;
    }
    const CertDetails& d = e.details;
    if (!d.parse.Ok()) {
        out << "      cannot be decoded: " << ResultLine(d.parse.result) << '\n';
        return;
    }
    out << "      serial:     "
        << (d.serial.Ok() ? d.serialHex : "cannot be read: " + ResultLine(d.serial.result)) << '\n';
    out << "      subject CN: " << NameText(d.subjectRead, d.subject) << '\n';
    out << "      issuer CN:  " << NameText(d.issuerRead, d.issuer) << '\n';
    if (d.validityRead.Ok()) {
        out << "      not before: " << d.validity.notBefore.Text() << " ("
            << d.validity.notBefore.Form() << ")\n";
        out << "      not after:  " << d.validity.notAfter.Text() << " ("
            << d.validity.notAfter.Form() << ")\n";
    } else {
        out << "      validity:   cannot be read: " << d.validityRead.what << ": "
            << ResultLine(d.validityRead.result) << '\n';
    }
    out << "      key:        " << d.key.algorithm << ", " << d.key.bits << " bits\n";
    out << "      key pair:   ";
    if (e.match != pellox::OK) {
        out << "not compared: " << ResultLine(e.match) << '\n';
    } else if (e.matches != 0) {
        out << "matches the certificate\n";
    } else {
        out << "does NOT match the certificate\n";
    }
    if (const std::string warning = ExpiryWarning(e); !warning.empty()) {
        out << "      "
            << (e.expiry.state == ExpiryState::NotYetValid ? "note:       " : "WARNING:    ")
            << warning << '\n';
    }
}

nlohmann::json NameJson(const ReadOutcome& read, const CommonName& name) {
    nlohmann::json j = {{"readable", read.Ok()}};
    if (!read.Ok()) {
        j["error"] = ResultJson(read.result);
        j["reason"] = read.what;
        return j;
    }
    j["commonName"] = name.present ? nlohmann::json(name.text) : nlohmann::json(nullptr);
    j["stringType"] = name.present ? nlohmann::json(name.stringType) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json TimeJson(const CertTime& t) {
    return {{"time", t.Text()}, {"form", t.Form()}, {"unixSeconds", t.UnixSeconds()}};
}

nlohmann::json CertJson(std::uint32_t container, const CertEntry& e) {
    nlohmann::json j = {
        {"container", Hex32(container)}, {"keyType", e.keyType}, {"read", ResultJson(e.read)}};
    if (e.read != pellox::OK) {
        return j;
    }
    const CertDetails& d = e.details;
    j["decode"] = ResultJson(d.parse.result);
    if (!d.parse.Ok()) {
        return j;
    }
    j["serial"] = d.serial.Ok() ? nlohmann::json(d.serialHex) : nlohmann::json(nullptr);
    if (!d.serial.Ok()) {
        j["serialError"] = ResultJson(d.serial.result);
    }
    j["subject"] = NameJson(d.subjectRead, d.subject);
    j["issuer"] = NameJson(d.issuerRead, d.issuer);
    if (d.validityRead.Ok()) {
        j["validity"] = {{"readable", true},
                         {"notBefore", TimeJson(d.validity.notBefore)},
                         {"notAfter", TimeJson(d.validity.notAfter)},
                         {"state", ExpiryName(e.expiry.state)},
                         {"days", e.expiry.days}};
    } else {
        j["validity"] = {{"readable", false},
                         {"error", ResultJson(d.validityRead.result)},
                         {"reason", d.validityRead.what}};
    }
    const std::string warning = d.validityRead.Ok() ? ExpiryWarning(e) : std::string();
    j["warning"] = warning.empty() || e.expiry.state == ExpiryState::NotYetValid
                       ? nlohmann::json(nullptr)
                       : nlohmann::json(warning);
    j["key"] = {{"algorithm", d.key.algorithm}, {"bits", d.key.bits}};
    j["keyPairMatch"] = ResultJson(e.match);
    j["matchesKeyPair"] =
        e.match == pellox::OK ? nlohmann::json(e.matches != 0) : nlohmann::json(nullptr);
    return j;
}

class CertsPart final : public ReportPart {
  public:
    void Collect() override {
        const std::int64_t now = Now();
        now_ = now;
        // The keys in the order GetKeySN lists them, each with its own slot. A failed listing
        // shows in the keys part (GetKeySN).
        std::vector<std::pair<std::uint32_t, std::string>> listed;
        (void)pellox::ForEachListedSlot([&](std::uint32_t slot, const pellox::TokenInfo& info) {
            listed.emplace_back(slot, std::string(pellox::TokenSerial(info)));
            return false;
        });
        for (const auto& [slot, serial] : listed) {
            keys_.push_back(ReadKey(slot, serial, now));
        }
    }

    void PrintText(std::ostream& out) const override {
        for (const KeyEntry& key : keys_) {
            out << "Certificates of key " << ShowOutside(key.serial) << " (slot " << key.slot
                << ")\n";
            out << "  GetKeyCertSN: " << ResultLine(key.certSn) << '\n';
            if (key.certSn == 0) {
                out << "    serials: "
                    << (key.certSnText.empty() ? "(no certificate)" : ShowOutside(key.certSnText))
                    << '\n';
            }
            out << "  GetKeyStatusInfo: " << ResultLine(key.status) << '\n';
            out << "    PIN state:    " << PinStateWords(key.keyStatus.bPinState) << '\n';
            out << "    PIN tries:    " << PinTriesWords(key.keyStatus.bPinTriesLeft) << '\n';
            out << "    certificates: " << CertsMatchWords(key.keyStatus.bCertsMatch) << '\n';
            if (!ExportsAboutThisKey(key)) {
                out << "  note: the exports choose the first key listed whose serial begins with "
                       "this text; ";
                if (key.exportsLookup != pellox::OK) {
                    out << "that lookup failed: " << ResultLine(key.exportsLookup) << '\n';
                } else if (!key.exportsFound) {
                    out << "none does, so their answers above are not about this key\n";
                } else {
                    out << "their answers above are about the key in slot " << key.exportsSlot
                        << ", not this one (slot " << key.slot << ")\n";
                }
            }
            if (key.listing != pellox::OK) {
                out << "  containers cannot be listed: " << ResultLine(key.listing) << '\n';
                continue;
            }
            if (key.containers.empty()) {
                out << "  no container\n";
            }
            for (const ContainerEntry& c : key.containers) {
                out << "  container " << Hex32(c.id);
                if (c.states == pellox::OK) {
                    out << ": key states " << c.keyStates.u4State1 << " (key type 1), "
                        << c.keyStates.u4State2 << " (key type 2)\n";
                } else {
                    out << ": key states cannot be read: " << ResultLine(c.states) << '\n';
                }
                for (const CertEntry& e : c.certs) {
                    PrintCert(out, e);
                }
            }
        }
    }

    void AddJson(nlohmann::json& out) const override {
        nlohmann::json keys = nlohmann::json::array();
        for (const KeyEntry& key : keys_) {
            nlohmann::json k = {{"serial", key.serial}};
            k["getKeyCertSN"] = ResultJson(key.certSn);
            nlohmann::json serials = nlohmann::json::array();
            if (key.certSn == 0 && !key.certSnText.empty()) {
                std::string::size_type start = 0;
                for (;;) {
                    const auto bar = key.certSnText.find('|', start);
                    serials.push_back(key.certSnText.substr(start, bar - start));
                    if (bar == std::string::npos) {
                        break;
                    }
                    start = bar + 1;
                }
            }
            k["getKeyCertSN"]["serials"] = serials;
            k["getKeyStatusInfo"] = ResultJson(key.status);
            const auto flag = [](std::uint32_t value) {
                return value == kUnwritten ? nlohmann::json(nullptr) : nlohmann::json(value);
            };
            k["getKeyStatusInfo"]["bPinState"] = flag(key.keyStatus.bPinState);
            k["getKeyStatusInfo"]["bPinTriesLeft"] = flag(key.keyStatus.bPinTriesLeft);
            k["getKeyStatusInfo"]["bCertsMatch"] = flag(key.keyStatus.bCertsMatch);
            k["getKeyStatusInfo"]["pinState"] = PinStateWords(key.keyStatus.bPinState);
            k["getKeyStatusInfo"]["pinTries"] = PinTriesWords(key.keyStatus.bPinTriesLeft);
            k["getKeyStatusInfo"]["certsMatch"] = CertsMatchWords(key.keyStatus.bCertsMatch);
            k["slot"] = key.slot;
            k["exportsAboutThisKey"] = ExportsAboutThisKey(key);
            k["exportsSlot"] = key.exportsLookup == pellox::OK && key.exportsFound
                                   ? nlohmann::json(key.exportsSlot)
                                   : nlohmann::json(nullptr);
            k["containerListing"] = ResultJson(key.listing);
            nlohmann::json containers = nlohmann::json::array();
            nlohmann::json certs = nlohmann::json::array();
            for (const ContainerEntry& c : key.containers) {
                nlohmann::json cj = {{"id", Hex32(c.id)}, {"keyStates", ResultJson(c.states)}};
                if (c.states == pellox::OK) {
                    cj["keyState1"] = c.keyStates.u4State1;
                    cj["keyState2"] = c.keyStates.u4State2;
                }
                nlohmann::json absent = nlohmann::json::array();
                for (const CertEntry& e : c.certs) {
                    if (Absent(e)) {
                        absent.push_back(e.keyType);
                    } else {
                        certs.push_back(CertJson(c.id, e));
                    }
                }
                cj["withoutCertificate"] = absent;
                containers.push_back(cj);
            }
            k["containers"] = containers;
            k["certificates"] = certs;
            keys.push_back(k);
        }
        out["keyCertificates"] = keys;
        out["reportTime"] = {{"unixSeconds", now_}};
    }

    // Failed: an export or the token library reported a failure for any key (a certificate
    // the key does not hold is an answer, as is one that cannot be decoded).
    bool Failed() const override {
        for (const KeyEntry& key : keys_) {
            bool failed = key.certSn != pellox::OK || key.status != pellox::OK ||
                          key.exportsLookup != pellox::OK || key.listing != pellox::OK;
            for (const ContainerEntry& c : key.containers) {
                failed = failed || c.states != pellox::OK;
                for (const CertEntry& e : c.certs) {
                    failed =
                        failed || (e.read != pellox::OK && !Absent(e)) ||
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
    std::int64_t now_ = 0;
    std::vector<KeyEntry> keys_;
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
