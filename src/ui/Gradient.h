// The status panel's gradient: its configuration record and how it is scaled to the panel.
#pragma once
#include <string>

namespace snvo::ui {

struct GradientRecord {
    unsigned color1 = 0xFF000000, color2 = 0xFF000000;  // ARGB
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    int kind = 0, extend = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int penWidth = 0;
};

// "a,r,g,b" in hexadecimal, each byte taken modulo 256; false (colour untouched) when malformed.
bool ParseArgb(const std::wstring &text, unsigned &color);
// The section "GradientFill" of config.ini given as its seven values.
GradientRecord ParseGradient(const std::wstring &color1, const std::wstring &color2, const std::wstring &kind,
                             const std::wstring &extend, const std::wstring &width, const std::wstring &from,
                             const std::wstring &to, const std::wstring &rect);
GradientRecord ReadGradientConfig(const std::wstring &configIni);

// Scale factors for a client area: size / (300, 100), never below 1 (a small panel is not shrunk).
void GradientScale(int clientWidth, int clientHeight, double &sx, double &sy);
struct GradientFillGeometry {
    int x1, y1, x2, y2;       // the gradient line
    int x, y, width, height;  // the filled area
};
GradientFillGeometry GradientGeometry(const GradientRecord &g, double sx, double sy);

}  // namespace snvo::ui
