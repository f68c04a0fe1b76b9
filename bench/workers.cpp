// The program with a set number of worker threads, to measure what each count gives:
//   workers N <the program's arguments>
#include <cstdlib>

#include "batch.h"
#include "platform_posix.h"
#include "texts.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  PosixPlatform platform(static_cast<unsigned>(std::atoi(argv[1])));
  argv[1] = argv[0];
  return run(argc - 1, argv + 1, EnglishTexts, platform);
}
