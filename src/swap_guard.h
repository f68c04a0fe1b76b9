// The guard against swapped arguments: an existing file named as an output that holds a
// list of people is kept as it is.
#pragma once

#include "platform.h"
#include "texts.h"

/// True when the existing regular file `name` is a list of people: any read within its
/// first 64 KiB, as the input is read, gives a whole record, or it starts as a roster
/// or a workbook (.xlsx, .ods) does. `code_page`: what a roster's header that is not UTF-8 is
/// written in.
bool HoldsRecords(Files& files, const char* name, const CodePageUpperHalf& code_page);
