/*
 * Turns the GradientFill section of an INI file into a GradientRecord and scales it to a client
 * area. ReadGradientConfig reads each key with a default and passes the text to ParseGradient.
 * GradientScale then derives factors against a 300 by 100 base, and GradientGeometry applies them
 * to the line and the filled rectangle.
 */
#include "ui/Gradient.h"

#include <windows.h>

#include <cstdio>

namespace snvo::ui {

bool ParseArgb(const std::wstring &text, unsigned &color) {
    unsigned a = 0, r = 0, g = 0, b = 0;
    if (swscanf(text.c_str(), L"%x,%x,%x,%x", &a, &r, &g, &b) != 4) return false;
    // "ff,10,20,30" gives 0xFF102030; "1ff" for a channel keeps only 0xff.
    color = ((a % 256) << 24) | ((r % 256) << 16) | ((g % 256) << 8) | (b % 256);
    return true;
}

GradientRecord ParseGradient(const std::wstring &color1, const std::wstring &color2, const std::wstring &kind,
                             const std::wstring &extend, const std::wstring &width, const std::wstring &from,
                             const std::wstring &to, const std::wstring &rect) {
    GradientRecord g;
    // Return values ignored: a malformed colour keeps the record's default 0xFF000000.
    ParseArgb(color1, g.color1);
    ParseArgb(color2, g.color2);
    // Non-numeric text gives 0.
    g.kind = _wtoi(kind.c_str());
    g.extend = _wtoi(extend.c_str());
    g.penWidth = _wtoi(width.c_str());
    // A partial match such as "5" sets fromX only and leaves fromY at 0.
    swscanf(from.c_str(), L"%d,%d", &g.fromX, &g.fromY);
    swscanf(to.c_str(), L"%d,%d", &g.toX, &g.toY);
    int x = 0, y = 0, w = 0, h = 0;
    // The key holds x,y,width,height and is stored as edges: "10,20,300,100" gives left 10, top
    // 20, right 310, bottom 120. Anything but four numbers leaves all edges at 0.
    if (swscanf(rect.c_str(), L"%d,%d,%d,%d", &x, &y, &w, &h) == 4) {
        g.left = x;
        g.top = y;
        g.right = x + w;
        g.bottom = y + h;
    }
    return g;
}

GradientRecord ReadGradientConfig(const std::wstring &ini) {
    auto read = [&](const wchar_t *key, const wchar_t *def) {
        // Values longer than 99 characters are cut to fit the buffer.
        wchar_t buffer[100] = {};
        GetPrivateProfileStringW(L"GradientFill", key, def, buffer, 100, ini.c_str());
        return std::wstring(buffer);
    };
    return ParseGradient(read(L"gdcolor1", L"ff,ff,ff,ff"), read(L"gdcolor2", L"ff,ed,ee,ed"), read(L"kind", L"2"),
                         read(L"extend", L"1"), read(L"width", L"1"), read(L"from", L"0,0"), read(L"to", L"300,0"),
                         read(L"rect", L"0,0,300,100"));
}

void GradientScale(int w, int h, double &sx, double &sy) {
    // A 600 by 150 area gives sx 2.0 and sy 1.5; 200 by 50 gives 1 and 1, as does a zero or
    // negative size.
    sx = w > 0 ? w / 300.0 : 1.0;
    sy = h > 0 ? h / 100.0 : 1.0;
    if (sx < 1.0) sx = 1.0;
    if (sy < 1.0) sy = 1.0;
}

GradientFillGeometry GradientGeometry(const GradientRecord &g, double sx, double sy) {
    GradientFillGeometry out;
    // Casts truncate toward zero, so sx 1.5 and fromX 3 give x1 4.
    out.x1 = static_cast<int>(sx * g.fromX);
    out.y1 = static_cast<int>(sy * g.fromY);
    out.x2 = static_cast<int>(sx * g.toX);
    out.y2 = static_cast<int>(sy * g.toY);
    // The fill's origin stays unscaled while its size is scaled: rect 0,0,300,100 with factors 2
    // gives 600 by 200 at 0,0.
    out.x = g.left;
    out.y = g.top;
    out.width = static_cast<int>((g.right - g.left) * sx);
    out.height = static_cast<int>((g.bottom - g.top) * sy);
    return out;
}

}  // namespace snvo::ui
