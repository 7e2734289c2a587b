/*
 * Turns project, bring-up, server and deletion records into lines of Chinese text. serverLine is
 * the shared piece: the project view, the server list and the single-server view use it with the
 * login part, while writeUp leaves that part out because it prints its own SSH line. loginText
 * chooses between the broker's ssh command and a "tovi ssh" hint. Empty optional fields drop their
 * line, and a few, such as the AWS account, print a word for "none" instead.
 */
#include "cli/infra/project_views.h"

#include <string_view>

#include "base/format.h"
#include "cli/frame/view_text.h"
#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

// The broker's login command ssh, or for a remote caller the client's own
// "tovi ssh" when the server has a name (and there is a login at all).
std::string loginText(bool remoteCaller, const ops::Server& s, const std::string& ssh) {
  // A remote caller with server web in project shop gets "tovi ssh web --project shop". An empty
  // ssh stays empty, so no hint is offered for a server without a login.
  if (!remoteCaller || s.Name.empty() || ssh.empty()) return ssh;
  std::string hint = "tovi ssh " + s.Name;
  if (!s.Project.empty()) hint += " --project " + s.Project;
  return hint;
}

std::string addressText(const ops::Server& s) {
  if (s.PublicIP.empty()) return "还没有";
  // Only the exact type "ephemeral" is marked as not fixed; any other type shows the bare address.
  return s.IPType == "ephemeral" ? s.PublicIP + "（不固定）" : s.PublicIP;
}

}  // namespace

std::string serverLine(bool withLogin, bool remoteCaller, const ops::Server& s) {
  std::string text = format("服务器 %s：IP %s，状态 %s", s.Name, addressText(s), s.State);
  if (!s.Type.empty()) text += "，类型 " + s.Type;
  if (!s.Region.empty()) text += "，区域 " + s.Region;
  // Tests SSH before calling loginText, so the label never stands without a command.
  if (withLogin && !s.SSH.empty()) text += "；登录：" + loginText(remoteCaller, s, s.SSH);
  return text;
}

void writeProject(std::string& b, const ops::ProjectInfo& p, bool remoteCaller) {
  addLine(b, format("项目：%s", p.Name));
  if (!p.Root.empty()) addLine(b, format("目录：%s", p.Root));
  addLine(b, format("AWS 账号：%s", p.AWS.empty() ? std::string("无") : p.AWS));
  // The Cloudflare account is shown only together with a zone.
  addLine(b, p.Zone.empty() ? std::string("域名：无") : format("域名：%s（Cloudflare 账号 %s）", p.Zone, p.CF));
  if (!p.URL.empty()) addLine(b, format("网址：%s", p.URL));
  if (!p.Servers.empty()) {
    addLine(b, "服务器：");
    for (const auto& s : p.Servers) addLine(b, format("  %s", serverLine(true, remoteCaller, s)));
  }
  if (!p.DNS.empty()) {
    addLine(b, "DNS 记录：");
    for (const auto& r : p.DNS) writeRecord(b, "  ", r);
  }
  if (!p.Other.empty()) {
    addLine(b, "其他资源：");
    for (const auto& item : p.Other) addLine(b, format("  %s", itemText(item)));
  }
  for (const auto& w : p.Warnings) addLine(b, format("注意：%s", w));
  if (!p.UpRequest.empty()) {
    // Converted once and used twice, as the request's id and inside the suggested status command.
    const std::string id = printable(p.UpRequest);
    addLine(b, format("上线请求：%s（tovi status %s）", id, id));
  }
  if (!p.UpNote.empty()) addLine(b, format("上线说明：%s", printable(p.UpNote)));
}

void writeUp(std::string& b, const ops::UpResult& r, bool remoteCaller) {
  addLine(b, format("网址：%s", r.URL));
  // Takes the command from the result itself, not from r.Server.SSH; the server record only
  // supplies the name and project for the remote hint.
  addLine(b, format("SSH：%s", loginText(remoteCaller, r.Server, r.SSH)));
  // An empty name means there is no server record to show, so its summary and tovi line are both
  // left out.
  if (!r.Server.Name.empty()) {
    addLine(b, serverLine(false, remoteCaller, r.Server));
    b += toviLine(r.Server.Tovi);
  }
  addLine(b, r.Ready ? "HTTPS：已经可以访问" : "HTTPS：还没有就绪");
  if (!r.Note.empty()) addLine(b, r.Note);
}

void writeServerDone(std::string& b, const ops::Server& s, bool remoteCaller) {
  addLine(b, serverLine(true, remoteCaller, s));
  if (!s.TypeNote.empty()) addLine(b, format("  机型：%s", printable(s.TypeNote)));
  if (!s.DiskNote.empty()) addLine(b, format("  磁盘：%s", printable(s.DiskNote)));
  b += toviLine(s.Tovi);
}

void writeServers(std::string& b, const std::vector<ops::Server>& list, bool remoteCaller) {
  if (list.empty()) {
    addLine(b, "没有服务器");
    return;
  }
  for (const auto& s : list) addLine(b, serverLine(true, remoteCaller, s));
}

void writeDown(std::string& b, const ops::DownResult& r) {
  if (!r.Deleted.empty()) {
    addLine(b, format("已删除 %d 项：", r.Deleted.size()));
    for (const auto& item : r.Deleted) addLine(b, format("  - %s", itemText(item)));
  }
  if (!r.Skipped.empty()) {
    addLine(b, format("跳过 %d 项：", r.Skipped.size()));
    for (const auto& s : r.Skipped) addLine(b, format("  - %s", s));
  }
  if (!r.Note.empty()) addLine(b, r.Note);
  // Appears only when none of the three parts above wrote anything, so the result is never blank.
  if (r.Deleted.empty() && r.Skipped.empty() && r.Note.empty()) addLine(b, "没有删除任何资源");
}

}  // namespace tovi::cli
