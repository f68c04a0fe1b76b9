// The program: hands its command line and the real system to the batch run.
#include "batch.h"
#include "platform_posix.h"
#include "texts.h"

int main(int argc, char** argv) {
  PosixPlatform platform;
  return run(argc, argv, TARVIK_TEXTS, platform);
}
