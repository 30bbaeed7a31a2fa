// The error of packing: what cannot be packed, or what differed, in words (pack/messages.h).
#pragma once

#include "platform/exceptions.h"

namespace kelvane::pack {

class EPackError : public platform::Exception {
 public:
  using Exception::Exception;
};

}  // namespace kelvane::pack
