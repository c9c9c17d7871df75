// Reading a file whole, and saying why one was not read or written, in one wording for every
// command: "PATH: no such file", "PATH: is a folder, not a file", "PATH: cannot be read: REASON",
// "cannot write PATH: REASON" (the system's reason).
#pragma once

#include <string>

namespace panelhost {

// The file's bytes; a host_error in the wording above otherwise. Paths are UTF-8.
std::string read_file(const std::string& path);
// A host_error unless `path` names a file (not a folder), for a reader that opens it itself.
void require_file(const std::string& path);
// The message for a write of `path` that failed just now: "cannot write PATH: REASON", the
// reason the system gave (errno), or that its folder does not exist.
std::string write_failure(const std::string& path);

}  // namespace panelhost
