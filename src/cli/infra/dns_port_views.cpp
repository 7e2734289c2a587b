/*
 * Appends DNS records, port rules and login machines to the caller's buffer as text lines. An
 * empty record or machine list becomes one sentence and ends the writer, while a server without
 * port rules still goes on to its pending requests. Machine lines depend on the caller: a remote
 * one sees the login address and protection mark, a local one does not.
 */
#include "cli/infra/dns_port_views.h"

#include <string_view>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/view_text.h"
#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

std::string unfixedMark(std::string_view ipType) { return ipType == "ephemeral" ? "（不固定）" : ""; }

// project/name, then for a remote caller the login address and the
// protection mark.
std::string machineText(const ops::Machine& m, bool remoteCaller) {
  std::string text = m.Project + "/" + m.Name;
  if (!remoteCaller) return text;
  if (!m.Address.empty()) {
    text += "  ";
    if (!m.User.empty()) text += m.User + "@";
    text += m.Address + unfixedMark(m.IPType);
  }
  if (m.Protected) text += "  受保护";
  return text;
}

}  // namespace

void writeRecords(std::string& b, const std::vector<ops::DNSRecord>& list) {
  if (list.empty()) {
    addLine(b, "没有 DNS 记录");
    return;
  }
  for (const auto& r : list) writeRecord(b, "", r);
}

void writePortDone(std::string& b, const ops::PortResult& r) {
  addLine(b, format("%s：服务器 %s  %s（规则 ID %d）", r.Action == "delete" ? "已关闭" : "已开放", r.Name,
                    printable(r.Detail), r.Rule));
}

// A range with equal ends prints one number: 443 to 443 gives TCP 443, 8000 to 8010 gives TCP
// 8000-8010. The open-to-all mark depends on an exact text match.
std::string portRuleText(const ops::PortRule& r) {
  std::string ports = format("%d", r.From);
  if (r.To != r.From) ports += format("-%d", r.To);
  std::string text = asciiUpper(r.Protocol) + " " + ports + " ← " + r.CIDR;
  if (r.CIDR == "0.0.0.0/0") text += "（对所有 IP 开放）";
  return text;
}

void writePorts(std::string& b, const ops::ServerPorts& p) {
  addLine(
      b, p.Rules.empty() ? format("服务器 %s 没有自定义端口", p.Server) : format("服务器 %s 的自定义端口：", p.Server));
  for (const auto& r : p.Rules)
    addLine(b, format("  ID %d  %s  用途：%s  添加人：%s  %s", r.ID, portRuleText(r), printable(r.Note), r.CreatedBy,
                      r.CreatedAt.ymd));
  if (!p.Pending.empty()) {
    addLine(b, "待审批：");
    for (const auto& w : p.Pending) addLine(b, format("  %s  %s", w.ID, printable(w.What)));
  }
}

void writeMachines(std::string& b, const std::vector<ops::Machine>& list, bool remoteCaller) {
  if (list.empty()) {
    addLine(b, "没有能登录的机器");
    return;
  }
  for (const auto& m : list) {
    // For a remote caller machineText has already put the 不固定 mark beside the address; a local
    // line has no address field, so the mark goes after the SSH text.
    if (remoteCaller)
      addLine(b, format("%s  %s", machineText(m, true), m.SSH));
    else
      addLine(b, format("%s  %s%s", machineText(m, false), m.SSH, unfixedMark(m.IPType)));
  }
}

}  // namespace tovi::cli
