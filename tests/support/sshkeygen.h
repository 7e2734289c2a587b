// ssh-keygen as the test oracle for the SSH key files and the maker of test
// certificates: a CA in a temporary directory signs any public key line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/harness.h"

namespace tovi::testing {

struct commandOutput {
  int status = -1;
  std::string out;  // standard output; standard error is dropped
};

// The words of a line between blanks.
std::vector<std::string> words(std::string_view line);

// Runs "ssh-keygen" with the arguments (each passed as one word).
commandOutput sshKeygen(std::initializer_list<std::string_view> args);

// A certificate authority kept in its own temporary directory.
class sshCA {
 public:
  sshCA();
  // The certificate line ssh-keygen issues for the public key line, without
  // its trailing line feed.
  std::string sign(std::string_view publicKeyLine, std::string_view id = "test") const;
  // The public key line of a fresh key that is not the user's.
  std::string otherKey(std::string_view name = "other") const;

 private:
  tempDir dir_;
};

}  // namespace tovi::testing
