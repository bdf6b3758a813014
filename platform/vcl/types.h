#pragma once
// Basic types of the form and control classes: colours, geometry, messages, key codes.
#include <cstdint>
#include <functional>

#include "platform/win32/include/winuser.h"
#include "platform/win32/windef.h"

namespace vcl {

using win32::HWND;
using win32::LPARAM;
using win32::LRESULT;
using win32::UINT;
using win32::WPARAM;

// Declaring the class is enough here, because the event types only pass pointers to it.
class TObject;

// Colours are 0x00BBGGRR: blue in the high byte of the three.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
// Red sits in the low byte, so 0x000080 is a half-strength red, while clNavy, 0x800000, is a
// half-strength blue.
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xD8D8D8;  // the face colour this platform draws
inline constexpr TColor clWindow = 0xFFFFFF;
inline constexpr TColor clWindowText = 0x000000;
// RGB(255, 128, 0) gives 0x0080FF. The parts are not masked, so each must lie in 0 to 255: a red
// of 256 would set the lowest bit of green.
constexpr TColor RGB(unsigned r, unsigned g, unsigned b) { return (b << 16) | (g << 8) | r; }

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };
enum class TShapeType { stRectangle, stSquare, stRoundRect, stEllipse, stCircle };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TPosition { poDesigned, poDefault, poScreenCenter };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
// Each flag is one bit, so a state is a sum of them: Ctrl with the left button is 4 | 8 = 12. The
// enum is unscoped so that its values combine into TShiftState without a cast.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
using TCursor = int;
inline constexpr TCursor crDefault = 0;

using TModalResult = int;
// Zero stands for no result yet. The values from mrOk to mrNo equal Win32's IDOK to IDNO, so a
// message box answer in those numbers needs no translation.
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
};
// The right and bottom edges lie outside the rectangle: left 10 and right 30 give a width of 20.
// Nothing orders the edges, so swapped ones give a negative size.
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TRect&) const = default;
};

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Window messages that the classes and their users exchange.
using ::WM_NULL;  // the platform's own (<winuser.h>)
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
using ::WM_QUIT;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
using ::WM_USER;
// Private to this layer: a form freed while one of its handlers ran is destroyed on it.
inline constexpr UINT CM_RELEASE = 0xB000 + 33;

// System commands: the identifiers of the window menu's own items. Applications give
// their items identifiers below this range.
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;
// Equal to SC_SIZE, the lowest of the commands above. FreeCommandId stops short of it, so 0xEFFF
// is the largest identifier it hands out.
inline constexpr UINT kFirstSystemCommand = 0xF000;

// Virtual key codes.
inline constexpr unsigned VK_BACK = 0x08;
inline constexpr unsigned VK_TAB = 0x09;
inline constexpr unsigned VK_RETURN = 0x0D;
inline constexpr unsigned VK_ESCAPE = 0x1B;
inline constexpr unsigned VK_SPACE = 0x20;
inline constexpr unsigned VK_LEFT = 0x25;
inline constexpr unsigned VK_UP = 0x26;
inline constexpr unsigned VK_RIGHT = 0x27;
inline constexpr unsigned VK_DOWN = 0x28;
// Key codes are not characters: 0x2E is the Delete key here but a full stop in ASCII.
inline constexpr unsigned VK_DELETE = 0x2E;

// All five points start at 0, 0 through TPoint's own initialisers, and stand in the order of the
// Win32 structure.
struct MINMAXINFO {
  TPoint ptReserved;
  TPoint ptMaxSize;
  TPoint ptMaxPosition;
  TPoint ptMinTrackSize;
  TPoint ptMaxTrackSize;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, unsigned& Key, TShiftState Shift)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

}  // namespace vcl
