/*
 * Draws picture files through GDI+ with a process-wide cache. GdiplusSession reference-counts
 * GDI+: each drawing call opens a session, the first starts GDI+ and the last clears the cache and
 * shuts GDI+ down, so cached pictures live only while some session is open. ImageCache keeps each
 * decoded file once and each requested size of it as a premultiplied 32-bit DIB section. Blend
 * then alpha-blends that DIB from one shared memory DC. For sized requests a DPI variant of the
 * file, named with "@125" or "@150", replaces the file when it exists.
 */
#include "ui/Images.h"

#include "base/Log.h"
#include "base/Win.h"

#include <objidl.h>
// GDI+ headers expect the classic min/max.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

namespace snvo::ui {

namespace {
// Number of sessions whose startup succeeded; gToken comes from the first one and is used for the
// shutdown.
int gSessionCount = 0;
ULONG_PTR gToken = 0;
// Counted so ImageDecodeCount and GdiplusStartupCount can report how often files were decoded and
// GDI+ started.
unsigned gDecodes = 0;
unsigned gStartups = 0;

// One size of one file, premultiplied for AlphaBlend; an empty bitmap remembers a file that
// could not be drawn, so a missing picture is not looked for on every paint.
struct Kept {
    UniqueBitmap bitmap;
    int width = 0, height = 0;
};

int ScreenDpiOfImages() {
    HDC dc = GetDC(nullptr);
    // Falls back to 96 when no screen DC is available or the device reports a non-positive value.
    if (!dc) return 96;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

class ImageCache {
public:
    const Kept *Get(const std::wstring &path, int width, int height) {
        auto key = std::make_tuple(path, width, height);
        auto it = kept_.find(key);
        if (it == kept_.end()) {
            // Only sized requests consult the DPI variant; a 0 by 0 request draws the named file
            // at its natural size. The result is cached even when empty, so a failed picture is
            // never rendered again for that size.
            const std::wstring file = width > 0 && height > 0 ? ArtFileForDpi(path, ScreenDpiOfImages()) : path;
            it = kept_.emplace(std::move(key), Render(file, width, height)).first;
        }
        return it->second.bitmap ? &it->second : nullptr;
    }
    SIZE NaturalSize(const std::wstring &path) {
        const Gdiplus::Image *image = Source(path);
        if (!image) return SIZE{0, 0};
        // GetWidth and GetHeight are non-const members of Gdiplus::Image.
        auto *mutableImage = const_cast<Gdiplus::Image *>(image);
        return SIZE{static_cast<LONG>(mutableImage->GetWidth()), static_cast<LONG>(mutableImage->GetHeight())};
    }
    HDC MemoryDc() {
        // One memory DC, created on first use and shared by every Blend.
        if (!memory_) memory_.reset(CreateCompatibleDC(nullptr));
        return memory_.get();
    }
    // GDI+ objects must be gone before GDI+ shuts down.
    void Clear() {
        kept_.clear();
        sources_.clear();
        memory_.reset();
    }

private:
    Gdiplus::Image *Source(const std::wstring &path) {
        auto it = sources_.find(path);
        if (it != sources_.end()) return it->second.get();
        std::unique_ptr<Gdiplus::Image> image;
        // A missing file or an empty path is not opened; like a failed decode, it is cached as
        // null, so no file is looked for twice.
        if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ++gDecodes;
            image = std::make_unique<Gdiplus::Image>(path.c_str());
            if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0) {
                WriteLogF(L"Cannot decode the picture %s", path.c_str());
                image.reset();
            }
        }
        return sources_.emplace(path, std::move(image)).first->second.get();
    }

    Kept Render(const std::wstring &path, int width, int height) {
        Kept out;
        Gdiplus::Image *image = Source(path);
        if (!image) return out;
        // A non-positive width or height means natural size.
        if (width <= 0 || height <= 0) {
            width = static_cast<int>(image->GetWidth());
            height = static_cast<int>(image->GetHeight());
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down, so the rows match GDI+'s stride
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        UniqueBitmap dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dib || !bits) return out;
        {
            // Wraps the DIB's own bits with stride width*4, so GDI+ paints straight into the DIB
            // in premultiplied ARGB, the layout AlphaBlend with AC_SRC_ALPHA needs. The block
            // destroys the GDI+ objects before the DIB is handed out.
            Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE *>(bits));
            Gdiplus::Graphics g(&target);
            // Starts fully transparent so the uncovered pixels blend as nothing.
            g.Clear(Gdiplus::Color(0, 0, 0, 0));
            // Without a mirrored wrap the stretch blends the edge pixels with transparency.
            Gdiplus::ImageAttributes wrap;
            wrap.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
            const Gdiplus::Rect to(0, 0, width, height);
            if (g.DrawImage(image, to, 0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()),
                            Gdiplus::UnitPixel, &wrap) != Gdiplus::Ok)
                return out;
        }
        // Completes pending GDI work on the DIB before it is selected and blended.
        GdiFlush();
        out.bitmap = std::move(dib);
        out.width = width;
        out.height = height;
        return out;
    }

    // Keyed by path and requested size, so each size of a file is rendered once.
    std::map<std::tuple<std::wstring, int, int>, Kept> kept_;
    std::map<std::wstring, std::unique_ptr<Gdiplus::Image>> sources_;
    UniqueMemoryDc memory_;
};

