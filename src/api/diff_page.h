// The report page of a comparison: one self-contained HTML file that shows each picture that
// differs before and after, side by side and under a slider, with the mask of the pixels that
// changed and the figures, filters by change and width, keys, and light and dark. It asks for
// nothing outside itself: its pictures are in it, and its policy forbids any other request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvane/kelvane.h"

namespace kelvane::api {

// The pictures of one difference on the page: PNG files, each empty when there is none.
struct PagePictures {
  std::string before;
  std::string after;
  std::string mask;  // the pixels that differ, opaque where they differ most
};

// The page of `comparison`, `pictures` one for each of its differences, with `nonce` as the one
// key its style and script carry.
std::string DiffPage(const Comparison& comparison, const std::vector<PagePictures>& pictures,
                     std::string_view nonce);

}  // namespace kelvane::api
