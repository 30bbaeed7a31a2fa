// A client of the library, built by layer_probe_test.sh: with KELVANE_PROBE_HEADER it includes
// a header of the library's inner layers, which must not be found; without, only what a client
// may see, which must build.
#include "kelvane/kelvane.h"
#include "platform/text.h"
#ifdef KELVANE_PROBE_HEADER
#include KELVANE_PROBE_HEADER
#endif

int main() {
  return kelvane::Version().empty() ? 1 : 0;
}
