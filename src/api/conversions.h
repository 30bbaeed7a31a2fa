// Between the API's shapes and the layers': picture kinds and choices of entries, both ways. For
// the library itself, and for the programs of the command line that are its clients.
#pragma once

#include "extract/entry_choice.h"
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

}  // namespace kelvane::api
