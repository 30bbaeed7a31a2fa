// What a run and a look say of the pictures a container misses. What they count is the
// vocabulary's Counts, and what becomes of each entry its Entry, with its Action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvane/types.h"

namespace kelvane::extract {

// Adds to `to` the pictures that `more` finds missing.
inline void AddMissing(Counts& to, const Counts& more) {
  to.pastEnd += more.pastEnd;
  to.beforeStart += more.beforeStart;
}

// What a summary says of the missing pictures: "the container is cut short: 110 pictures lie
// past its end"; "" when none are missing.
std::string DamageText(const Counts& counts);

}  // namespace kelvane::extract
