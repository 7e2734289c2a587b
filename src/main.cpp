// The entry point: hands the arguments, the streams and the environment to
// the frame and exits with the code it returns.
#include <csignal>
#include <string>
#include <vector>

#include "base/stream.h"
#include "cli/frame/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Before any key or credential is read: a Ctrl-\ must not write them out.
  tovi::platform::keepMemoryOutOfDumps();
  tovi::fdReader in(0);
  tovi::fdWriter out(1);
  tovi::fdWriter errout(2);
  tovi::cli::app a = tovi::cli::newApp(in, out, errout, tovi::platform::getenv, tovi::platform::fileExists);
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovi::cli::runMain(a, args);
}
