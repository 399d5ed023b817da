// Redaction of a support bundle: every key serial and certificate serial, in every form the
// bundle holds it (the JSON text, the bytes behind a ...Hex sibling, the text report's escaped
// form), becomes "redacted-" and a short keyed hash of the serial, the same for the same
// serial within one bundle, so lines can still be matched. The key (salt) is random per bundle
// and never written.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keyassist {

class Redactor {
  public:
    explicit Redactor(const std::array<std::uint8_t, 32>& salt);

    // Token: "redacted-" and the first 12 hex digits of HMAC-SHA-256(salt, serial).
    std::string Token(const std::string& serial) const;

    // Learn: takes the serials of a document: every string member "serial" and every element
    // of a "serials" array, with the bytes of its Hex sibling where it has one.
    void Learn(const nlohmann::json& document);

    // Apply: the document with every learned serial replaced, in every string member and in
    // the bytes behind every Hex sibling.
    void Apply(nlohmann::json& document) const;

    // ApplyText: the text with every learned serial replaced, as JSON or the terminal shows it.
    std::string ApplyText(const std::string& text) const;

    // Forms: each form a serial takes, with its token (longest first).
    const std::vector<std::pair<std::string, std::string>>& Forms() const { return forms_; }

  private:
    void AddSerial(const std::string& shown, const std::string& bytes);
    void ApplyValue(nlohmann::json& value, bool hexSibling) const;

    std::array<std::uint8_t, 32> salt_;
    std::vector<std::pair<std::string, std::string>> forms_;
};

}  // namespace keyassist
