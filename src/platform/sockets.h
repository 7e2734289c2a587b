// Sockets that no child process inherits.
#pragma once

namespace tovi::platform {

// socket(2) with close-on-exec set atomically; -1 on failure (errno set).
int newSocket(int family, int type, int protocol);

}  // namespace tovi::platform
