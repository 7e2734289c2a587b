// What the program asks of the operating system, in one place.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace tovi::platform {

// The platform string of this build, e.g. "linux-amd64".
std::string_view platformString();

// True when a status query on the path succeeds.
bool fileExists(const std::string& path);
// True when the descriptor is an interactive terminal.
bool fileIsTerminal(int fd);
int effectiveUID();
// The numeric owner of a path (following links), and whether it is known.
std::pair<long, bool> pathOwner(const std::string& path);
result<std::string> executablePath();
result<std::string> hostname();
result<std::string> workingDirectory();
std::vector<std::string> environment();
std::string getenv(std::string_view name);
void unsetenv(std::string_view name);
// Makes the process leave no core file when a signal kills it, so that the
// secrets it holds never land on disk; its children are not affected.
void keepMemoryOutOfDumps();

}  // namespace tovi::platform
