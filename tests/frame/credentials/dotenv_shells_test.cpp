// The dotenv output of env loaded the usual way, `set -a; . ./.env`, by the
// POSIX shells people use: nothing in a value runs, and every value without
// control characters reads back exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apiwire/json.h"
#include "base/format.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::fileText;
using testing::harness;
using testing::onPath;
using testing::reply;
using testing::tempDir;

// Values that a shell reading double quotes could take for syntax. The
// marker file is named in the ones that would run a command.
std::vector<std::string> trickyValues(const std::string& marker) {
  return {
      "`touch " + marker + "`",
      "$(touch " + marker + ")",
      "`",
      "a`b",
      "\\`",
      "\\",
      "ends with \\",
      "\\\\",
      "$",
      "$HOME ${HOME}",
      "\\$HOME",
      "say \"hi\"",
      "\"",
      "it's",
      "!bang #hash ;|&<>*?[]~{}()",
      "  spaced  ",
      "a=b",
      "é ü 中文",
      "",
  };
}

TEST(DotenvInShells, SourcingRunsNothingAndReadsEveryValueBack) {
  tempDir dir;
  const std::string marker = dir.file("ran");
  const std::vector<std::string> values = trickyValues(marker);
  apiwire::json env = apiwire::json::object();
  for (std::size_t i = 0; i < values.size(); ++i) env[format("V%d", static_cast<int>(i + 10))] = values[i];
  // Line feeds and tabs keep their dotenv escapes; eval of the export form
  // is the exact way for them.
  env["V99"] = "l1\nl2\tend";

  broker b;
  harness h;
  b.pointAt(h);
  b.on("GET", "/v1/env", reply::json(apiwire::json{{"env", env}}.dump()));
  auto r = h.run({"env", "--format", "dotenv"});
  ASSERT_EQ(r.code, 0) << r.err;
  dir.write(".env", r.out);

  std::string print = "printf '%s\\0'";
  for (std::size_t i = 0; i < values.size(); ++i) print += format(" \"$V%d\"", static_cast<int>(i + 10));
  print += " \"$V99\"";
  std::string want;
  for (const std::string& v : values) want += v + '\0';
  want += std::string("l1\\nl2\\tend") + '\0';

  std::vector<std::string> missing;
  for (std::string_view shell : {"bash", "dash", "zsh", "mksh", "busybox sh"}) {
    if (!onPath(shell.substr(0, shell.find(' ')))) {
      missing.emplace_back(shell);
      continue;
    }
    const std::string out = dir.file("values");
    const std::string script = dir.write("load.sh", "set -a\n. ./.env\n" + print + " >" + out + "\n");
    const std::string command = format("cd %s && %s %s 2>%s", dir.path(), shell, script, dir.file("stderr"));
    const int rc = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0) << shell << ": " << fileText(dir.file("stderr"));
    EXPECT_EQ(fileText(dir.file("stderr")), "") << shell;
    EXPECT_EQ(fileText(out), want) << shell;
    EXPECT_FALSE(std::ifstream(marker)) << shell << " ran a command found in a value";
    std::remove(marker.c_str());
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace tovi::cli
