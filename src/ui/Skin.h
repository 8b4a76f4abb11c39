// The shared UI font, the dialog-font fit and the skinned button painter.
#pragma once
#include <windows.h>

namespace snvo::ui {

// The one font every dialog receives ("宋体", height -12, weight 500, GB2312). The application
// object hands over the font it created; without one it is created here on first use.
HFONT SharedUiFont();
// A new font of that face, 12 px at 96 DPI and as many points at any other; the caller owns it.
HFONT CreateUiFont();
void SetSharedUiFont(HFONT font);

// Mode 1 resizes the dialog with its font; mode 2 keeps the dialog's size. Children are moved
// and sized by the ratio of their font's metrics to the shared font's in both modes.
void FitDialogFont(HWND dialog, int mode);
// A control's rectangle scaled by the ratio of two fonts' metrics (new / old).
RECT ScaleRectByFont(const RECT &rect, int oldCharWidth, int oldCharHeight, int newCharWidth, int newCharHeight);

// Paints a skinned button: the state's image over the client rectangle, the window text centred.
void PaintCustomButton(int state, HWND hwnd, HDC dc);

// The hand cursor of links and labels: the plug-in's own (resource 8012) or the system's.
HCURSOR HandCursor();

}  // namespace snvo::ui
