// Detached signatures over library files. The scheme is fixed so that a deployment signs with
// standard tools: RSA of 2048 bits or more, PKCS#1 v1.5 over SHA-256, the raw signature bytes in a
// file of their own ("openssl dgst -sha256 -sign key.pem -out FILE.sig FILE"). The trusted public
// keys are PEM "PUBLIC KEY" blocks (SubjectPublicKeyInfo). All the cryptography is the platform's.
#pragma once
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace snvo {

constexpr size_t kMinRsaBits = 2048;
constexpr size_t kMaxRsaBits = 16384;
// Larger than any signature of an accepted key: a signature file past this is not read at all.
constexpr size_t kMaxSignatureBytes = kMaxRsaBits / 8;

// Strict base64 (whitespace between characters allowed, padding only at the end). False on
// anything else.
bool DecodeBase64(std::string_view text, std::vector<uint8_t> &out);

// The modulus and public exponent of a DER SubjectPublicKeyInfo holding an RSA key, big-endian
// without leading zeros. False when the input is not exactly that structure, or the key is
// smaller than kMinRsaBits or larger than kMaxRsaBits.
bool ParseRsaPublicKeyInfo(const uint8_t *der, size_t size, std::vector<uint8_t> &modulus,
                           std::vector<uint8_t> &exponent);

// SHA-256 of a file, read in blocks. False when it cannot be read.
bool Sha256OfFile(const std::wstring &path, uint8_t digest[32]);

// The keys a run trusts. Not copyable: it owns the platform's key handles.
class UpdateKeyring {
public:
    UpdateKeyring() = default;
    ~UpdateKeyring();
    UpdateKeyring(const UpdateKeyring &) = delete;
    UpdateKeyring &operator=(const UpdateKeyring &) = delete;

    // Adds every "PUBLIC KEY" block of the PEM text; a block that is not a usable RSA key is
    // logged and skipped. Returns the number added.
    int AddPem(std::string_view text);
    // The PEM file (at most 64 KiB); false when it cannot be read.
    bool LoadFile(const std::wstring &path);
    size_t Size() const { return keys_.size(); }
    // True when the signature over the digest verifies against one of the keys.
    bool VerifyDigest(const uint8_t digest[32], const uint8_t *signature, size_t size) const;

private:
    struct Key {
        BCRYPT_KEY_HANDLE handle;
        size_t bytes;  // modulus length: the only signature length that key can have made
    };
    std::vector<Key> keys_;
};

// The usable keys of the plug-in folder's UpdateKeys.pem.
size_t CountTrustedUpdateKeys();

// Checks the signature file beside a downloaded file. True when it verifies; otherwise why says
// what was wrong, in words for the log.
bool VerifyFileSignature(const UpdateKeyring &keys, const std::wstring &file, const std::wstring &signatureFile,
                         std::wstring &why);

}  // namespace snvo
