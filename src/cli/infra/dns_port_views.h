// Text of the DNS list, port and machine results. Each writer appends whole
// lines to b and cannot fail.
#pragma once

#include <string>
#include <vector>

#include "ops/dns_port.h"
#include "ops/request.h"

namespace tovi::cli {

void writeRecords(std::string& b, const std::vector<ops::DNSRecord>& list);
void writePortDone(std::string& b, const ops::PortResult& r);
// "TCP 8000-8010 ← 0.0.0.0/0（对所有 IP 开放）", without a newline.
std::string portRuleText(const ops::PortRule& r);
void writePorts(std::string& b, const ops::ServerPorts& p);
void writeMachines(std::string& b, const std::vector<ops::Machine>& list, bool remoteCaller);

}  // namespace tovi::cli
