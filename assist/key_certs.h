// Certificates on a key: the container listing of a slot, the reading of one certificate
// into a buffer of its own, and the two per-certificate operations of the certificate
// exports (the serial number; whether the certificate carries its key pair's public key).
//
// Every operation here goes through the token library's table, so the binding must be ready:
// callers find their slot with FindSlotBySerial (assist/slot_lookup.h) first.
#pragma once

#include <array>
#include <cstdint>

#include "common/result.h"

namespace pellox {

inline constexpr std::uint32_t kMaxListedContainers = 32;
inline constexpr std::uint32_t kKeyTypeSign = 2;  // read before key type 1
inline constexpr std::uint32_t kKeyTypeExchange = 1;

// The containers of one slot, in the order the token library lists them. count never exceeds
// the identifiers held: a library reporting more than it was given room for has only the
// first kMaxListedContainers walked.
struct ContainerList {
    std::array<std::uint32_t, kMaxListedContainers> ids{};
    std::uint32_t count = 0;
};

// ListContainers asks ContainerEnumerate for the slot's containers, with room for 32.
// Results: 0; the token library's code unchanged; -11 when the operation is missing.
// On failure *pList is left empty (count 0).
Result ListContainers(std::uint32_t slot, ContainerList* pList);

// The key-state words of one container, reduced to their low three bits (0 to 7).
struct ContainerKeyStates {
    std::uint32_t u4State1 = 0;  // key type 1
    std::uint32_t u4State2 = 0;  // key type 2
};

// ReadContainerKeyStates reads a container's ContainerInfo. Results: 0; the token library's
// code unchanged; -11 when the operation is missing. *pStates is written only on success.
Result ReadContainerKeyStates(std::uint32_t container, ContainerKeyStates* pStates);

// CertificateBytes owns the bytes of one certificate read from a key, in a zero-filled buffer
// from MemAlloc; the destructor releases it on every path. Not copyable.
class CertificateBytes {
  public:
    CertificateBytes() = default;
    CertificateBytes(const CertificateBytes&) = delete;
    CertificateBytes& operator=(const CertificateBytes&) = delete;
    ~CertificateBytes();

    const std::uint8_t* data() const { return data_; }
    // The certificate's length: what the second read reported, but never more than the
    // buffer that was allocated for it.
    std::uint32_t size() const { return size_; }
    // The buffer's size as the length query asked for it.
    std::uint32_t allocated() const { return allocated_; }

    // Release drops the bytes now (also done by the destructor).
    void Release();

  private:
    friend Result ReadCertificate(std::uint32_t, std::uint32_t, CertificateBytes*);
    std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t allocated_ = 0;
};

// ReadCertificate reads the certificate of keyType (1 or 2) in container: the length query,
// a zero-filled buffer of that size, the read. Whatever *pCert held is released first.
// Results: 0; the token library's code unchanged (TOKEN_NO_CERTIFICATE when the container
// holds none of that key type); ERR_NO_MEMORY; -11 when the operation is missing.
// A read that reports more bytes than the buffer holds keeps only the bytes allocated, so a
// certificate is never decoded past its buffer.
Result ReadCertificate(std::uint32_t container, std::uint32_t keyType, CertificateBytes* pCert);

// KeyReadCertSerial hands out the serial-number bytes (the INTEGER's content, exactly as
// encoded) of the certificate of keyType in container: *pLen in, the capacity of out; out,
// the length written. Results: 0; ReadCertificate's codes; the decoder's codes
// (ERR_BAD_DATA, ERR_BUFFER_TOO_SMALL with *pLen the length needed, ERR_NO_MEMORY,
// ERR_INVALID_ARG).
Result KeyReadCertSerial(std::uint32_t container, std::uint32_t keyType, std::uint8_t* out,
                         std::uint32_t* pLen);

// KeyPairMatchesCert compares the public key of the certificate of keyType in container with
// the public key the token library exports for that key pair: SM2 on X then Y, RSA on the
// modulus when it is 1024, 2048 or 4096 bits long; anything else never matches. *pMatch gets 1
// or 0 on every path (0 on failure). Results: 0; ReadCertificate's codes; the decoder's codes;
// PublicKeyExport's code unchanged; ERR_INVALID_ARG for a null pMatch.
Result KeyPairMatchesCert(std::uint32_t container, std::uint32_t keyType, std::uint32_t* pMatch);

// KeyPairMatchesCertBytes: the same comparison for a certificate already read (cert), so a
// caller that holds its bytes does not read it from the key again. Results as above, without
// ReadCertificate's.
Result KeyPairMatchesCertBytes(std::uint32_t container, std::uint32_t keyType,
                               const CertificateBytes& cert, std::uint32_t* pMatch);

}  // namespace pellox
