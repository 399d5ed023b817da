// The report's certificate part as JSON, from the gathered records.
#include <string>

#include "tools/commands.h"
#include "tools/hex_text.h"
#include "tools/report_certs.h"
#include "tools/report_key_list.h"

namespace keyassist::certs {

namespace {

// The names are values of the JSON and so part of its format. With no default case, the return
// after the switch serves only a value outside the four listed.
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

// Three outcomes stay apart: an unreadable name has "error" and "reason" and no "commonName"; a
// readable name without a common name has null for both members; otherwise both are filled.
nlohmann::json NameJson(const ReadOutcome& read, const CommonName& name) {
    nlohmann::json j = {{"readable", read.Ok()}};
    if (!read.Ok()) {
        j["error"] = ResultJson(read.result);
        j["reason"] = read.what;
        return j;
    }
    // Both branches are made json because the two sides of ?: need a common type.
    j["commonName"] = name.present ? nlohmann::json(name.text) : nlohmann::json(nullptr);
    j["stringType"] = name.present ? nlohmann::json(name.stringType) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json TimeJson(const CertTime& t) {
    return {{"time", t.Text()}, {"form", t.Form()}, {"unixSeconds", t.UnixSeconds()}};
}

// Stops at the first step that failed, so the members that depend on it are absent, not null: a
// failed read leaves "container", "keyType" and "read", and a failed decode adds only "decode".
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
    // From here on a field that cannot be read no longer ends the entry; it is reported beside the
    // others.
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
    // ReadEntry judges expiry only when the dates were read, so without them there is no warning
    // to ask for.
    const std::string warning = d.validityRead.Ok() ? ExpiryWarning(e) : std::string();
    // A certificate that is not valid yet gets null here and is told by "state" alone; the text
    // form likewise prints it as a note, not a warning.
    j["warning"] = warning.empty() || e.expiry.state == ExpiryState::NotYetValid
                       ? nlohmann::json(nullptr)
                       : nlohmann::json(warning);
    j["key"] = {{"algorithm", d.key.algorithm}, {"bits", d.key.bits}};
    j["keyPairMatch"] = ResultJson(e.match);
    // e.match says whether the comparison ran and e.matches what it found. When it did not run the
    // answer is null, so that the initial 0 does not read as a mismatch.
    j["matchesKeyPair"] =
        e.match == pellox::OK ? nlohmann::json(e.matches != 0) : nlohmann::json(nullptr);
    return j;
}
}  // namespace

void AddCertsJson(nlohmann::json& out, const CertsRecord& record) {
    nlohmann::json keys = nlohmann::json::array();
    for (const KeyEntry& key : record.keys) {
        nlohmann::json k = {{"serial", key.serial}};
        k["getKeyCertSN"] = ResultJson(key.certSn);
        k["getKeyCertSN"]["serials"] =
            key.certSn == 0 ? SplitSerials(key.certSnText) : std::vector<std::string>();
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
    out["reportTime"] = {{"unixSeconds", record.now}};
}

}  // namespace keyassist::certs
