// Keys with certificates for the certificate export tests: the fixtures of
// tests/data/certs/on-key (made by OpenSSL), their serial numbers and public keys as OpenSSL
// reads them, and simulator scenarios built from them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pellox::test {

// The fixture folder; under Wine the Unix path is reached through drive Z:.
inline std::string OnKeyPath(const std::string& file) {
    return std::string(PELLOX_ON_KEY_DIR) + "/" + file;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(OnKeyPath(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// A table file of the fixture folder: the first word of each line, then the rest of it.
inline std::map<std::string, std::vector<std::string>> ReadTable(const std::string& file) {
    std::map<std::string, std::vector<std::string>> table;
    std::ifstream in(OnKeyPath(file));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (std::string word; words >> word;) {
            table[name].push_back(word);
        }
    }
    return table;
}

// SerialHex: the certificate's serialNumber content in hex, from openssl asn1parse.
inline std::string SerialHex(const std::string& der) {
    static const auto table = ReadTable("serials.txt");
    const auto it = table.find(der);
    return it == table.end() ? std::string("(no serial for " + der + ")") : it->second.at(0);
}

// PublicKeyJson: the scenario's public key of the key pair that signed der, read by OpenSSL
// from the private key ("" for a certificate without a key pair of its own). flipLastByte
// changes the last byte of an RSA modulus, or of an SM2 key's Y (X stays the key's).
inline std::string PublicKeyJson(const std::string& der, bool flipLastByte = false) {
    static const auto table = ReadTable("public-keys.txt");
    const auto it = table.find(der);
    if (it == table.end()) {
        return "";
    }
    const std::vector<std::string>& k = it->second;
    const auto flipped = [flipLastByte](std::string hex) {
        if (flipLastByte) {
            char& last = hex.back();
            last = last == '0' ? '1' : '0';
        }
        return hex;
    };
    if (k.at(0) == "rsa") {
        return R"({"rsa": {"modulus": ")" + flipped(k.at(1)) + R"(", "exponent": ")" + k.at(2) +
               R"("}})";
    }
    if (k.at(0) == "sm2") {
        return R"({"sm2": {"x": ")" + k.at(1) + R"(", "y": ")" + flipped(k.at(2)) + R"("}})";
    }
    return R"({"curve": ")" + k.at(1) + R"(", "x": ")" + k.at(2) + R"(", "y": ")" + k.at(3) +
           R"("})";
}

// One container of a scenario: key states, certificate files ("" for none) and public keys
// (scenario JSON, "" for none), by key type.
struct OnKeyContainer {
    std::uint32_t keyState1 = 0;
    std::uint32_t keyState2 = 0;
    std::string cert1;
    std::string cert2;
    std::string publicKey1;
    std::string publicKey2;
};

// Matched: a container whose key type 1 and 2 certificates carry their key pairs' keys.
inline OnKeyContainer Matched(std::uint32_t s1, std::uint32_t s2, const std::string& cert1,
                              const std::string& cert2) {
    return {s1,
            s2,
            cert1,
            cert2,
            cert1.empty() ? "" : PublicKeyJson(cert1),
            cert2.empty() ? "" : PublicKeyJson(cert2)};
}

inline constexpr char kOnKeySerial[] = "PXCERTS01";

struct OnKeyPin {
    std::uint32_t triesLeft = 10;
    std::uint32_t pinFlag = 0;
};

// OnKeyScenario: one key, kOnKeySerial in slot 4, with these containers (ids from 0x2001 in
// order). Certificates are served as their DER bytes in hex.
inline std::string OnKeyScenario(const std::vector<OnKeyContainer>& containers, OnKeyPin pin = {}) {
    std::string json = R"({"keys": [{"slot": 4, "serial": ")" + std::string(kOnKeySerial) +
                       R"(", "pin": "135790", "maxTries": 10, "triesLeft": )" +
                       std::to_string(pin.triesLeft) + R"(, "pinFlag": )" +
                       std::to_string(pin.pinFlag) + R"(, "containers": [)";
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const OnKeyContainer& c = containers[i];
        json += i ? "," : "";
        json += R"({"keyState1": )" + std::to_string(c.keyState1) + R"(, "keyState2": )" +
                std::to_string(c.keyState2);
        if (!c.cert1.empty()) {
            json += R"(, "cert1": {"hex": ")" + Hex(ReadBytes(c.cert1)) + R"("})";
        }
        if (!c.cert2.empty()) {
            json += R"(, "cert2": {"hex": ")" + Hex(ReadBytes(c.cert2)) + R"("})";
        }
        if (!c.publicKey1.empty()) {
            json += R"(, "publicKey1": )" + c.publicKey1;
        }
        if (!c.publicKey2.empty()) {
            json += R"(, "publicKey2": )" + c.publicKey2;
        }
        json += "}";
    }
    return json + "]}]}";
}

// CertificatesRead: the certificates the call log shows being read, in order, as
// "0x2001/2" (container/key type), one per length query.
inline std::vector<std::string> CertificatesRead(const std::string& log) {
    std::vector<std::string> read;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CertificateRead ", 0) != 0 || line.find("buf=null") == std::string::npos) {
            continue;
        }
        const std::size_t c = line.find("container=") + 10;
        const std::size_t t = line.find("type=") + 5;
        read.push_back(line.substr(c, line.find(' ', c) - c) + "/" + line.substr(t, 1));
    }
    return read;
}

}  // namespace pellox::test
