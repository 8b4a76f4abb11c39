#include "ui/Images.h"

#include <objidl.h>
// GDI+ headers expect the classic min/max.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <memory>

namespace snvo::ui {

namespace {
// GDI+ belongs to the user-interface thread; the count only pairs start-ups and shut-downs.
int gSessionCount = 0;
ULONG_PTR gToken = 0;

std::unique_ptr<Gdiplus::Image> LoadImageFile(const std::wstring &path) {
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    auto image = std::make_unique<Gdiplus::Image>(path.c_str());
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return nullptr;
    return image;
}

bool Draw(Gdiplus::Graphics &g, const std::wstring &path, int x, int y, int w, int h) {
    auto image = LoadImageFile(path);
    if (!image) return false;
    return g.DrawImage(image.get(), x, y, w, h) == Gdiplus::Ok;
}
}  // namespace

GdiplusSession::GdiplusSession() {
    if (gSessionCount == 0) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&gToken, &input, nullptr) != Gdiplus::Ok) return;
    }
    ++gSessionCount;
    ok_ = true;
}

GdiplusSession::~GdiplusSession() {
    if (!ok_) return;
    if (--gSessionCount == 0) Gdiplus::GdiplusShutdown(gToken);
}

bool DrawImageFile(HDC dc, const std::wstring &path, int x, int y, int width, int height) {
    if (!dc) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    Gdiplus::Graphics g(dc);
    return Draw(g, path, x, y, width, height);
}

bool DrawImageOnWindow(HWND hwnd, const std::wstring &path, int x, int y, int width, int height) {
    if (!hwnd) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    Gdiplus::Graphics g(hwnd);
    return Draw(g, path, x, y, width, height);
}

bool DrawBitmapStretched(HDC dc, const std::wstring &path, const RECT &rect) {
    return DrawImageFile(dc, path, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

bool DrawImageStretched(HDC dc, const std::wstring &path, const RECT &rect) {
    return DrawImageFile(dc, path, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

bool FillLinearGradient(HDC dc, int x1, int y1, int x2, int y2, DWORD argb1, DWORD argb2, int x, int y, int w, int h) {
    if (!dc) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    // A gradient line of length zero is no line: GDI+ refuses it, so fill with the start colour.
    Gdiplus::Graphics g(dc);
    if (x1 == x2 && y1 == y2) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(argb1)};
        return g.FillRectangle(&brush, x, y, w, h) == Gdiplus::Ok;
    }
    Gdiplus::LinearGradientBrush brush(Gdiplus::Point(x1, y1), Gdiplus::Point(x2, y2), Gdiplus::Color(argb1),
                                       Gdiplus::Color(argb2));
    return g.FillRectangle(&brush, x, y, w, h) == Gdiplus::Ok;
}

}  // namespace snvo::ui

namespace snvo::ui {
bool DrawImageTiles(HDC dc, const std::wstring &path, const POINT *points, size_t count) {
    if (!dc || count == 0) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    auto image = LoadImageFile(path);
    if (!image) return false;
    Gdiplus::Graphics g(dc);
    const int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
    for (size_t i = 0; i < count; ++i) g.DrawImage(image.get(), points[i].x, points[i].y, w, h);
    return true;
}
}  // namespace snvo::ui
