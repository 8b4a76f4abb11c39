/*
 * Checks downloaded update files against RSA public keys taken from a PEM file. LoadFile bounds
 * and reads the key file, then AddPem finds each PUBLIC KEY block, base64-decodes it, parses the
 * DER SubjectPublicKeyInfo into modulus and exponent, and imports them into the keyring as a CNG
 * RSA public blob. VerifyFileSignature hashes the file with SHA-256 and accepts it when a key
 * whose modulus byte length equals the signature size verifies it as PKCS#1 v1.5. The SHA-256 and
 * RSA providers are opened once per process and shared by every keyring.
 */
#include "update/Signature.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Win.h"

#include <cstring>
#include <memory>

namespace snvo {

namespace {

// Sha256OfFile reads and hashes this many bytes per ReadFile call, so a large download is never
// held in memory whole.
constexpr DWORD kHashBlockBytes = 1 << 20;
// LoadFile refuses a key file above 64 KiB before reading any of it.
constexpr int64_t kMaxKeyFileBytes = 64 * 1024;

// Closes a provider when its static unique_ptr is destroyed at process exit; a null handle from a
// failed open is skipped.
struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE h) const {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};
using UniqueAlgorithm = std::unique_ptr<void, AlgorithmCloser>;

// One provider each for the process: opening one costs more than verifying a small file.
BCRYPT_ALG_HANDLE Provider(const wchar_t *name) {
    BCRYPT_ALG_HANDLE h = nullptr;
    // A failed open yields null; Sha256OfFile then returns false, and AddPem logs every block as
    // not importable.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, name, nullptr, 0))) return nullptr;
    return h;
}
BCRYPT_ALG_HANDLE Sha256Provider() {
    // A function-local static: opened on the first call, with thread-safe initialisation, and
    // reused afterwards.
    static UniqueAlgorithm provider(Provider(BCRYPT_SHA256_ALGORITHM));
    return provider.get();
}
BCRYPT_ALG_HANDLE RsaProvider() {
    static UniqueAlgorithm provider(Provider(BCRYPT_RSA_ALGORITHM));
    return provider.get();
}

// Only the standard alphabet is accepted; '-', '_' and every other character give -1, which fails
// the decode.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One DER element: the tag must be the one expected, the length definite and inside the input.
bool ReadElement(const uint8_t *&p, const uint8_t *end, uint8_t tag, const uint8_t *&content, size_t &length) {
    // At least a tag byte and one length byte must remain.
    if (end - p < 2 || p[0] != tag) return false;
    size_t first = p[1];
    p += 2;
    if (first < 0x80) {
        length = first;
    } else {
        // Long form: the low bits give the number of length bytes, e.g. 0x82 0x01 0x0f gives
        // length 271.
        size_t count = first & 0x7f;
        // No indefinite form, no length wider than the largest key file could need.
        if (count == 0 || count > 3 || static_cast<size_t>(end - p) < count) return false;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = length << 8 | *p++;
        // For example 0x81 0x7f is refused, because 0x7f fits the one-byte form.
        if (length < 0x80) return false;  // not the shortest form
    }
    if (static_cast<size_t>(end - p) < length) return false;
    content = p;
    p += length;
    return true;
}

bool ReadUnsignedInteger(const uint8_t *&p, const uint8_t *end, std::vector<uint8_t> &value) {
    const uint8_t *content;
    size_t length;
    if (!ReadElement(p, end, 0x02, content, length) || length == 0) return false;
    // A set top bit would make a negative two's-complement value, which no modulus or exponent is.
    if (content[0] & 0x80) return false;  // negative
    size_t skip = 0;
    while (skip < length && content[skip] == 0) ++skip;
    value.assign(content + skip, content + length);
    return !value.empty();
}

size_t BitLength(const std::vector<uint8_t> &bigEndian) {
    if (bigEndian.empty()) return 0;
    size_t bits = bigEndian.size() * 8;
    // Counts the leading zero bits of the top byte: 256 bytes starting 0xc3 give 2048 bits,
    // starting 0x7f give 2047. Callers pass values whose top byte is nonzero, so the loop ends.
    for (uint8_t top = bigEndian[0]; !(top & 0x80); top <<= 1) --bits;
    return bits;
}

}  // namespace

bool DecodeBase64(std::string_view text, std::vector<uint8_t> &out) {
    out.clear();
    uint32_t accumulator = 0;
    int bits = 0;
    int padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        // Whitespace is skipped, so PEM line breaks may fall anywhere.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            if (++padding > 2) return false;
            ++symbols;
            continue;
        }
        int v = Base64Value(c);
        if (v < 0 || padding) return false;
        ++symbols;
        accumulator = accumulator << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Emits the top eight of the pending bits: "TWFu" gives 24 bits, so three bytes.
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
        }
    }
    // "TWE=" is four symbols and gives two bytes; "TWE" is three symbols and is refused.
    return symbols % 4 == 0;
}

