// 005001: antivirus, firewall and security tools: installed? running?
#include "Checks.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <map>
#include <set>

namespace snvo::sec {

namespace {

// These numbers are written unchanged into the record's type field, so they are part of the
// output.
enum ProductType { kAntivirus = 0, kFirewall = 1, kTool = 2 };

struct Finding {
    std::wstring name;
    int type = kAntivirus;
    bool installed = false;
    bool running = false;
    // Marks findings built from the product lists rather than from the security centre; FillRecord
    // adds the list note for them.
    bool fromLists = false;
};

const wchar_t kFirewallPolicy[] = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";

// The security centre's products of one class; false when the centre cannot be asked.
bool QueryCenterClass(IWbemServices *svc, const wchar_t *cls, int type, bool hasState, std::vector<Finding> &out) {
    ComPtr<IEnumWbemClassObject> rows;
    std::wstring query = std::wstring(L"SELECT * FROM ") + cls;
    Bstr wql(L"WQL"), q(query.c_str());
    if (FAILED(
            svc->ExecQuery(wql.get(), q.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &rows)))
        return false;
    for (;;) {
        ComPtr<IWbemClassObject> row;
        ULONG got = 0;
        // Each Next waits up to 5000 ms for one row. A timeout, an error or the end stops the
        // loop, keeping the rows read so far, and the function still returns true.
        if (rows->Next(5000, 1, &row, &got) != WBEM_S_NO_ERROR || got == 0) break;
        Finding f;
        f.type = type;
        f.installed = true;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(row->Get(L"displayName", 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
            f.name = v.bstrVal;
        VariantClear(&v);
        // With productState, bits 12 to 15 decide. For example, 0x061100 >> 12 is 0x61, whose low
        // nibble 1 means running; 0x060100 gives 0x60, nibble 0, stopped.
        if (hasState) {
            // productState: the second nibble from the top tells whether protection is on.
            if (SUCCEEDED(row->Get(L"productState", 0, &v, nullptr, nullptr)) && (v.vt == VT_I4 || v.vt == VT_UI4))
                f.running = ((static_cast<unsigned long>(v.lVal) >> 12) & 0xF) == 1;
        } else {
            // The older namespace has no productState; firewall rows carry enabled, all others
            // onAccessScanningEnabled.
            const wchar_t *flag = type == kFirewall ? L"enabled" : L"onAccessScanningEnabled";
            if (SUCCEEDED(row->Get(flag, 0, &v, nullptr, nullptr)) && v.vt == VT_BOOL)
                f.running = v.boolVal != VARIANT_FALSE;
        }
        VariantClear(&v);
        // Rows without a display name are dropped.
        if (!f.name.empty()) out.push_back(f);
    }
    return true;
}

bool QuerySecurityCenter(std::vector<Finding> &out) {
    ComScope com;
    if (!com.Usable()) return false;
    ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void **>(&locator))))
        return false;
    struct Namespace {
        const wchar_t *name;
        bool hasState;
    };
    // The newer namespace is tried first. The first namespace whose antivirus query runs supplies
    // every finding and ends the search. Failed firewall or antispyware queries there are ignored.
    for (const Namespace &ns : {Namespace{L"ROOT\\SecurityCenter2", true}, Namespace{L"ROOT\\SecurityCenter", false}}) {
        ComPtr<IWbemServices> svc;
        Bstr name(ns.name);
        if (FAILED(locator->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &svc))) continue;
        // The result is not checked; if setting the blanket fails, the queries below are tried
        // anyway.
        CoSetProxyBlanket(svc.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        std::vector<Finding> found;
        // A namespace that connects but cannot answer the antivirus query is skipped, and the next
        // one is tried.
        if (!QueryCenterClass(svc.get(), L"AntiVirusProduct", kAntivirus, ns.hasState, found)) continue;
        QueryCenterClass(svc.get(), L"FirewallProduct", kFirewall, ns.hasState, found);
        QueryCenterClass(svc.get(), L"AntiSpywareProduct", kTool, ns.hasState, found);
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }
    return false;
}

// Lower-case service name -> current state.
std::map<std::wstring, DWORD> ServiceStates() {
    std::map<std::wstring, DWORD> states;
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!scm) {
        mod::Log(L"cannot open the service manager (error %lu)", GetLastError());
        return states;
    }
    DWORD needed = 0, returned = 0, resume = 0;
    // Starts with 64 KB. On ERROR_MORE_DATA the entries already returned are stored, the resume
    // handle continues the enumeration, and the buffer grows to needed when that is larger.
    std::vector<BYTE> buf(64 * 1024);
    for (;;) {
        BOOL ok =
            EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL,
                                  buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned, &resume, nullptr);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        // Any other failure ends the loop with whatever was collected so far.
        if (!ok && err != ERROR_MORE_DATA) break;
        auto *s = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW *>(buf.data());
        for (DWORD i = 0; i < returned; ++i)
            if (s[i].lpServiceName) states[mod::Lower(s[i].lpServiceName)] = s[i].ServiceStatusProcess.dwCurrentState;
        if (ok) break;
        if (needed > buf.size()) buf.resize(needed);
    }
    CloseServiceHandle(scm);
    return states;
}

