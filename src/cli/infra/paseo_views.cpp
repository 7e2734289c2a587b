/*
 * Renders Paseo server and provider records as Chinese text, and builds the views that decode a
 * raw reply before showing it. paseoLine and providerLine give the one-line summaries, and the
 * write functions add connection, password or login hints around them. The remoteCaller flag is
 * only handed on to withProject, which shapes the suggested commands. The login view picks one
 * provider out of a decoded list for both text and JSON, while the list view supplies text only.
 */
#include "cli/infra/paseo_views.h"

#include <array>
#include <utility>

#include "base/format.h"
#include "cli/frame/view_text.h"

namespace tovi::cli {
namespace {

using labelPair = std::pair<std::string_view, std::string_view>;

// Maps wire values to shown labels. A state missing from the table is still shown, as its raw
// value, through labelOf.
constexpr std::array<labelPair, 3> kStateLabels = {{{"ready", "正常"}, {"installing", "进行中"}, {"failed", "失败"}}};
constexpr std::array<labelPair, 2> kRuntimeLabels = {{{"host", "本机"}, {"container", "容器"}}};
constexpr std::array<labelPair, 3> kAuthLabels = {{{"ok", "已登录"}, {"missing", "未登录"}, {"unknown", "未检查"}}};

// The label of an exact match; any other value unchanged.
std::string labelOf(std::span<const labelPair> table, std::string_view value) {
  for (const auto& [v, label] : table)
    if (v == value) return std::string(label);
  return std::string(value);
}

// The state label; a failure carries its reason.
std::string stateText(std::string_view state, std::string_view error) {
  std::string s = labelOf(kStateLabels, state);
  // The reason appears for "failed" alone: with the error "timeout" the text is "失败：timeout",
  // while error text on any other state is not shown.
  if (state == "failed" && !error.empty()) {
    s += "：";
    s += error;
  }
  return s;
}

// A missing positional reads as empty instead of running past the end. The view points into pos,
// so callers copy it into a string before a lambda keeps it.
std::string_view at(std::span<const std::string> pos, std::size_t i) {
  return i < pos.size() ? std::string_view(pos[i]) : std::string_view{};
}

// The provider with the id, the first of several; code 5 when none.
result<ops::PaseoProvider> pickProvider(std::string_view raw, std::string_view server, std::string_view id) {
  auto list = apiwire::decodeRecord<std::vector<ops::PaseoProvider>>(raw);
  if (!list) return err(plainError(list.error()));
  for (auto& p : *list)
    if (p.ID == id) return std::move(p);
  return err(fail(exitCode::notFound, format("服务器 %s 上没有 provider %s", server, id)));
}

std::string loginText(const ops::PaseoProvider& p, const std::string& server, const std::string& id,
                      bool remoteCaller) {
  std::string b;
  // A login command takes precedence over the auth state, so it is shown even when Auth is "ok".
  // Without a command, the text says either that the provider is logged in or, with its full
  // summary line, that there is nothing to run.
  if (!p.Login.empty()) {
    addLine(b, "在终端里运行下面的命令登录（要人来操作，会打开授权页面）：");
    addLine(b, p.Login);
    addLine(b,
            format("登录完成后运行 %s", withProject("tovi paseo-provider check " + server, remoteCaller, p.Project)));
  } else if (p.Auth == "ok") {
    addLine(b, format("provider %s 已经登录了", id));
  } else {
    addLine(b, format("provider %s 现在没有登录命令（%s）", id, providerLine(p)));
  }
  return b;
}

}  // namespace

std::string paseoLine(const ops::PaseoServer& r) {
  std::string s = format("Paseo 服务器 %s：%s", r.Name, r.URL);
  if (!r.Version.empty()) s += "，版本 " + r.Version;
  return s + "，状态 " + stateText(r.State, r.Error);
}

void writePaseoDone(std::string& b, const ops::PaseoServer& r, bool remoteCaller) {
  addLine(b, paseoLine(r));
  // Appended without addLine, so toviLine has to bring its own line ending.
  b += toviLine(r.Tovi);
  // Port 443 and SSL are fixed text here, unlike in writePaseoAccess, which prints the port and
  // SSL flag of its record.
  addLine(b, format("连接：Paseo app → Settings → Add host → Direct connection，地址 %s，端口 443，打开 SSL", r.Host));
  addLine(b, format("密码：运行 %s 查看", withProject("tovi paseo password " + r.Name, remoteCaller, r.Project)));
  addNote(b, r.Note);
}

void writePaseoServers(std::string& b, const std::vector<ops::PaseoServer>& list) {
  if (list.empty()) {
    addLine(b, "没有 Paseo 服务器");
    return;
  }
  for (const auto& r : list) {
    std::string s = paseoLine(r);
    if (!r.AssignedTo.empty()) s += "，分给 " + joinTexts(r.AssignedTo, "、");
    if (r.PasswordStale) s += "，密码待更换";
    addLine(b, s);
    addNote(b, r.Note);
  }
}

// After this call b holds the password in plain text.
void writePaseoAccess(std::string& b, const ops::PaseoAccess& r) {
  addLine(b, format("地址：%s", r.Host));
  addLine(b, r.SSL ? format("端口：%d（打开 SSL）", r.Port) : format("端口：%d", r.Port));
  addLine(b, format("密码：%s", r.Password));
  addNote(b, r.Note);
}

// With ID p1, label Work, agent x, version 1.2, runtime host, auth ok and state ready, the line
// reads "provider p1（Work）：x 1.2，本机，已登录，状态 正常". An empty version becomes "版本未知", so the gap after
// the agent is never blank.
std::string providerLine(const ops::PaseoProvider& p) {
  std::string who = "provider " + p.ID;
  if (!p.Label.empty()) who += "（" + p.Label + "）";
  return format("%s：%s %s，%s，%s，状态 %s", who, p.Agent, p.Version.empty() ? std::string("版本未知") : p.Version,
                labelOf(kRuntimeLabels, p.Runtime), labelOf(kAuthLabels, p.Auth), stateText(p.State, p.Error));
}

void writeProvider(std::string& b, const ops::PaseoProvider& p, bool remoteCaller) {
  // For a removed provider only the id is reported; its runtime, auth and login no longer matter.
  // The note is still added in both cases.
  if (p.State == "removed") {
    addLine(b, format("已删除 provider %s", p.ID));
  } else {
    addLine(b, providerLine(p));
    // Points to the login command of this tool and does not print p.Login itself; loginText does
    // that.
    if (!p.Login.empty())
      addLine(b, format("登录：%s",
                        withProject("tovi paseo-provider login " + p.Server + " " + p.ID, remoteCaller, p.Project)));
  }
  addNote(b, p.Note);
}

void writeProviders(std::string& b, const std::vector<ops::PaseoProvider>& list, std::string_view serverName,
                    bool remoteCaller) {
  if (list.empty()) {
    addLine(b, serverName.empty() ? std::string("没有 provider") : format("服务器 %s 上没有 provider", serverName));
    return;
  }
  for (const auto& p : list) writeProvider(b, p, remoteCaller);
}

// Has the same three-argument shape as the lambda in providerListView, which passes a server name
// instead of the empty one.
void writeProvidersUnnamed(std::string& b, const std::vector<ops::PaseoProvider>& list, bool remoteCaller) {
  writeProviders(b, list, "", remoteCaller);
}

resultView providerListView(std::span<const std::string> pos) {
  // Copied, because the lambdas outlive the span the positionals came in.
  const std::string server(at(pos, 0));
  const renderFn render = renderWith<std::vector<ops::PaseoProvider>>(
      [server](std::string& b, const std::vector<ops::PaseoProvider>& list, bool remoteCaller) {
        writeProviders(b, list, server, remoteCaller);
      });
  return {.text = [render](std::string_view raw, bool remoteCaller) -> result<std::string> {
            std::string b;
            // On failure the local b is dropped, so no half-rendered text reaches the caller.
            if (auto ok = render(b, raw, remoteCaller); !ok) return err(plainError(ok.error()));
            return b;
          },
          .asJSON = nullptr};
}

resultView providerLoginView(std::span<const std::string> pos) {
  const std::string server(at(pos, 0));
  const std::string id(at(pos, 1));
  // Both forms decode and pick separately with the same function, so an unknown id fails with the
  // same code in text and in JSON.
  return {
      .text = [server, id](std::string_view raw, bool remoteCaller) -> result<std::string> {
        auto pick = pickProvider(raw, server, id);
        if (!pick) return err(pick.error());
        return loginText(*pick, server, id, remoteCaller);
      },
      .asJSON = [server, id](std::string_view raw) -> result<std::string> {
        auto pick = pickProvider(raw, server, id);
        if (!pick) return err(pick.error());
        // The -1 indent gives JSON on a single line. The replace handler puts U+FFFD in place of
        // invalid UTF-8, where the default handler would throw.
        return ops::toJSON(*pick).dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
      },
  };
}

}  // namespace tovi::cli
