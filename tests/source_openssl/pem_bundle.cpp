/*
 * Walks a PEM file block by block through an OpenSSL BIO and keeps the decoded bytes of the
 * certificate blocks.
 */
#include "tests/source_openssl/pem_bundle.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

namespace pellox::test {

std::vector<std::vector<std::uint8_t>> ReadPemBundle(const std::string& path) {
    std::vector<std::vector<std::uint8_t>> certs;
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        return certs;
    }
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // PEM_read_bio allocates the three buffers anew for each block, so each pass frees them, also
    // when a block of another type is skipped.
    while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
        if (std::strcmp(name, PEM_STRING_X509) == 0) {
            certs.emplace_back(data, data + length);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error();  // the end of the file is reported as an error
    BIO_free(bio);
    return certs;
}

}  // namespace pellox::test
