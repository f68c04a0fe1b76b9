// The program: hands its command line and the real system to the batch run.
#include "batch.h"
#include "texts.h"

#ifdef _WIN32
#include "platform_windows.h"
using SystemPlatform = WindowsPlatform;
#else
#include "platform_posix.h"
using SystemPlatform = PosixPlatform;
#endif

int main(int argc, char** argv) {
  SystemPlatform platform;
  return run(argc, argv, TARVIK_TEXTS, platform);
}
