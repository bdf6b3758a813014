/*
 * Builds the program's mixer icon as a list of vector shapes, appended in the order face, faders,
 * light, and registers that picture under the resource name.
 */
#include "manager/mixer_icon.h"

namespace manager {

using vcl::TIconShape;

vcl::TIconPicture mixer_icon_picture() {
  vcl::TIconPicture picture;  // 32 pixels a side
  auto& shapes = picture.shapes;
  // The face.
  shapes.push_back({.kind = TIconShape::Kind::RoundRect,
                    .left = 1,
                    .top = 1,
                    .width = 30,
                    .height = 30,
                    .radius = 5,
                    .brush = true,
                    .brush_color = vcl::RGB(40, 40, 48)});
  // Three faders, each a track with its knob.
  const int knob_centres[] = {18, 9, 14};
  for (int i = 0; i < 3; ++i) {
    // The tracks stand at x = 7, 16 and 25. Each knob reaches 3.5 to either side, so the first
    // covers 3.5 to 10.5 and the second starts at 12.5, which leaves 2 pixels between neighbours.
    const double x = 7 + i * 9;
    shapes.push_back({.kind = TIconShape::Kind::Line, .left = x, .top = 5, .width = 0, .height = 22, .pen_width = 2});
    // A knob is placed by its centre: 18 gives a box from 15.5 to 20.5, inside the track's 5 to
    // 27.
    shapes.push_back({.kind = TIconShape::Kind::Rectangle,
                      .left = x - 3.5,
                      .top = knob_centres[i] - 2.5,
                      .width = 7,
                      .height = 5,
                      .brush = true,
                      .brush_color = vcl::clSilver});
  }
  // The light.
  shapes.push_back({.kind = TIconShape::Kind::Ellipse,
                    .left = 24,
                    .top = 24,
                    .width = 5,
                    .height = 5,
                    .pen = false,
                    .brush = true,
                    .brush_color = vcl::clLime});
  return picture;
}

void add_mixer_icon_resource() { vcl::add_icon_resource(kMixerIconResource, mixer_icon_picture()); }

}  // namespace manager