std::vector<std::wstring> InstalledProgramNames() {
    std::vector<std::wstring> names;
    const wchar_t *path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    auto readHive = [&](HKEY hive, REGSAM view) {
        UniqueHKey root = mod::OpenKey(hive, path, KEY_READ, view);
        if (!root) return;
        for (const auto &sub : mod::SubKeys(root.get())) {
            HKEY k = nullptr;
            // The view flag is added to the subkey open only when mod::RegistryRoot() is empty;
            // otherwise the flag is 0.
            if (RegOpenKeyExW(root.get(), sub.c_str(), 0, KEY_READ | (mod::RegistryRoot().empty() ? view : 0), &k) !=
                ERROR_SUCCESS)
                continue;
            UniqueHKey owner(k);
            std::wstring name = mod::ReadString(k, L"DisplayName");
            if (!name.empty()) names.push_back(name);
        }
    };
    // The machine hive is read once per registry view, the user hive once without a view, so
    // duplicate names may appear.
    for (REGSAM view : RegistryViews()) readHive(HKEY_LOCAL_MACHINE, view);
    readHive(HKEY_CURRENT_USER, 0);
    return names;
}

struct MachineView {
    std::vector<std::wstring> programs;
    std::map<std::wstring, DWORD> services;
    std::set<std::wstring> processes;  // lower-case file names
};

// Installed comes from a matching program name, an existing service or a running process. Running
// comes from a running service or a running process. For example, a product whose only listed
// service exists but is stopped is installed and not running.
Finding MatchProduct(const Product &p, int type, const MachineView &m) {
    Finding f;
    f.name = p.name;
    f.type = type;
    f.fromLists = true;
    for (const auto &program : m.programs) {
        if (!MatchesAny(p.patterns, program)) continue;
        // A name pattern may stand for a whole family; the program's own name says more.
        if (!f.installed) f.name = program;
        f.installed = true;
    }
    for (const auto &svc : p.services) {
        auto it = m.services.find(mod::Lower(svc));
        if (it == m.services.end()) continue;
        f.installed = true;
        if (it->second == SERVICE_RUNNING) f.running = true;
    }
    for (const auto &proc : p.processes) {
        if (m.processes.count(mod::Lower(proc))) f.installed = f.running = true;
    }
    return f;
}

// The firewall that comes with the system: its policy in the registry, its service when known.
Finding BuiltInFirewall(const MachineView &m) {
    Finding f;
    f.name = mod::UiText(L"SecBuiltInFirewall");
    f.type = kFirewall;
    UniqueHKey policy = mod::OpenKey(HKEY_LOCAL_MACHINE, kFirewallPolicy);
    bool enabled = false;
    // Enabled when any one of the three profiles has a non-zero EnableFirewall.
    for (const wchar_t *profile : {L"StandardProfile", L"PublicProfile", L"DomainProfile"}) {
        UniqueHKey k = mod::OpenKey(HKEY_LOCAL_MACHINE, std::wstring(kFirewallPolicy) + L"\\" + profile);
        DWORD on = 0;
        if (k && mod::ReadDword(k.get(), L"EnableFirewall", on) && on) enabled = true;
    }
    bool serviceKnown = false, serviceRunning = false;
    for (const wchar_t *svc : {L"mpssvc", L"sharedaccess"}) {
        auto it = m.services.find(svc);
        if (it == m.services.end()) continue;
        serviceKnown = true;
        if (it->second == SERVICE_RUNNING) serviceRunning = true;
    }
    // Installed when the policy key opens or either service exists.
    f.installed = policy || serviceKnown;
    // For example, with the policy present, StandardProfile enabled and mpssvc stopped, the
    // firewall is installed but not running. The same policy with neither service in the map
    // counts as running.
    f.running = f.installed && enabled && (serviceRunning || !serviceKnown);
    return f;
}

