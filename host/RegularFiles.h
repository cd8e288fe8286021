// Files the harness reads (a movie, a plug-in), looked at before they are
// opened: what is not a regular file is never opened, as a FIFO's open
// waits for a writer and a device's may do anything.
#pragma once

#include <string>

namespace host {

// A descriptor of the regular file at path, read only; -1, with why in
// error, where there is none.
int OpenRegularFile(const std::string& path, std::string& error);

// Why the system cannot read the file at path, in its words ("No such
// file or directory", "Permission denied", "Is a directory"), or that it is
// not a regular file ("Is a FIFO, not a regular file"; a device, a
// socket); empty when it can.
std::string SystemReadError(const std::string& path);

} // namespace host
