// Results of the Paseo server and provider operations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/reading.h"
#include "ops/request.h"

namespace tovi::ops {

// paseo.create, .adopt, .rotate, .update; items of paseo.list
struct PaseoServer {
  std::string Project, Name, Host, URL;
  std::string State;  // "ready", "installing", "failed", ...
  std::string Version;
  bool PasswordStale = false;
  std::vector<std::string> AssignedTo;
  std::string Error, Note;
  std::optional<ToviResult> Tovi;
};

// paseo.password; the password is in the clear.
struct PaseoAccess {
  std::string Host;
  int Port = 0;
  bool SSL = false;
  std::string Password, Note;
};

// paseo.provider.add, .update, .remove; items of paseo.provider.list and .check
struct PaseoProvider {
  std::string Project, Server, ID, Agent;
  std::string Runtime;  // "host", "container", ...
  std::string Label, Country, Version;
  std::string State;  // "ready", "installing", "failed", "removed", ...
  std::string Auth;   // "ok", "missing", "unknown", ...
  std::string Error, Login, Note;
};

decoded readValue(const jsonValue& v, PaseoServer& r);
decoded readValue(const jsonValue& v, PaseoAccess& r);
decoded readValue(const jsonValue& v, PaseoProvider& r);

// The provider as one object in record order, optional keys left out when empty.
json toJSON(const PaseoProvider& r);

}  // namespace tovi::ops
