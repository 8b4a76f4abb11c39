// The signature scheme's own parts: the strict base64 of PEM blocks, the key structure read from
// a real key made at test time and refused in every damaged form, and the key file's blocks.
#include "LocalUpdateServer.h"
#include "TestSupport.h"

#include "update/Signature.h"

#include <gtest/gtest.h>

using namespace snvo;

namespace {

// The DER of the one PEM block of a public key file.
std::vector<uint8_t> DerOf(const std::string &pem) {
    size_t begin = pem.find("-----\n");
    size_t end = pem.find("-----END");
    std::vector<uint8_t> der;
    if (begin == std::string::npos || end == std::string::npos) return der;
    DecodeBase64(pem.substr(begin + 6, end - begin - 6), der);
    return der;
}

}  // namespace

TEST(Signature, Base64IsStrict) {
    const struct {
        const char *text;
        bool ok;
        const char *bytes;
    } cases[] = {
        {"", true, ""},         {"TWFu", true, "Man"},     {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},    {"TW\r\nFu", true, "Man"}, {"TWF", false, ""},
        {"TW=u", false, ""},    {"T*Fu", false, ""},       {"TQ===", false, ""},
        {"TWFu\n-", false, ""},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeBase64(c.text, out), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
}

TEST(Signature, KeyStructureIsReadExactlyOrNotAtAll) {
    test::TempDir dir;
    ASSERT_TRUE(test::MakeKeyPair(dir.Path(), L"good", 2048));
    ASSERT_TRUE(test::MakeKeyPair(dir.Path(), L"weak", 1024));
    const std::string pem = test::ReadTextFile(dir / L"good.pub");
    const std::vector<uint8_t> der = DerOf(pem);
    ASSERT_FALSE(der.empty());
    std::vector<uint8_t> modulus, exponent;
    ASSERT_TRUE(ParseRsaPublicKeyInfo(der.data(), der.size(), modulus, exponent));
    EXPECT_EQ(modulus.size(), 256u);
    EXPECT_EQ(exponent, (std::vector<uint8_t>{1, 0, 1}));

    auto changed = [&](auto edit) {
        std::vector<uint8_t> d = der;
        edit(d);
        return d;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> der;
    } refused[] = {
        {"one byte short", changed([](auto &d) { d.pop_back(); })},
        {"one byte more", changed([](auto &d) { d.push_back(0); })},
        {"another algorithm", changed([](auto &d) { d[16] ^= 1; })},  // last byte of the object identifier
        {"not a sequence", changed([](auto &d) { d[0] = 0x31; })},
        {"a 1024-bit key", DerOf(test::ReadTextFile(dir / L"weak.pub"))},
        {"nothing", {}},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(ParseRsaPublicKeyInfo(c.der.data(), c.der.size(), modulus, exponent)) << c.what;

    // The key file: a usable block counts, a damaged or weak one is skipped, a block without its end
    // line is not read.
    UpdateKeyring keys;
    EXPECT_EQ(keys.AddPem("comment\n" + pem + test::ReadTextFile(dir / L"weak.pub") +
                          "-----BEGIN PUBLIC KEY-----\nTWFu\n-----END PUBLIC KEY-----\n"),
              1);
    EXPECT_EQ(keys.Size(), 1u);
    UpdateKeyring open;
    EXPECT_EQ(open.AddPem(pem.substr(0, pem.find("-----END"))), 0);
}
