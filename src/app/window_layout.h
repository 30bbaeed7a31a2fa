// Where the window and its controls stand, as designed at 96 dots per inch: every skin lays the
// window out from these, and nothing moves or grows when the window is resized.
#pragma once

namespace kelvane::app {

struct DesignedRect {
  int left;
  int top;
  int width;
  int height;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
};

// The window's outer frame: its size and its position on the screen.
inline constexpr DesignedRect kDesignedFrame{225, 190, 369, 338};
// The controls, within the client area.
inline constexpr DesignedRect kEdit1{8, 24, 265, 21};
inline constexpr DesignedRect kButton3{280, 24, 75, 25};
inline constexpr DesignedRect kMemo1{8, 56, 345, 209};
inline constexpr DesignedRect kButton1{8, 272, 345, 25};

}  // namespace kelvane::app