bool ParseRsaPublicKeyInfo(const uint8_t *der, size_t size, std::vector<uint8_t> &modulus,
                           std::vector<uint8_t> &exponent) {
    // rsaEncryption, 1.2.840.113549.1.1.1
    static const uint8_t kRsaOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    const uint8_t *p = der, *end = der + size, *info, *algorithm, *oid, *bits, *key;
    size_t infoLength, algorithmLength, oidLength, bitsLength, keyLength;
    // The outer SEQUENCE must cover the whole input, with no trailing bytes.
    if (!der || !ReadElement(p, end, 0x30, info, infoLength) || p != end) return false;
    p = info;
    end = info + infoLength;
    if (!ReadElement(p, end, 0x30, algorithm, algorithmLength)) return false;
    // The BIT STRING must follow the algorithm and end the SEQUENCE.
    if (!ReadElement(p, end, 0x03, bits, bitsLength) || p != end) return false;
    const uint8_t *a = algorithm, *aEnd = algorithm + algorithmLength;
    if (!ReadElement(a, aEnd, 0x06, oid, oidLength) || oidLength != sizeof(kRsaOid) ||
        std::memcmp(oid, kRsaOid, sizeof(kRsaOid)) != 0)
        return false;
    // The parameters are an explicit NULL or absent.
    if (a != aEnd && (aEnd - a != 2 || a[0] != 0x05 || a[1] != 0x00)) return false;
    if (bitsLength < 1 || bits[0] != 0) return false;  // whole bytes only
    const uint8_t *k = bits + 1, *kEnd = bits + bitsLength;
    // After the unused-bits byte the BIT STRING holds the RSAPublicKey SEQUENCE: the modulus, then
    // the exponent, then nothing.
    if (!ReadElement(k, kEnd, 0x30, key, keyLength) || k != kEnd) return false;
    k = key;
    kEnd = key + keyLength;
    if (!ReadUnsignedInteger(k, kEnd, modulus) || !ReadUnsignedInteger(k, kEnd, exponent) || k != kEnd) return false;
    size_t modulusBits = BitLength(modulus);
    if (modulusBits < kMinRsaBits || modulusBits > kMaxRsaBits) return false;
    // A public exponent is small and odd; anything else is not a key any tool makes.
    return exponent.size() <= 8 && (exponent.back() & 1) && !(exponent.size() == 1 && exponent[0] == 1);
}

bool Sha256OfFile(const std::wstring &path, uint8_t digest[32]) {
    BCRYPT_ALG_HANDLE alg = Sha256Provider();
    if (!alg) return false;
    // FILE_SHARE_READ lets other readers in but refuses an open for writing while the hash runs.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &raw, nullptr, 0, nullptr, 0, 0))) return false;
    // Destroys the hash object on every return path below.
    std::unique_ptr<void, decltype(&BCryptDestroyHash)> hash(raw, &BCryptDestroyHash);
    std::vector<uint8_t> block(kHashBlockBytes);
    for (;;) {
        DWORD got = 0;
        // A failed read gives false; a read of zero bytes marks the end of the file.
        if (!ReadFile(file.get(), block.data(), kHashBlockBytes, &got, nullptr)) return false;
        if (got == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(raw, block.data(), got, 0))) return false;
    }
    return BCRYPT_SUCCESS(BCryptFinishHash(raw, digest, 32, 0));
}

UpdateKeyring::~UpdateKeyring() {
    // Each key handle was imported by AddPem; the keyring owns and destroys them all.
    for (const Key &k : keys_) BCryptDestroyKey(k.handle);
}

