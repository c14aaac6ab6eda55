#pragma once
// The pixel work of painting a view from snapshots of its page (WholeFramePainting): which pixels of
// a snapshot are not opaque, whether a drawing's area takes in any of them, whether a drawing holds
// what a snapshot shows, and painting a snapshot into a drawing.
//
// A snapshot here is a cairo image surface, ARGB32 or RGB24, whose device scale is the view's: it
// lies at the origin of the view's user space. A drawing is a cairo context in the view's user
// space, clipped to the area it draws.
//
// Thread safety: functions of the surfaces and contexts given, which no other thread may touch
// meanwhile.

#include <cairo.h>

namespace quillora {

// A mask (A8, at the scale of `snapshot`) set over each pixel of `snapshot` that is not opaque;
// none when every pixel is. The caller owns it.
cairo_surface_t* see_through_pixels(cairo_surface_t* snapshot);

// Whether the area `cr` draws takes in a pixel that `mask` (of `snapshot`, or none) marks, or one
// beyond `snapshot`.
bool reaches(cairo_t* cr, cairo_surface_t* snapshot, cairo_surface_t* mask);

// Whether, over the whole area it draws, `cr` holds exactly what `first` shows there, or exactly
// what `second` (if any) shows. Reads back what is drawn: from the X server, for a window's buffer.
bool holds_either(cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second);

// Whether, over the whole area it draws, `cr` holds what `first` or `second` (if any) shows but for
// at most `pixels` pixels, a pixel held when each of its channels is within `levels` of either
// picture's there; pixels that `mask` (of `first`, or none) marks are not looked at. Reads back what is
// drawn.
bool holds_but_for(cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second, cairo_surface_t* mask, int levels,
                   int pixels);

// Whether the area `cr` draws takes in every pixel of a view `width` by `height` (user space).
bool draws_whole(cairo_t* cr, int width, int height);

// Replaces what `cr` holds with `picture` where `mask` is set, or everywhere without a mask; clears
// it when there is no picture.
void paint_picture(cairo_t* cr, cairo_surface_t* picture, cairo_surface_t* mask);

}  // namespace quillora
