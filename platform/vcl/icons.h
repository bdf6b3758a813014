#pragma once
// Icons: the program's icon resources by name, and the icon handles loaded from them. A
// resource's picture is the program's own: the program hands it over before it loads the
// icon, and the window system draws that picture and nothing of its own.
#include <string>
#include <vector>

#include "platform/vcl/types.h"

namespace vcl {

using win32::HICON;

// One shape of a picture: the pen draws lines and outlines, the brush fills areas.
struct TIconShape {
  enum class Kind { Line, Rectangle, RoundRect, Ellipse };
  Kind kind = Kind::Rectangle;
  double left = 0, top = 0, width = 0, height = 0;  // a line runs from (left, top) by (width, height)
  double radius = 0;                                // the corners of a round rectangle
  bool pen = true;
  TColor pen_color = clBlack;
  double pen_width = 1;
  bool brush = false;
  TColor brush_color = clBlack;
};

// A picture: its shapes painted in order, with smoothed edges, on a transparent square.
struct TIconPicture {
  int size = 32;  // pixels a side
  std::vector<TIconShape> shapes;
};

// The program's icon resource of this name; a later one of the same name replaces it.
void add_icon_resource(const std::string& name, TIconPicture picture);

// Icons from the program's resources, by name.
HICON LoadIconA(win32::UINT_PTR instance, const char* name);
win32::BOOL DestroyIcon(HICON icon);
// The resource name of a live icon, or empty.
std::string icon_name(HICON icon);
// The picture of a live icon's resource, or nullptr when the program handed none over
// (the icon then shows nothing).
const TIconPicture* icon_picture(HICON icon);

}  // namespace vcl
