// Owner-only files: the atomic write used for keys, certificates and
// enrolment state, the owner-only restriction of a path, and whole-file reads
// with the system's reason on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/files.h"

namespace tovi::platform {

// Writes data to path through a temporary file in the same directory that is
// owner-only from its creation (0600), synced and then renamed over the
// target. Readers see the old file or the complete new one; the temporary
// never outlives a failure. Errors are plain errors:
// "无法写入 %s：%v" or "无法设置 %s 的权限：%v" naming the target.
outcome writePrivate(const std::string& path, std::string_view data);

// Grants access to the current user alone: 0700 for a directory, 0600 for
// anything else. A symbolic link is refused rather than followed. The error
// text is the system's.
outcome restrictToUser(const std::string& path);

// The whole content of a regular file; the error text names the operation,
// the path and the system's reason ("open /x/y: no such file or directory").
// A file of more than limit bytes is refused before it is read whole.
result<std::string> readFile(const std::string& path, std::size_t limit = SIZE_MAX);
// The same; stamp is the file's stamp when the file held still while it was
// read, and empty otherwise.
result<std::string> readFile(const std::string& path, std::size_t limit, std::optional<fileStamp>& stamp);

}  // namespace tovi::platform
