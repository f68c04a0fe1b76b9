// The folder of --each-person on a POSIX system: opened once and locked, every file in it
// reached from that handle and replaced whole.
#pragma once

#include <memory>

#include "platform.h"

/// Opens (and where there is none, makes) the folder `name`, as an output is found: a
/// link in a shared folder is followed only where the kernel's rule would. Waits for
/// another run that writes into it. nullptr with `error` set where it cannot.
std::unique_ptr<OutputFolder> OpenOutputFolder(const char* name, FileError& error);
