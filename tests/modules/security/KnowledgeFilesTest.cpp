// The shipped knowledge files and what the checks do when knowledge is missing or damaged.
#include "SecurityFixture.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <tinyxml.h>

#include <iostream>
#include <map>
#include <set>

using namespace mod2test;
using snvo::test::BuiltPluginFolder;
using snvo::test::ReadTextFile;
using snvo::test::WriteTextFile;

// The library update reads these versions with the profile functions and an XML parser.
TEST(ShippedKnowledge, EveryLibraryFileCarriesAVersion) {
    // Uses the plugin folder the build produced rather than a per-test copy, so the versions
    // checked are the ones that ship; this test uses no fixture.
    std::wstring folder = BuiltPluginFolder() + L"common\\config\\check\\";
    for (const wchar_t *file : {L"scsoft.dat", L"fw.dat", L"kv.dat", L"Viruslib.dat", L"SpyLib.dat", L"SpyLib1.dat"}) {
        wchar_t version[64] = {};
        // The empty default means a missing file, section or key reads back as an empty string and
        // fails the comparison. The 64-character buffer caps how long a version can be read.
        GetPrivateProfileStringW(L"VERSION", L"VersionNum", L"", version, 64, (folder + file).c_str());
        EXPECT_STREQ(L"1.0.0.1", version) << snvo::WideToUtf8(file);
    }
    for (const wchar_t *file : {L"IEMLib.xml", L"WUAFilter.xml"}) {
        TiXmlDocument doc;
        // ASSERT stops at the first file that does not parse, because its root element would be
        // meaningless after that; the parser's error text goes with the failure.
        ASSERT_TRUE(doc.Parse(ReadTextFile(folder + file).c_str()))
            << snvo::WideToUtf8(file) << ": " << doc.ErrorDesc();
        ASSERT_NE(nullptr, doc.RootElement());
        // Attribute returns null when VersionNum is absent, and EXPECT_STREQ counts null as
        // different from the expected version.
        EXPECT_STREQ("1.0.0.1", doc.RootElement()->Attribute("VersionNum")) << snvo::WideToUtf8(file);
    }
}

// The harmless samples docs/knowledge-files.md describes are what the shipped signatures match.
TEST_F(SecurityTest, ShippedSignaturesMatchTheDocumentedSamples) {
    // Only the three signature libraries are put in place from the shipped files; the two scans
    // below read nothing else of the shipped knowledge.
    for (const wchar_t *file : {L"Viruslib.dat", L"SpyLib.dat", L"SpyLib1.dat"}) UseShippedKnowledge(file);
    // Each sample's bytes are the text the shipped signatures are expected to match. The virus
    // samples go under Temp, and the spyware samples go in their own folders under ProgramFiles.
    WriteTextFile(Machine(L"Temp\\sample1.txt"),
                  "SNVO-VIRUSLIB-SAMPLE-1: harmless text the virus scan recognises; it is no program.\r\n");
    WriteTextFile(Machine(L"Temp\\sample2.txt"),
                  "SNVO-VIRUSLIB-SAMPLE-2: harmless text the trojan check recognises; it is no program.\r\n");
    WriteTextFile(Machine(L"ProgramFiles\\SnvoDemoBar\\demobar.dll"),
                  "SNVO-SPYLIB-SAMPLE-1: harmless text standing in for an unwanted browser bar.\r\n");
    WriteTextFile(Machine(L"ProgramFiles\\SnvoDemoHelper\\demohelper.exe"),
                  "SNVO-SPYLIB-SAMPLE-2: harmless text standing in for an unwanted download helper.\r\n");
    std::vector<std::wstring> data;
    // The expected vector is exact, so the spyware check must report the two ProgramFiles paths in
    // this order, and neither Temp sample may appear among its findings.
    for (const auto &r : Check<SNVO_MALICIOUS_RECORD>("005005")) data.push_back(Text(r.data));
    EXPECT_EQ((std::vector<std::wstring>{Machine(L"ProgramFiles\\SnvoDemoBar\\demobar.dll"),
                                         Machine(L"ProgramFiles\\SnvoDemoHelper\\demohelper.exe")}),
              data);
    std::set<std::wstring> names;
    // A set is used so the order in which the virus check reports the two Temp samples does not
    // matter.
    for (const auto &r : Check<SNVO_VIRUS_RECORD>("005009")) names.insert(Text(r.name));
    EXPECT_EQ((std::set<std::wstring>{L"Snvo.TestSample.Virus", L"Snvo.TestSample.Trojan"}), names);
}

