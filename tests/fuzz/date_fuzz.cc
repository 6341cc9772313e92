// Fuzz target of the free-form date parser. Runs in-process: the parser keeps no
// state between calls, and a TZ="..." prefix sets the zone only while the text is
// parsed and restores the environment before returning.
#include <cstdint>
#include <ctime>
#include <string>

#include "support/getdate.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  std::string text(reinterpret_cast<char const *>(data), size);
  struct timespec now = {1000000000, 123456789};
  struct timespec result;
  get_date(&result, text.c_str(), &now);
  return 0;
}
