// The skinned controls: push button, category command bar, link-like label, hyperlink and the
// bitmap progress bar. Each subclasses a control of a dialog template.
#pragma once
#include "ui/Control.h"
#include "ui/Messages.h"
#include "ui/SkinGeometry.h"
#include "base/Win.h"

#include <string>
#include <vector>

namespace snvo::ui {

class CCustomButton : public CControl {
public:
    void Enable(bool enabled);
    int State() const { return state_; }
    void Repaint();

protected:
    void PreSubclass() override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int tracking_ = 0;
    int state_ = kButtonResting;
};

class CBitmapCmdBar : public CControl {
public:
    struct Item {
        std::wstring picture;      // full path
        std::wstring name;         // at most 49 characters
        std::wstring description;  // at most 511
        std::wstring id;           // at most 259
        RECT rect{};
    };
    // 0 without picture or identifier, else 1.
    int AddItem(const std::wstring &picture, const std::wstring &description, const std::wstring &name,
                const std::wstring &id);
    const std::vector<Item> &Items() const { return items_; }
    int Selected() const { return selected_; }
    void SetSelected(int index) { selected_ = index; }
    void SetFrame(bool frame) { frame_ = frame; }

protected:
    void PreSubclass() override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    std::vector<Item> items_;
    int selected_ = 0;
    bool frame_ = false;
};

// A check box that draws itself while disabled. The platform draws a disabled check box's text
// through a monochrome copy whose glyphs come out wider than the text measures, and Wine cuts the
// copy at the measured width: "Select all" lost its last letter. Enabled, it is the platform's own.
class CCheckBox : public CControl {
protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PaintDisabled(HDC dc);
};

// The width of the box part of a check box as the platform draws it in `control` (its theme's part
// when themed, else the system's check mark size), in pixels of this screen.
int CheckBoxPartWidth(HWND control);

// What the label and the hyperlink share: SS_NOTIFY, an underlined font, the hand cursor, a
// hidden tooltip, hover tracking by mouse capture.
class CLinkStatic : public CControl {
public:
    ~CLinkStatic() override;
    bool Hovered() const { return hovered_; }

protected:
    void PreSubclass() override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool hovered_ = false;

private:
    UniqueFont underlined_;
    HWND tooltip_ = nullptr;
};

class CCustomLable : public CLinkStatic {
public:
    bool OnReflectedCommand(WORD code) override;
    HBRUSH OnReflectedCtlColor(HDC dc, UINT msg) override;
};

class CMyHyperLink : public CLinkStatic {
public:
    void SetLinkText(const std::wstring &text);
    const std::wstring &LinkText() const { return text_; }
    // A link that acts is also a tab stop, opened by Enter or space as by a click.
    void EnableLink(bool enabled);
    bool LinkEnabled() const { return enabled_; }
    bool Visited() const { return visited_; }
    // The text colour the link shows now; CLR_INVALID for the default colour.
    COLORREF CurrentColor() const;
    bool OnReflectedCommand(WORD code) override;
    HBRUSH OnReflectedCtlColor(HDC dc, UINT msg) override;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring text_;
    bool enabled_ = false;
    bool visited_ = false;
};

class CZZProgressBar : public CControl {
public:
    ProgressBarFields &Fields() { return fields_; }
    // Moving-block animation: both mode fields and the bar's 100 ms timer 1.
    void StartMoving();
    void StopMoving();
    void SetProportional(int64_t position, int64_t range);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    ProgressBarFields fields_;
};

// A tree with the check box style makes an image list for the boxes and does not free it when
// it is destroyed; its owner calls this before the tree goes.
void FreeTreeCheckBoxImages(HWND tree);

}  // namespace snvo::ui
