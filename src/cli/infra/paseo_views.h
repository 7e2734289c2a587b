// Text of the Paseo server and provider results, and the result views of
// the provider list, check and login rows. The writers append whole lines
// to b and cannot fail; the summary-line functions return one line without
// "\n".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/infra/infra_render.h"
#include "ops/paseo.h"

namespace tovi::cli {

std::string paseoLine(const ops::PaseoServer& r);
void writePaseoDone(std::string& b, const ops::PaseoServer& r, bool remoteCaller);
void writePaseoServers(std::string& b, const std::vector<ops::PaseoServer>& list);
void writePaseoAccess(std::string& b, const ops::PaseoAccess& r);

std::string providerLine(const ops::PaseoProvider& p);
void writeProvider(std::string& b, const ops::PaseoProvider& p, bool remoteCaller);
// serverName is empty when the list is shown without a server (status).
void writeProviders(std::string& b, const std::vector<ops::PaseoProvider>& list, std::string_view serverName,
                    bool remoteCaller);
// The provider list as formatResult shows it: without a server name.
void writeProvidersUnnamed(std::string& b, const std::vector<ops::PaseoProvider>& list, bool remoteCaller);

// The view of paseo-provider list and check: positionals (server).
resultView providerListView(std::span<const std::string> pos);
// The view of paseo-provider login: positionals (server, provider id). No
// provider with that id fails with code 5.
resultView providerLoginView(std::span<const std::string> pos);

}  // namespace tovi::cli
