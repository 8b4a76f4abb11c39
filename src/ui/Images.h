// Drawing image files. Every helper takes a full path; a file that cannot be loaded draws nothing
// and answers false. A file is decoded once per drawn size and kept as a premultiplied bitmap
// while a GDI+ session is held, so a repaint only blends bitmaps. The windows hold a session for
// their lifetime; a helper called with none running starts one around itself.
#pragma once
#include <windows.h>

#include <string>

namespace snvo::ui {

// The artwork is drawn at 1x, 1.25x and 1.5x (see data/CMakeLists.txt). A picture drawn at a given
// size is decoded from the set nearest the screen's DPI, so a 144-DPI screen gets pixels drawn for
// it rather than a stretched 96-DPI picture; one drawn at its own size always comes from the 1x
// file, whose size the callers' geometry is made for.

// The scale, in percent, of the set nearest a screen of `dpi` (100, 125 or 150; halfway goes up,
// as a picture shrunk a little looks better than one blown up).
int ArtScaleForDpi(int dpi);
// `path` with the scale before its extension (pic\back.bmp at 125: pic\back@125.bmp); 100 leaves
// it as it is.
std::wstring ScaledArtPath(const std::wstring &path, int scale);
// The file to decode for `path` on a screen of `dpi`: the nearest set's file when it is there, else
// `path` itself.
std::wstring ArtFileForDpi(const std::wstring &path, int dpi);

// The image at (x, y) scaled to width x height; a width or height of 0 or less takes the image's
// own size.
bool DrawImageFile(HDC dc, const std::wstring &path, int x, int y, int width, int height);
// An image stretched over a rectangle (page backgrounds, skinned buttons).
bool DrawImageStretched(HDC dc, const std::wstring &path, const RECT &rect);
// One image drawn at its own size at each of the points (the progress bar's tiles).
bool DrawImageTiles(HDC dc, const std::wstring &path, const POINT *points, size_t count);
// The image's own size; {0, 0} when it cannot be loaded.
SIZE ImageFileSize(const std::wstring &path);
// A linear gradient from (x1, y1) to (x2, y2), colours ARGB, filling the rectangle x, y, w, h.
bool FillLinearGradient(HDC dc, int x1, int y1, int x2, int y2, DWORD argb1, DWORD argb2, int x, int y, int w, int h);

// How often a file has been read and decoded since the plug-in was loaded (a repaint decodes
// nothing once its images are kept).
unsigned ImageDecodeCount();
// How many GDI+ start-ups the plug-in has made since it was loaded.
unsigned GdiplusStartupCount();

// Keeps GDI+ started, and the decoded images kept, while alive; nested sessions share one
// start-up. The last one to end frees the kept images and shuts GDI+ down. User-interface
// thread only.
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
