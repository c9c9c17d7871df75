// The calls to the system install makes: each refuses with a host_error naming the file and the
// system's reason.
#pragma once

#include <string>

namespace panelhost {

// The SHA-256 of the bytes, as 64 hexadecimal digits (Windows' own hashing, bcrypt).
std::string sha256_hex(const std::string& bytes);
// A host_error unless panelhost may write in the folder: a file made there and let go at once.
// One Windows keeps from it (a folder under Program Files, say, to a program that is not run as
// administrator) is told so.
void require_writable_folder(const std::string& folder);
bool is_read_only(const std::string& path);
// A new file (none of that name may be there) with these bytes, written through to the disk.
void write_new_file(const std::string& path, const std::string& bytes);
// `from` put in the place of `to`, which may be there, written through (MoveFileExW).
void replace_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);
// The path made whole (GetFullPathNameW), for a record read from another folder.
std::string full_path(const std::string& path);

}  // namespace panelhost
