// Text of the project, bring-up, server and deletion results. Each writer
// appends whole lines to b and cannot fail; the remote-caller flag only
// shapes the login hints.
#pragma once

#include <string>
#include <vector>

#include "ops/project_server.h"

namespace tovi::cli {

// One server's summary, without a newline; withLogin adds the login part.
std::string serverLine(bool withLogin, bool remoteCaller, const ops::Server& s);

void writeProject(std::string& b, const ops::ProjectInfo& p, bool remoteCaller);
void writeUp(std::string& b, const ops::UpResult& r, bool remoteCaller);
void writeServerDone(std::string& b, const ops::Server& s, bool remoteCaller);
void writeServers(std::string& b, const std::vector<ops::Server>& list, bool remoteCaller);
void writeDown(std::string& b, const ops::DownResult& r);

}  // namespace tovi::cli
