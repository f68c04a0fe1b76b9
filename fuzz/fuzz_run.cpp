// libFuzzer entry: a whole run on each input, stopped at the first broken check.
#include <cstdio>
#include <cstdlib>

#include "run_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string error = CheckRun({data, size});
  if (!error.empty()) {
    std::fprintf(stderr, "check failed: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