// A damaged or missing library fails its check (result 1), logs why and touches nothing; what
// the check can still tell is returned.
TEST_F(SecurityTest, DamagedKnowledgeFailsTheCheckWithoutHarm) {
    const std::string sample = "harmless sample";
    WriteTextFile(Machine(L"Temp\\sample.bin"), sample);
    // A signature line is hash|size|name. Here the sample is 15 bytes, so the line reads "<md5 of
    // the sample>|15|Sample" plus CRLF, and it matches sample.bin.
    const std::string goodLine = SystemMd5(sample) + "|" + std::to_string(sample.size()) + "|Sample\r\n";
    struct Case {
        const char *what;
        const wchar_t *file;
        std::string content;  // empty: no file at all
        const char *check;
        int rc;
    } cases[] = {
        {"an error page instead of signatures", L"Viruslib.dat", "<html><body>404</body></html>", "005009", 1},
        {"no signature file", L"Viruslib.dat", "", "005008", 1},
        {"bad lines among good ones", L"Viruslib.dat",
         Utf8File("[VERSION]\r\nVersionNum=1\r\n[Signatures]\r\nnot-a-hash|12|X\r\n0123|*|\r\n" + goodLine), "005009",
         0},
        {"no spyware lists", L"SpyLib.dat", "", "005005", 1},
        {"no trust list", L"scsoft.dat", "", "005004", 1},
        {"truncated browser library", L"IEMLib.xml", "<IEMLib VersionNum=\"1\"><SafeAddons>", "005006", 1},
    };
    for (const auto &c : cases) {
        // Each case first deletes its file, so neither an earlier case's content nor a leftover
        // can mix into this one.
        std::wstring path = Plugin() + L"common\\config\\check\\" + c.file;
        DeleteFileW(path.c_str());
        if (!c.content.empty()) WriteTextFile(path, c.content);
        // rc starts at -1, so a check that never sets it fails the comparison below.
        int rc = -1;
        if (std::string(c.check) == "005009") {
            auto found = Check<SNVO_VIRUS_RECORD>(c.check, &rc);
            // Only the bad-lines case (rc 0) may find anything: exactly one record, for
            // sample.bin.
            EXPECT_EQ(c.rc == 0 ? 1u : 0u, found.size()) << c.what;
            // When the virus check succeeds, sample.bin must be gone; when it fails, the file must
            // still be there. The error-page case has to run before the bad-lines case, because
            // the bad-lines case removes the sample.
            EXPECT_EQ(c.rc != 0, snvo::FileExists(Machine(L"Temp\\sample.bin"))) << c.what;
        } else if (std::string(c.check) == "005008") {
            Check<SNVO_TROJAN_RECORD>(c.check, &rc);
        } else if (std::string(c.check) == "005005") {
            EXPECT_TRUE(Check<SNVO_MALICIOUS_RECORD>(c.check, &rc).empty()) << c.what;
        } else if (std::string(c.check) == "005004") {
            // Without scsoft.dat the process check still returns records while reporting failure.
            EXPECT_FALSE(Check<SNVO_PROCESS_RECORD>(c.check, &rc).empty()) << c.what;
        } else {
            Check<SNVO_IEPLUGIN_RECORD>(c.check, &rc);
        }
        EXPECT_EQ(c.rc, rc) << c.what;
        // The damaged file is deleted afterwards, so the cases that follow run with that library
        // missing rather than damaged.
        DeleteFileW(path.c_str());
    }
    // The log is read once after all the cases. The skip message comes from the bad-lines case,
    // and the missing-section message comes from a file without a [VERSION] section, such as the
    // error page.
    std::string log = ReadTextFile(Plugin() + L"log\\snvomain.log");
    EXPECT_NE(std::string::npos, log.find("malformed signature skipped")) << log;
    EXPECT_NE(std::string::npos, log.find("no [VERSION] section")) << log;
}

// The whole security category of a default run, on the real machine with the shipped libraries:
// every check answers, and only a missing system source may fail one. How long it takes is the
// benchmarks' business, not a test's.
TEST_F(SecurityTest, DefaultChecksOfTheRealMachineAnswer) {
    for (const wchar_t *file : {L"scsoft.dat", L"fw.dat", L"kv.dat", L"IEMLib.xml", L"WUAFilter.xml", L"Viruslib.dat",
                                L"SpyLib.dat", L"SpyLib1.dat"})
        UseShippedKnowledge(file);
    // Called only after every library is in place, so the checks of the real machine read the
    // shipped knowledge.
    Unsandbox();
    std::map<std::string, int> results;
    // The same rc is reused. Each comma expression runs its check before storing rc, so every map
    // entry holds its own check's value. A check that never set rc would show the value left by
    // the one before it.
    int rc = -1;
    Check<SNVO_SECCONFIG_RECORD>("005001", &rc), results["005001"] = rc;
    Check<SNVO_PATCH_RECORD>("005002", &rc), results["005002"] = rc;
    Check<SNVO_SHARE_RECORD>("005003", &rc), results["005003"] = rc;
    Check<SNVO_PROCESS_RECORD>("005004", &rc), results["005004"] = rc;
    Check<SNVO_MALICIOUS_RECORD>("005005", &rc), results["005005"] = rc;
    Check<SNVO_IEPLUGIN_RECORD>("005006", &rc), results["005006"] = rc;
    Check<SNVO_IEFIX_RECORD>("005007", &rc), results["005007"] = rc;
    Check<SNVO_TROJAN_RECORD>("005008", &rc), results["005008"] = rc;
    Check<SNVO_VIRUS_RECORD>("005009", &rc), results["005009"] = rc;
    for (const auto &[id, r] : results) {
        // Any result other than 0 or 1 fails, whichever check it comes from; all results are also
        // printed for inspection.
        EXPECT_TRUE(r == 0 || r == 1) << id << " returned " << r;
        std::cout << id << " -> " << r << "\n";
    }
    // With every library in place only a missing system source may fail a check.
    for (const char *id : {"005001", "005004", "005005", "005006", "005007", "005008", "005009"})
        EXPECT_EQ(0, results[id]) << id;
}
