// Between the API's shapes and the layers': picture kinds and choices of entries, both ways, and
// the words every output gives an entry and a count for the API's shapes. For the library itself,
// and for the programs of the command line that are its clients.
#pragma once

#include <string>

#include "extract/entry_choice.h"
#include "extract/entry_report.h"
#include "extract/words.h"
#include "kelvane/kelvane.h"
#include "output/picture_kind.h"

namespace kelvane::api {

inline Kind KindOf(output::PictureKind kind) {
  switch (kind) {
    case output::PictureKind::StoredPng:
      return Kind::StoredPng;
    case output::PictureKind::PixelBlock:
      return Kind::PixelBlock;
    case output::PictureKind::Unknown:
      break;
  }
  return Kind::Unknown;
}

inline output::PictureKind InnerKind(Kind kind) {
  switch (kind) {
    case Kind::StoredPng:
      return output::PictureKind::StoredPng;
    case Kind::PixelBlock:
      return output::PictureKind::PixelBlock;
    case Kind::Unknown:
      break;
  }
  return output::PictureKind::Unknown;
}

inline extract::EntryChoice InnerChoice(const Choice& choice) {
  extract::EntryChoice inner;
  for (const Choice::Range& r : choice.indices) inner.indices.push_back({r.first, r.last});
  for (const Choice::Range& r : choice.widths) inner.widths.push_back({r.first, r.last});
  for (const Kind kind : choice.kinds) inner.kinds.push_back(InnerKind(kind));
  return inner;
}

inline Choice OuterChoice(const extract::EntryChoice& inner) {
  Choice choice;
  for (const auto& r : inner.indices) choice.indices.push_back({r.first, r.last});
  for (const auto& r : inner.widths) choice.widths.push_back({r.first, r.last});
  for (const output::PictureKind kind : inner.kinds) choice.kinds.push_back(KindOf(kind));
  return choice;
}

// "entry 4 at 1838, width 32": where an entry is, as every message says it.
inline std::string EntryPlace(const Entry& entry) {
  extract::EntryReport report;
  report.index = entry.index;
  report.dataStart = entry.dataStart;
  report.holdsPicture = entry.holdsPicture;
  report.width = entry.width;
  return extract::EntryPlace(report);
}

inline extract::MissingPictures MissingOf(const Counts& counts) {
  return {counts.pastEnd, counts.beforeStart};
}

// The pictures whose bytes the container does not hold.
inline std::int64_t Missing(const Counts& counts) {
  return MissingOf(counts).Missing();
}

}  // namespace kelvane::api
