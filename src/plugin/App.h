// The application object: what exists while the plug-in library is loaded.
#pragma once
#include <windows.h>

namespace snvo {

class CSnvoMainApp {
public:
    // Runs once, on the first call through an export (never under the loader lock): the shared
    // dialog font, the three registry zeroes, the rich-edit library and the UI string table.
    void EnsureStarted();
    // At unload: releases the string table and the font.
    void Shutdown();
    HFONT Font() const { return font_; }
    HINSTANCE Instance() const { return instance_; }
    void SetInstance(HINSTANCE h) { instance_ = h; }

private:
    HINSTANCE instance_ = nullptr;
    HFONT font_ = nullptr;
    volatile LONG started_ = 0;
};

CSnvoMainApp &TheApp();

}  // namespace snvo
