// A published release for the update tests: the test broker serves its
// signed manifest, the signature and the file, and the running executable
// is a file of the test's own in a temporary directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/frame/app.h"
#include "support/broker.h"
#include "support/harness.h"
#include "support/signing.h"

namespace tovi::testing {

struct release {
  std::string version = "2.14.0";
  std::string minSupported;
  std::string bytes = "#!/bin/sh\necho new build\n";
  std::string sha256;  // empty: the bytes' own digest
  std::string platform = "linux-amd64";
};

// The lower-case hexadecimal SHA-256 of data.
std::string sha256Hex(std::string_view data);

class updateBench {
 public:
  updateBench();

  harness h;
  broker b;
  signingKey key{"t1"};
  tempDir bin;
  std::string exe;  // bin/tovi, "old build" until an update replaces it

  // The manifest text of r.
  std::string manifestOf(const release& r) const;
  // Serves r: the manifest, its signature by key and the file.
  void publish(const release& r);
  // Serves a manifest body with the signature answer given.
  void serve(const std::string& manifest, const std::string& signatureBody);

  // runMain with the app's executable at exe; adjust changes the app first.
  runResult run(const std::vector<std::string>& args, const std::function<void(cli::app&)>& adjust = {});

  std::string exeContent() const;
  // Entries of bin other than tovi and tovi.old, sorted.
  std::vector<std::string> leftovers() const;
  // How many requests went to path.
  std::size_t requestsTo(std::string_view path) const;
  std::string cacheText() const;
};

}  // namespace tovi::testing
