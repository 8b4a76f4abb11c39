// CZelExport: the host-interface object. All state is module-wide; the object has no data.
#pragma once
#include "ZelPlugin.h"

namespace snvo {

// Overrides each listed entry of CZelBase with __thiscall, in the calling convention the base
// declares; final, so nothing derives from it, and it holds no data of its own.
class CZelExport final : public CZelBase {
public:
    void __thiscall DeletingDestructor(unsigned int flags) override;
    int __thiscall Initialize(PluginNameRecord *rec) override;
    int __thiscall ReservedA(DWORD a) override;
    int __thiscall ReservedB(DWORD a, DWORD b, DWORD c) override;
    int __thiscall GetPluginInfo(PluginInfo *info) override;
    int __thiscall SetHelperFunctions(const HelperFunctions *table) override;
    int __thiscall ShowView(ViewRequest *req) override;
    int __thiscall CloseViews(CloseRequest *req) override;
    int __thiscall GetRemotePagePath(RemotePagePath *out) override;
    int __thiscall RemoteInvoke(const HelperFunctions *table, InvokeMethod *method, InvokeResult *result) override;
    int __thiscall GetBusyState() override;
    void __thiscall SetNotifyCallback(NotifyCallback cb) override;
    void __thiscall OpenMainWindow(DWORD reserved, const HelperFunctions *table) override;
};

// The single instance handed to the host; it lives as long as the library, since a deleting call
// on it does nothing.
CZelExport &TheExport();

}  // namespace snvo
