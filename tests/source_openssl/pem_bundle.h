// The CERTIFICATE blocks of a PEM file (a CA bundle) as DER, read with OpenSSL's PEM reader:
// the one copy, for the OpenSSL comparison tests and the certificate benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellox::test {

// Every CERTIFICATE block of the PEM file at path, as DER, in file order; none when the file
// cannot be opened.
std::vector<std::vector<std::uint8_t>> ReadPemBundle(const std::string& path);

}  // namespace pellox::test
