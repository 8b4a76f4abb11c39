// The library update's two heavy paths against the tools a Linux user would reach for: the
// manifest digest of a large file against md5sum, and a download from the local update server
// against curl. The baselines run as Linux processes; Wine gives no handle to wait on, so each
// one ends by renaming its output, and the time runs until that name appears.
#include "Bench.h"
#include "LocalUpdateServer.h"
#include "TestSupport.h"

#include "base/Encoding.h"
#include "base/Files.h"
#include "update/HttpClient.h"
#include "update/Signature.h"
#include "update/UpdateManifest.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace snvo;

namespace {

bool WriteBigFile(const std::wstring &path, size_t mib) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> block(1 << 20);
    unsigned x = 12345;
    bool ok = true;
    for (size_t i = 0; i < mib && ok; ++i) {
        for (auto &b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        DWORD w = 0;
        ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &w, nullptr) && w == block.size();
    }
    CloseHandle(h);
    return ok;
}

// Runs a shell command line as a Linux process and waits until it renames its output to done.
bool RunUnixAndWait(const std::string &shellCommand, const std::wstring &done) {
    DeleteFileW(done.c_str());
    std::wstring cmd = L"/bin/sh -c \"" + AnsiToWide(shellCommand) + L"\"";
    if (!test::LaunchUnix(L"/bin/sh", cmd)) return false;
    for (int i = 0; i < 600000; ++i) {
        if (GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(1);
    }
    return false;
}

void Report(const char *name, const bench::Pair &t, double speedTarget) {
    // Figures are times, so a speed of at least speedTarget times the baseline's is a time ratio
    // of at most 1 / speedTarget.
    bench::ReportRatio(name, t.ours, t.baseline, 1.0 / speedTarget);
    std::printf("%-44s speed %.2fx of the baseline (target >= %.1fx)\n", "", t.ours > 0 ? t.baseline / t.ours : 0,
                speedTarget);
    std::fflush(stdout);
}

}  // namespace

SNVO_BENCH(ManifestDigest256MiB) {
    test::TempDir dir;
    std::wstring file = dir / L"big.bin";
    if (!WriteBigFile(file, 256)) {
        std::printf("ManifestDigest256MiB: cannot write the test file\n");
        return;
    }
    std::string unixFile = test::UnixPathOf(file);
    std::string unixOut = test::UnixPathOf(dir.Path()) + "/md5.out";
    std::wstring done = dir / L"md5.done";
    std::string ours, theirs;
    bench::Pair t = bench::Compare(
        3, [] {}, [&] { FileMd5Hex(file, ours); },
        [&] {
            RunUnixAndWait("md5sum '" + unixFile + "' > '" + unixOut + "' && mv '" + unixOut + "' '" +
                               test::UnixPathOf(done) + "'",
                           done);
        });
    theirs = test::ReadTextFile(done).substr(0, 32);
    if (ours != theirs) std::printf("ManifestDigest256MiB: digests differ: %s vs %s\n", ours.c_str(), theirs.c_str());
    Report("manifest digest, 256 MiB (md5sum)", t, 0.8);
}

SNVO_BENCH(Download64MiB) {
    test::TempDir root;
    if (!WriteBigFile(root / L"big.bin", 64)) {
        std::printf("Download64MiB: cannot write the test file\n");
        return;
    }
    test::LocalUpdateServer server(L"127.0.0.3");
    if (!server.Start() || server.Reset(root.Path()) != 0) {
        std::printf("Download64MiB: the local update server did not start\n");
        return;
    }
    test::TempDir out;
    const std::wstring url = server.DownloadServer() + L"/big.bin";
    std::wstring ours = out / L"ours.bin";
    std::wstring done = out / L"curl.done";
    std::string unixPart = test::UnixPathOf(out.Path()) + "/curl.part";
    unsigned rc = 0;
    bench::Pair t = bench::Compare(
        3, [] {}, [&] { rc = HttpDownload(url, ours); },
        [&] {
            RunUnixAndWait("curl -s -o '" + unixPart + "' '" + WideToAnsi(url) + "' && mv '" + unixPart + "' '" +
                               test::UnixPathOf(done) + "'",
                           done);
        });
    if (rc != 0 || FileSizeOf(ours) != FileSizeOf(done))
        std::printf("Download64MiB: download failed (%u) or sizes differ\n", rc);
    Report("download, 64 MiB from the local server (curl)", t, 0.5);
}

// What the signature check adds to a library file's install: SHA-256 of the file plus one RSA
// verification, against the SHA-256 alone (the part no check could do without).
SNVO_BENCH(SignatureVerify16MiB) {
    test::TempDir dir;
    std::wstring file = dir / L"lib.dat";
    if (!WriteBigFile(file, 16) || !test::MakeKeyPair(dir.Path(), L"key", 3072)) {
        std::printf("SignatureVerify16MiB: cannot prepare the file or the key\n");
        return;
    }
    std::wstring done = dir / L"lib.dat.sig";
    std::string part = test::UnixPathOf(dir.Path()) + "/sig.part";
    if (!RunUnixAndWait("openssl dgst -sha256 -sign '" + test::UnixPathOf(dir / L"key.pem") + "' -out '" + part +
                            "' '" + test::UnixPathOf(file) + "' && mv '" + part + "' '" + test::UnixPathOf(done) + "'",
                        done)) {
        std::printf("SignatureVerify16MiB: openssl made no signature\n");
        return;
    }
    UpdateKeyring keys;
    keys.AddPem(test::ReadTextFile(dir / L"key.pub"));
    bool verified = false;
    uint8_t digest[32];
    std::wstring why;
    bench::Pair t = bench::Compare(
        5, [] {}, [&] { verified = VerifyFileSignature(keys, file, done, why); }, [&] { Sha256OfFile(file, digest); });
    if (!verified) std::printf("SignatureVerify16MiB: the signature did not verify: %ls\n", why.c_str());
    bench::ReportRatio("signature check, 16 MiB (SHA-256 alone)", t.ours, t.baseline, 1.1);
    std::printf("%-44s the check costs %.1f%% more than hashing alone\n", "",
                t.baseline > 0 ? (t.ours / t.baseline - 1) * 100 : 0);
    std::fflush(stdout);
}
