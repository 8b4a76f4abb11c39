/*
 * Holds the single application object and its start and stop steps. EnsureStarted does the
 * one-time setup under a lock on the first export call, and Shutdown undoes part of it at unload.
 */
#include "plugin/App.h"
#include "SnvoShared.h"

#include "xml/XmlDom.h"
#include "host/Flags.h"
#include "base/Log.h"
#include "base/Registry.h"
#include "base/UiStrings.h"
#include "base/Win.h"
#include "ui/DialogBase.h"
#include "ui/Skin.h"

#include <commctrl.h>

#include <mutex>

namespace snvo {

CSnvoMainApp &TheApp() {
    static CSnvoMainApp app;
    return app;
}

void CSnvoMainApp::EnsureStarted() {
    // Once per load of the library, on whichever thread comes first.
    static SrwLock once;
    // Concurrent first callers wait on the lock until setup has finished, then return at the
    // started_ test.
    std::lock_guard<SrwLock> guard(once);
    if (started_) return;
    {
        ResetActivityFlags();
        // Reset on its own line because ResetActivityFlags leaves this flag untouched.
        gIsMainWndOpen = 0;
        font_ = ui::CreateUiFont();
        SetRegistryDword(kRegMainWindowHandle, 0);
        SetRegistryDword(kRegReportWindowHandle, 0);
        SetRegistryDword(kRegRepairing, 0);
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        ui::SetResourceInstance(instance_);
        UiStringsLoad();
        KeepLogOpen(true);
        started_ = 1;
    }
}

void CSnvoMainApp::Shutdown() {
    if (!started_) return;
    UiStringsRelease();
    StopXerces();
    KeepLogOpen(false);
    if (font_) DeleteObject(font_);
    font_ = nullptr;
    // Cleared so that a later EnsureStarted would run the setup again.
    started_ = 0;
}

}  // namespace snvo
