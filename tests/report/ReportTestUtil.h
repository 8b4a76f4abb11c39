// Helpers of the report tests: records built by hand, documents described as text, and a plug-in
// folder with a small string table.
#pragma once
#include "TestSupport.h"
#include "base/Encoding.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace snvo::test {

inline SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi), t.wSecond = static_cast<WORD>(s);
    return t;
}

// Owns zeroed records for the length of a test.
class Arena {
public:
    template <typename T>
    T *New() {
        blocks_.push_back(std::make_unique<unsigned char[]>(sizeof(T)));
        std::memset(blocks_.back().get(), 0, sizeof(T));
        return reinterpret_cast<T *>(blocks_.back().get());
    }
    // Links the records in the given order and returns the head.
    template <typename T>
    T *Link(std::initializer_list<T *> records) {
        T *prev = nullptr, *head = nullptr;
        for (T *r : records) {
            if (prev)
                prev->next = r;
            else
                head = r;
            prev = r;
        }
        return head;
    }

private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

template <size_t N>
void Set(wchar_t (&field)[N], const wchar_t *text) {
    CopyField(field, text);
}

// An element and its descendants, one line per element: name, then attributes in document order
// as name=value, values turned from the ANSI code page into UTF-8; two spaces per level.
inline std::string Describe(const TiXmlElement *e, int depth = 0) {
    if (!e) return "(none)";
    std::string s(static_cast<size_t>(depth) * 2, ' ');
    s += e->Value();
    for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
        s += std::string(" ") + a->Name() + "=" + WideToUtf8(AnsiToWide(a->Value()));
    s += "\n";
    for (const TiXmlElement *c = e->FirstChildElement(); c; c = c->NextSiblingElement()) s += Describe(c, depth + 1);
    return s;
}

inline std::string AttrUtf8(const TiXmlElement *e, const char *name) {
    const char *v = e ? e->Attribute(name) : nullptr;
    return v ? WideToUtf8(AnsiToWide(v)) : std::string("(missing)");
}

// Texts the report tests share. Keys left out on purpose show that a missing key yields the key.
inline const wchar_t *ReportStringTable() {
    return L"[SnvoMain]\r\n"
           L"GeneralChk=常规检查\r\n"
           L"HardChk=硬件检查\r\n"
           L"SoftChk=软件检查\r\n"
           L"NetChk=网络检查\r\n"
           L"SecurityChk=安全检查\r\n"
           L"CapabilityChk=性能检查\r\n"
           L"ReportInfo=报告信息\r\n"
           L"ChkTime=检查时间\r\n"
           L"PcName=计算机名\r\n"
           L"IpAddr=IP地址\r\n"
           L"ReprotDesc=概述\r\n"
           L"SurveyChk=共检查%d类%d项，发现%d个问题\r\n"
           L"SecurityCfg=安全配置\r\n"
           L"Firewall=防火墙\r\n"
           L"InstalledFirewall=已装防火墙;\r\n"
           L"StartedFirewall=防火墙已开;\r\n"
           L"ClosedFirewall=防火墙已关;\r\n"
           L"NoInstallFirewall=未装防火墙;\r\n"
           L"AVSoft=杀毒软件\r\n"
           L"InstalledAV=已装杀毒;\r\n"
           L"StartedAV=杀毒已开;\r\n"
           L"ClosedAV=杀毒已关;\r\n"
           L"NoInstalledAV=未装杀毒;;\r\n"
           L"ToolSoft=工具\r\n"
           L"OtherSoft=其他\r\n"
           L"HardAndDriver=硬件驱动\r\n"
           L"CountOfHard=%d个硬件\r\n"
           L"AbnormalityFixture=异常设备\r\n"
           L"CountOfAbnormality=%d个异常\r\n"
           L"InstalledSoft=已装软件\r\n"
           L"CountOfSoft=%d个软件\r\n"
           L"Security=安全\r\n"
           L"DistrustfulProc=可疑进程\r\n"
           L"CountOfDistrustful=%d个可疑\r\n"
           L"CountOfIEPlugin=%d个插件\r\n"
           L"NeedRepair=需要修复\r\n"
           L"CountOfIeRepair=%d项需修复\r\n"
           L"ClearedTrojan=已清除\r\n"
           L"NeedReboot=需重启\r\n"
           L"CountOfTrojan=%d个木马，清除%d个\r\n"
           L"QuickKill=快速查毒\r\n"
           L"FullKill=全盘查毒\r\n"
           L"CountOfAV=%d个病毒\r\n"
           L"TotalofDisk=共%I64dG，可用%I64dG\r\n"
           L"UsedCpu=%d个进程占用%d%%\r\n"
           L"CountOfSysTrash=%d个垃圾文件%I64dKB\r\n"
           L"CountOfSysTrash1=%d个垃圾文件\r\n"
           L"AdviceClr=建议清理\r\n"
           L"AutoPage=自动;\r\n"
           L"SurveyPage=%s %I64d-%I64dM;\r\n"
           L"SizeOfAutoPage=%s 系统管理;\r\n"
           L"EntVar=变量%s\r\n"
           L"RepairSuccess=修复成功\r\n"
           L"JunkCleaned=共清理 %I64d 个系统垃圾文件，共释放 %I64d M 磁盘空间。\r\n"
           L"RepairFailed=修复失败\r\n"
           L"NoDealOption=无需处理\r\n";
}

// A temporary plug-in folder holding the string table above.
class ReportPluginFolder : public TempPluginFolder {
public:
    ReportPluginFolder() { WriteUtf16File(Path() + L"common\\config\\Resource.ini", ReportStringTable()); }
};

}  // namespace snvo::test
