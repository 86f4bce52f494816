// The machine identifier: the REG_SZ value "Machine" of HKEY_LOCAL_MACHINE
// "SOFTWARE\QUORVEL" (at most 255 characters, stored without a terminating NUL), and the
// identifier list "machine.ids" in the Windows directory. Thread-safe.
#pragma once

#include <string>

namespace machver {

// The "Machine" value read into a 256-byte buffer (the reader supplies the terminator, so at
// most 255 characters); "unknown" when the key cannot be opened, "" when the value cannot be
// read.
std::string GetMachineId();

// Writes `id` as "Machine" with its characters only, no NUL, into the existing key (the key
// is not created). False when the key cannot be opened, the write fails, or `id` is longer
// than 255 characters (the reader could not read it back).
bool SetMachineId(const std::string& id);

// Entry `index` (0-based) of "machine.ids": the lines that start with "1" are its entries, in
// order, and an entry's identifier is its second blank-separated field. True and the
// identifier when the entry exists; false and "unknown" otherwise.
bool GetMachineIdsEntry(int index, std::string* id);

}  // namespace machver
