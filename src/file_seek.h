// A C stream's position set at a 64-bit offset: std::fseek takes a long, which is 32 bits
// on Windows, where a file of held blocks may pass 2 GiB all the same.
#pragma once

#include <cstdint>
#include <cstdio>

#ifndef _WIN32
#include <sys/types.h>
#endif

/// Sets `file`'s position `offset` bytes from its start; 0 on success, as std::fseek.
inline int SeekFromStart(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}