ImageCache &Cache() {
    static ImageCache cache;
    return cache;
}

bool Blend(HDC dc, const Kept &image, int x, int y) {
    HDC mem = Cache().MemoryDc();
    if (!mem) return false;
    SelectionGuard select(mem, image.bitmap.get());
    // Constant alpha 255 with per-pixel alpha; the picture is blended at its rendered size, with
    // no stretching here.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(dc, x, y, image.width, image.height, mem, 0, 0, image.width, image.height, blend) != FALSE;
}
}  // namespace

// Picks 100, 125 or 150, whichever is nearest to dpi/96 in percent, with a tie going to the
// larger. 120 dpi gives 125 exactly; 132 dpi is 12 from both 125 and 150 and gives 150; 96 dpi
// stays 100.
int ArtScaleForDpi(int dpi) {
    int best = 100;
    for (int scale : {125, 150})
        if (std::abs(dpi * 100 - scale * 96) <= std::abs(dpi * 100 - best * 96)) best = scale;
    return best;
}

std::wstring ScaledArtPath(const std::wstring &path, int scale) {
    if (scale == 100 || path.empty()) return path;
    const size_t name = path.find_last_of(L"\\/");
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) dot = path.size();
    return path.substr(0, dot) + L"@" + std::to_wstring(scale) + path.substr(dot);
}

std::wstring ArtFileForDpi(const std::wstring &path, int dpi) {
    const int scale = ArtScaleForDpi(dpi);
    if (scale == 100) return path;
    std::wstring scaled = ScaledArtPath(path, scale);
    // Falls back to the plain file when the scaled variant does not exist.
    return GetFileAttributesW(scaled.c_str()) != INVALID_FILE_ATTRIBUTES ? scaled : path;
}

GdiplusSession::GdiplusSession() {
    // Only the first session starts GDI+. On failure ok_ stays false and the count is unchanged,
    // so the next session tries again.
    if (gSessionCount == 0) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&gToken, &input, nullptr) != Gdiplus::Ok) {
            WriteLog(L"GDI+ cannot start; pictures are not drawn");
            return;
        }
        ++gStartups;
    }
    ++gSessionCount;
    ok_ = true;
}

GdiplusSession::~GdiplusSession() {
    // A session whose startup failed never counted itself, so it must not decrement.
    if (!ok_) return;
    if (--gSessionCount == 0) {
        // The last session clears the cache before shutting GDI+ down.
        Cache().Clear();
        Gdiplus::GdiplusShutdown(gToken);
    }
}

unsigned ImageDecodeCount() { return gDecodes; }
unsigned GdiplusStartupCount() { return gStartups; }

bool DrawImageFile(HDC dc, const std::wstring &path, int x, int y, int width, int height) {
    if (!dc) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    // Any non-positive size becomes 0 by 0, so every natural-size request shares one cache entry.
    if (width <= 0 || height <= 0) width = height = 0;
    const Kept *image = Cache().Get(path, width, height);
    return image && Blend(dc, *image, x, y);
}

bool DrawImageStretched(HDC dc, const std::wstring &path, const RECT &rect) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // An empty or inverted rectangle is rejected; otherwise the picture is rendered to exactly the
    // rectangle's size.
    if (w <= 0 || h <= 0) return false;
    return DrawImageFile(dc, path, rect.left, rect.top, w, h);
}

bool DrawImageTiles(HDC dc, const std::wstring &path, const POINT *points, size_t count) {
    if (!dc || count == 0) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    // Renders once at natural size and blends it at each point; a failed blend at one point is
    // ignored, so true means only that the picture loaded.
    const Kept *image = Cache().Get(path, 0, 0);
    if (!image) return false;
    for (size_t i = 0; i < count; ++i) Blend(dc, *image, points[i].x, points[i].y);
    return true;
}

SIZE ImageFileSize(const std::wstring &path) {
    GdiplusSession session;
    if (!session.Ok()) return SIZE{0, 0};
    // The decoded file's own size, or 0 by 0 when it is missing or cannot be decoded.
    return Cache().NaturalSize(path);
}

// Colours are 0xAARRGGBB, the packing ParseArgb produces.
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
