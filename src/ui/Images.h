// Drawing image files through GDI+. Every helper takes a full path; a file that cannot be loaded
// draws nothing and answers false. GDI+ runs only around each drawing (a nested drawing shares
// the running session).
#pragma once
#include <windows.h>

#include <string>

namespace snvo::ui {

// The common helper: the image at (x, y) scaled to width x height.
bool DrawImageFile(HDC dc, const std::wstring &path, int x, int y, int width, int height);
// The same onto a window, through graphics made from the window handle.
bool DrawImageOnWindow(HWND hwnd, const std::wstring &path, int x, int y, int width, int height);
// A bitmap file stretched over a rectangle (page backgrounds).
bool DrawBitmapStretched(HDC dc, const std::wstring &path, const RECT &rect);
// An image stretched over a rectangle with its own GDI+ session (the button painter's).
bool DrawImageStretched(HDC dc, const std::wstring &path, const RECT &rect);
// A linear gradient from (x1, y1) to (x2, y2), colours ARGB, filling the rectangle x, y, w, h.
bool FillLinearGradient(HDC dc, int x1, int y1, int x2, int y2, DWORD argb1, DWORD argb2, int x, int y, int w, int h);

// Keeps GDI+ started while alive; nested sessions share one start-up.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession &) = delete;
    GdiplusSession &operator=(const GdiplusSession &) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace snvo::ui

namespace snvo::ui {
// One image drawn at its own size at each of the points (the progress bar's tiles).
bool DrawImageTiles(HDC dc, const std::wstring &path, const POINT *points, size_t count);
}  // namespace snvo::ui
