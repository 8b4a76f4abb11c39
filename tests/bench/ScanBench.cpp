// The full virus scan's memory: its peak growth over a tree of 100,000 small files, against the
// same scan bounded to its first 10,000 files in the same run. A scan whose memory does not grow
// with the number of files shows a ratio near 1.
#include "base/Win.h"
#include "Bench.h"
#include "SnvoCheckModule.h"
#include "TestSupport.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace snvo;

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr int kTreeFiles = kTopFolders * kSubFolders * kFilesPerFolder;

// Committed private pages of the process: heaps, stacks and anything allocated directly. Wine
// answers 0 for the process counters' private usage, so the address space is walked instead.
size_t CommittedPrivateBytes() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (const char *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
        const char *next = static_cast<const char *>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= p) break;
        p = next;
    }
    return total;
}

// Where the tree lives between runs: the repository's .logs folder when it can be found from the
// benchmark's own place (build/tests/bin), else the temporary folder.
std::wstring TreeHome() {
    std::wstring source = test::SourceFolder();
    if (source.empty()) {
        wchar_t full[MAX_PATH] = {};
        std::wstring guess = test::TestBinFolder() + L"..\\..\\..\\";
        DWORD n = GetFullPathNameW(guess.c_str(), MAX_PATH, full, nullptr);
        if (n && n < MAX_PATH && DirectoryExists(std::wstring(full) + L".logs")) source = full;
    }
    if (!source.empty()) return source + L".logs\\scanbench";
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp) + L"snvo_scanbench";
}

bool WriteSmallFile(const std::wstring &path, const char *bytes, DWORD size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes, size, &written, nullptr) && written == size;
    CloseHandle(h);
    return ok;
}

// "<home>\Drive\dNNN\sNN\fileNNNNN.bin"; a marker written last tells a complete tree from one
// cut short, which is built again.
bool EnsureTree(const std::wstring &home) {
    std::wstring marker = home + L"\\tree-" + std::to_wstring(kTreeFiles) + L".done";
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    std::printf("  creating %d files under %s (once)\n", kTreeFiles, WideToUtf8(home).c_str());
    std::fflush(stdout);
    const char content[] = "sixteen bytes..";
    for (int d = 0; d < kTopFolders; ++d) {
        for (int s = 0; s < kSubFolders; ++s) {
            std::wstring folder = home + FormatW(L"\\Drive\\d%03d\\s%02d", d, s);
            if (!EnsureDirectory(folder)) return false;
            for (int f = 0; f < kFilesPerFolder; ++f) {
                int n = (d * kSubFolders + s) * kFilesPerFolder + f;
                if (!WriteSmallFile(folder + FormatW(L"\\file%05d.bin", n), content, sizeof(content))) return false;
            }
        }
    }
    return WriteSmallFile(marker, "", 0);
}

struct ScanFigure {
    size_t growth = 0;  // peak committed private bytes above the level before the call
    int files = 0;
    double seconds = 0;
};

// One full scan through the module's exports, with a thread sampling the process's memory.
ScanFigure MeasureFullScan(SnvoCheckFn check, SnvoReleaseFn release) {
    ScanFigure fig;
    size_t before = CommittedPrivateBytes();
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            size_t now = CommittedPrivateBytes();
            if (now > peak.load()) peak.store(now);
            Sleep(5);
        }
    });
    void *result = nullptr;
    double t0 = bench::Now();
    check(&result, nullptr, &fig.files, 0);
    fig.seconds = bench::Now() - t0;
    size_t after = CommittedPrivateBytes();
    done.store(true);
    sampler.join();
    release(result);
    fig.growth = std::max(peak.load(), after) - before;
    return fig;
}

double Mb(size_t bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

SNVO_BENCH(FullScanMemory) {
    std::wstring home = TreeHome();
    if (!EnsureTree(home)) {
        std::printf("  cannot create the scan tree under %s\n", WideToUtf8(home).c_str());
        return;
    }
    test::TempPluginFolder plugin;
    std::wstring built = test::BuiltPluginFolder();
    if (built.empty()) built = test::TestBinFolder() + L"..\\..\\plugin\\";
    std::wstring dll = plugin.Path() + L"modules\\SnvoSecurity.dll";
    EnsureDirectory(FolderOf(dll));
    if (!CopyFileW((built + L"modules\\SnvoSecurity.dll").c_str(), dll.c_str(), FALSE)) {
        std::printf("  SnvoSecurity.dll missing (looked in %s)\n", WideToUtf8(built).c_str());
        return;
    }
    std::wstring config = plugin.Path() + L"common\\config\\check\\config.ini";
    EnsureDirectory(FolderOf(config));
    WritePrivateProfileStringW(L"Scan", L"FileRoot", home.c_str(), config.c_str());
    WritePrivateProfileStringW(L"Scan", L"RegistryRoot", L"Software\\SnvoTest\\scanbench", config.c_str());
    // A signature of a size no file has: the walk is measured, not the hashing.
    test::WriteTextFile(
        plugin.Path() + L"common\\config\\check\\Viruslib.dat",
        "[VERSION]\r\nVersionNum=1\r\n[Signatures]\r\n0123456789abcdef0123456789abcdef|12345|Bench\r\n");

    HMODULE module = LoadLibraryW(dll.c_str());
    auto check = module ? snvo::GetProc<SnvoCheckFn>(module, "Check005010") : nullptr;
    auto release = module ? snvo::GetProc<SnvoReleaseFn>(module, "Release005010") : nullptr;
    if (!check || !release) {
        std::printf("  Check005010 of SnvoSecurity.dll missing\n");
        if (module) FreeLibrary(module);
        return;
    }
    // The first run warms the caches and the heap; the figures come from the runs after it.
    WritePrivateProfileStringW(L"Scan", L"ScanMaxFiles", L"10000", config.c_str());
    MeasureFullScan(check, release);
    ScanFigure small = MeasureFullScan(check, release);
    WritePrivateProfileStringW(L"Scan", L"ScanMaxFiles", nullptr, config.c_str());
    ScanFigure full = MeasureFullScan(check, release);
    FreeLibrary(module);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SnvoTest\\scanbench");

    double per100k = full.files > 0 ? Mb(full.growth) : 0;
    std::printf("  (%d files in %.2f s: %.1f MB; the first %d files: %.1f MB)\n", full.files, full.seconds,
                Mb(full.growth), small.files, Mb(small.growth));
    std::printf("full scan peak memory per 100,000 files: %.1f MB (before: ~32 MB)\n", per100k);
    double ratio = small.growth > 0 ? static_cast<double>(full.growth) / small.growth : 0;
    std::printf("%-44s ours %9.1f MB   baseline %9.1f MB   ratio %6.2fx   target <= %.1fx  %s\n",
                "full scan memory, 100,000 vs 10,000 files", Mb(full.growth), Mb(small.growth), ratio, 1.5,
                ratio <= 1.5 ? "ok" : "OVER");
    std::fflush(stdout);
}