int UpdateKeyring::AddPem(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    static constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    BCRYPT_ALG_HANDLE rsa = RsaProvider();
    int added = 0;
    size_t at = 0;
    // Blocks are numbered from 1 only for the log messages.
    for (int block = 1;; ++block) {
        size_t begin = text.find(kBegin, at);
        if (begin == std::string_view::npos) break;
        size_t body = begin + kBegin.size();
        size_t end = text.find(kEnd, body);
        // A block with no end line stops the scan, so blocks after it are never looked at.
        if (end == std::string_view::npos) {
            WriteLogF(L"Update keys: block %d has no end line; not used.", block);
            break;
        }
        // The scan moves past the end line before the checks, so a bad block is skipped by
        // continue without being found again.
        at = end + kEnd.size();
        std::vector<uint8_t> der, modulus, exponent;
        if (!DecodeBase64(text.substr(body, end - body), der) ||
            !ParseRsaPublicKeyInfo(der.data(), der.size(), modulus, exponent)) {
            WriteLogF(L"Update keys: block %d is not an RSA public key of %u to %u bits; not used.", block,
                      static_cast<unsigned>(kMinRsaBits), static_cast<unsigned>(kMaxRsaBits));
            continue;
        }
        // The blob is the header, then the exponent, then the modulus, both big-endian: a 2048-bit
        // key with exponent 65537 takes the header plus 3 plus 256 bytes.
        std::vector<uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + exponent.size() + modulus.size());
        BCRYPT_RSAKEY_BLOB header{};
        header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
        header.BitLength = static_cast<ULONG>(BitLength(modulus));
        header.cbPublicExp = static_cast<ULONG>(exponent.size());
        header.cbModulus = static_cast<ULONG>(modulus.size());
        std::memcpy(blob.data(), &header, sizeof(header));
        std::memcpy(blob.data() + sizeof(header), exponent.data(), exponent.size());
        std::memcpy(blob.data() + sizeof(header) + exponent.size(), modulus.data(), modulus.size());
        BCRYPT_KEY_HANDLE key = nullptr;
        // Without an RSA provider a failure status is used, so the block is logged as not
        // importable.
        NTSTATUS status = rsa ? BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, blob.data(),
                                                    static_cast<ULONG>(blob.size()), 0)
                              : static_cast<NTSTATUS>(0xC0000001L);
        if (!BCRYPT_SUCCESS(status)) {
            WriteLogF(L"Update keys: block %d cannot be imported (0x%08lx); not used.", block,
                      static_cast<unsigned long>(status));
            continue;
        }
        // The modulus length in bytes is stored so that VerifyDigest tries only keys matching the
        // signature length.
        keys_.push_back({key, modulus.size()});
        ++added;
    }
    return added;
}

bool UpdateKeyring::LoadFile(const std::wstring &path) {
    int64_t size = FileSizeOf(path);
    // A missing or unreadable file leaves the keyring unchanged.
    if (size < 0) return false;
    if (size > kMaxKeyFileBytes) {
        WriteLogF(L"Update keys: %s is larger than %lld bytes; not read.", path.c_str(),
                  static_cast<long long>(kMaxKeyFileBytes));
        return false;
    }
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    // Returns true even when no block was usable; callers go by Size().
    AddPem(text);
    return true;
}

bool UpdateKeyring::VerifyDigest(const uint8_t digest[32], const uint8_t *signature, size_t size) const {
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    for (const Key &k : keys_) {
        // An RSA signature is exactly as long as its modulus, so a 256-byte signature is tried
        // only with 256-byte keys.
        if (size != k.bytes) continue;
        if (BCRYPT_SUCCESS(BCryptVerifySignature(k.handle, &padding, const_cast<PUCHAR>(digest), 32,
                                                 const_cast<PUCHAR>(signature), static_cast<ULONG>(size),
                                                 BCRYPT_PAD_PKCS1)))
            return true;
    }
    return false;
}

size_t CountTrustedUpdateKeys() {
    // Builds a fresh keyring from UpdateKeys.pem; the count is 0 when the file is missing or holds
    // no usable key.
    UpdateKeyring keys;
    keys.LoadFile(PluginPath(L"UpdateKeys.pem"));
    return keys.Size();
}

bool VerifyFileSignature(const UpdateKeyring &keys, const std::wstring &file, const std::wstring &signatureFile,
                         std::wstring &why) {
    // The checks run from cheapest to dearest: keys, signature size, signature read, file hash,
    // verification. why names the first that fails.
    if (keys.Size() == 0) {
        why = L"no trusted update key (UpdateKeys.pem names none)";
        return false;
    }
    int64_t size = FileSizeOf(signatureFile);
    if (size < 0) {
        why = L"no signature";
        return false;
    }
    // The size is bounded before the read, so an oversized signature file is never loaded.
    if (size == 0 || size > static_cast<int64_t>(kMaxSignatureBytes)) {
        why = L"the signature file has an impossible size";
        return false;
    }
    std::string signature;
    if (!ReadWholeFile(signatureFile, signature)) {
        why = L"the signature cannot be read";
        return false;
    }
    uint8_t digest[32];
    if (!Sha256OfFile(file, digest)) {
        why = L"the file cannot be read";
        return false;
    }
    if (!keys.VerifyDigest(digest, reinterpret_cast<const uint8_t *>(signature.data()), signature.size())) {
        why = L"the signature does not verify against any trusted key";
        return false;
    }
    return true;
}

}  // namespace snvo
