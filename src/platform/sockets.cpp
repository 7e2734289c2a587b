/*
 * Opens a socket with close-on-exec, within the socket call where SOCK_CLOEXEC exists, otherwise
 * through fcntl on the new descriptor.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace tovi::platform {

int newSocket(int family, int type, int protocol) {
#ifdef SOCK_CLOEXEC
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
  const int fd = ::socket(family, type, protocol);
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#endif
}

}  // namespace tovi::platform
