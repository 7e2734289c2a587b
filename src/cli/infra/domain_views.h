// Text of the domain and account results. Each writer appends whole lines
// to b and cannot fail.
#pragma once

#include <string>

#include "ops/domain_account.h"

namespace tovi::cli {

void writeDomainOffers(std::string& b, const ops::DomainSearchResult& r);
void writeDomainBought(std::string& b, const ops::DomainBought& r);
void writeDomainStatus(std::string& b, const ops::DomainStatusResult& r);
void writeDomain(std::string& b, const ops::Domain& r);
void writeDomainOnboard(std::string& b, const ops::DomainOnboardResult& r);
void writeDomainSettings(std::string& b, const ops::DomainSettingsResult& r);
void writeDomainToken(std::string& b, const ops::DomainTokenInfo& r, bool remoteCaller);
void writeAccounts(std::string& b, const ops::Accounts& r);

}  // namespace tovi::cli