void FillRecord(SNVO_SECCONFIG_RECORD *r, const Finding &f, bool noteLists) {
    CopyField(r->name, f.name);
    r->type = f.type;
    // Bit 1 means installed and bit 2 means running: not installed gives 0, stopped gives 1,
    // running gives 3.
    r->state = (f.installed ? 1 : 0) | (f.running ? 2 : 0);
    std::wstring status, proposal;
    if (!f.installed) {
        status = mod::UiText(L"SecNotInstalled");
        // Tools that are missing or stopped get no proposal, only antivirus and firewall findings
        // do.
        proposal = f.type == kFirewall    ? mod::UiText(L"SecProposeFirewall")
                   : f.type == kAntivirus ? mod::UiText(L"SecProposeAntivirus")
                                          : L"";
    } else if (f.running) {
        status = mod::UiText(L"SecRunning");
    } else {
        status = mod::UiText(L"SecStopped");
        proposal = f.type == kFirewall    ? mod::UiText(L"SecProposeFirewallOn")
                   : f.type == kAntivirus ? mod::UiText(L"SecProposeRealtime")
                                          : L"";
    }
    // The note is added only when the caller asks for it, and then for list-based or not-installed
    // findings.
    if (noteLists && (f.fromLists || !f.installed)) {
        // A Latin sentence needs a space before its note; Chinese runs on.
        if (!proposal.empty() && proposal.back() < 0x80) proposal += L' ';
        proposal += mod::UiText(L"SecListNote");
    }
    CopyField(r->status, status);
    CopyField(r->proposal, proposal);
}

}  // namespace

int CheckSecurityConfig(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_SECCONFIG_RECORD> list;
    int checked = 0, rc = 0;
    progress.Report(mod::UiText(L"ProgressSecConfig"));

    std::vector<Finding> findings;
    bool centre = false;
    // The centre is asked only when the SecurityCenter setting is non-zero (default 1) and the
    // scan is not sandboxed.
    if (ScanSetting(L"SecurityCenter", 1) != 0 && !Sandboxed()) centre = QuerySecurityCenter(findings);
    if (!centre) mod::Log(L"security centre not available; judging from the product lists");
    // The count covers each centre finding, each product in every readable list, and one for the
    // built-in firewall.
    checked += static_cast<int>(findings.size());

    MachineView machine;
    machine.programs = InstalledProgramNames();
    machine.services = ServiceStates();
    for (const auto &p : ListProcesses()) machine.processes.insert(mod::Lower(p.exe));

    struct ListFile {
        const wchar_t *file;
        int type;
    };
    for (const ListFile &lf :
         {ListFile{L"kv.dat", kAntivirus}, ListFile{L"fw.dat", kFirewall}, ListFile{L"scsoft.dat", kTool}}) {
        std::vector<Product> products;
        // An unreadable list file makes the result 1, but the other lists are still used.
        if (!ReadProducts(KnowledgePath(lf.file), products)) {
            rc = 1;
            continue;
        }
        for (const auto &p : products) {
            ++checked;
            Finding f = MatchProduct(p, lf.type, machine);
            // Products not found on the machine were counted but add no record.
            if (!f.installed) continue;
            bool known = false;
            for (auto &seen : findings) {
                // A list finding of the same type that matches a centre or earlier finding by
                // name, or by the product's patterns, only raises that finding's running flag.
                if (seen.type == f.type && (EqualsNoCase(seen.name, f.name) || MatchesAny(p.patterns, seen.name))) {
                    // The centre's answer is the better one; the lists only fill in what it lacks.
                    seen.running = seen.running || f.running;
                    known = true;
                }
            }
            if (!known) findings.push_back(f);
        }
    }

    ++checked;
    Finding builtIn = BuiltInFirewall(machine);
    bool anyFirewall = false, anyAntivirus = false;
    for (const auto &f : findings) {
        anyFirewall = anyFirewall || f.type == kFirewall;
        anyAntivirus = anyAntivirus || f.type == kAntivirus;
    }
    // The built-in firewall goes first when it exists, or when no other firewall was found, so
    // that the result says it is not installed.
    if (builtIn.installed || !anyFirewall) findings.insert(findings.begin(), builtIn);
    if (!anyAntivirus) {
        Finding none;
        none.name = mod::UiText(L"SecNoAntivirus");
        none.type = kAntivirus;
        // Inserted at the front after the built-in firewall, so the no-antivirus record leads the
        // list.
        findings.insert(findings.begin(), none);
    }

    for (const auto &f : findings) {
        SNVO_SECCONFIG_RECORD *r = list.Add();
        if (!r) return 1;
        // List notes appear only when the security centre gave no answer, and never on firewall
        // records.
        FillRecord(r, f, !centre && f.type != kFirewall);
    }
    *count = checked;
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
