// Proposals to the project or global layer: filing one for `wiki` and
// `skill`, and `proposals`, the caller's own with their state.
#include <array>

#include "apiwire/content.h"
#include "base/format.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "cli/knowledge/personal.h"
#include "gitwork/worktree.h"

namespace tovi::cli {
namespace {

using apiwire::ProposalInfo;
using apiwire::ProposalList;
using apiwire::ProposalPut;

// The scope value of the global layer. Any other scope makes propose look up the remotes of the
// work tree.
constexpr std::string_view kGlobalScope = "default";
constexpr std::string_view kProposalsTooOld = "broker 还不支持提议，要等服务端升级";

struct label {
  std::string_view value, text;
};

// "approved" is missing here because its text depends on autoApproved; statusLabel handles it
// before searching this table.
constexpr std::array<label, 4> kStatusLabels = {{
    {"pending", "待批准"},
    {"rejected", "已拒绝"},
    {"merged", "已合并"},
    {"superseded", "已被新的提议替换"},
}};

// A status that is in neither place is returned as the broker sent it, so an unfamiliar state is
// still shown.
std::string statusLabel(const ProposalInfo& p) {
  if (p.status == "approved") return p.autoApproved ? "已批准（自动通过）" : "已批准";
  for (const auto& l : kStatusLabels)
    if (l.value == p.status) return std::string(l.text);
  return p.status;
}

// Any kind other than the two tested here reads as a wiki page.
std::string_view kindLabel(std::string_view kind) {
  if (kind == "skill") return "skill";
  if (kind == "project-skills") return "skill 名单";
  return "wiki 页面";
}

std::string_view operationWord(bool deletion) { return deletion ? "删除" : "新增或修改"; }

std::string shortCommit(std::string_view commit) { return std::string(commit.substr(0, 7)); }

// The layer a proposal went to, as the sentences name it: "项目 <name> " or
// "全局".
std::string layerWords(const ProposalPut& req, const ProposalInfo& got) {
  // Either side naming the global scope is enough. The project form ends in a space because the
  // sentence templates put none after the layer: "从项目 demo 删除" but "从全局删除".
  if (got.scope == kGlobalScope || req.scope == kGlobalScope) return "全局";
  return format("项目 %s ", printable(got.project));
}

std::string outcomeText(const ProposalPut& req, const ProposalInfo& got) {
  if (got.autoApproved || got.status == "approved") {
    // Both templates take the same four arguments in the same order, so a change to one
    // placeholder list must be made in the other too.
    std::string out =
        format(req.deletion ? "已自动通过并从%s删除 %s %s（提交 %s）。下次打开会话时生效；现在生效请运行 tovi sync\n"
                            : "已自动通过并写入%s的 %s %s（提交 %s）。下次打开会话时生效；现在生效请运行 tovi sync\n",
               layerWords(req, got), kindLabel(req.kind), req.name, printable(shortCommit(got.resultCommit)));
    if (!got.note.empty()) out += printable(got.note) + "\n";
    return out;
  }
  if (got.scope == kGlobalScope || req.scope == kGlobalScope)
    return format(
        "已提交全局提议 %s：%s全局（通用）wiki 页面 %s。等管理员批准，批准前不会生效；用 tovi proposals 查看状态。\n",
        printable(got.id), operationWord(req.deletion), req.name);
  return format(
      "已提交提议 %s：%s项目 %s 的 %s %s。等这个项目的组长或管理员批准，批准前不会生效；用 tovi proposals 查看状态。\n",
      printable(got.id), operationWord(req.deletion), printable(got.project), kindLabel(req.kind), req.name);
}

// A pending page named setup with id 7 gives "7  待批准  全局  wiki 页面 setup（新增或修改）". An empty project
// also reads as global, and an empty name leaves just the kind. The reason follows on a second
// line for rejected proposals.
std::string proposalLine(const ProposalInfo& p) {
  const std::string place = p.scope == kGlobalScope || p.project.empty() ? std::string("全局") : printable(p.project);
  std::string item(kindLabel(p.kind));
  if (!p.name.empty()) item += " " + printable(p.name);
  std::string out = format("%s  %s  %s  %s（%s）\n", printable(p.id), printable(statusLabel(p)), place, item,
                           operationWord(p.op == "delete"));
  if (p.status == "rejected" && !p.reason.empty()) out += format("  理由：%s\n", printable(p.reason));
  return out;
}

outcome proposeFromPersonal(app& a, std::string_view kind, std::string_view scope, std::string_view name,
                            std::string_view message, bool deletion) {
  if (!validName(name)) return err(usageError(format("名字 %q 不合法", name)));
  ProposalPut req;
  // Only the global scope is passed on. For a project proposal the field keeps its default, and
  // the remotes that propose adds tell the broker which project is meant.
  if (scope == kGlobalScope) req.scope = kGlobalScope;
  req.kind = kind;
  req.name = name;
  req.deletion = deletion;
  // A push carries no content from here, just the name and this flag; a deletion needs the name
  // alone.
  req.fromPersonal = !deletion;
  req.message = message;
  return propose(a, std::move(req));
}

}  // namespace

failure contentRefusal(failure f, std::string_view tooOld) {
  // The message is compared as well as the status, so a 404 with another message keeps its own
  // text and is not reported as an old broker.
  if (f.status == 404 && f.msg == "接口不存在") return fail(exitCode::failed, std::string(tooOld));
  if (f.status == 403) f.setCode(exitCode::notAllowed);
  return f;
}

result<std::vector<std::string>> proposalRemotes(const app& a) {
  // An unknown working directory and one outside a work tree get the same usage error. A failure
  // while searching for the tree keeps its own message and the general failure code.
  const auto outside = [] { return err(usageError("要在项目目录里运行")); };
  auto wd = a.getwd();
  if (!wd) return outside();
  auto tree = gitwork::findWorkTree(*wd);
  if (!tree) return err(fail(exitCode::failed, tree.error().msg));
  if (!tree->found) return outside();
  return tree->remotes;
}

// The remotes and the size are settled before connecting, so a run outside a project or an
// oversized request ends without reaching the broker.
outcome propose(app& a, ProposalPut req) {
  if (req.scope != kGlobalScope) {
    auto remotes = proposalRemotes(a);
    if (!remotes) return err(remotes.error());
    req.remotes = std::move(*remotes);
  }
  const std::string body = apiwire::encode(req);
  // The limit applies to the encoded body, which can be larger than the raw content. A body of
  // exactly the limit passes; the shift turns 4194304 bytes into the 4 of the message.
  if (body.size() > kContentRequestLimit)
    return err(fail(exitCode::failed, format("编码后超过 %d MiB，不发送", kContentRequestLimit >> 20)));
  auto c = connect(a);
  if (!c) return err(c.error());
  // An unknown working directory is tolerated here. A project proposal has already failed in
  // proposalRemotes by then, so this matters for global ones.
  if (auto wd = a.getwd()) c->cwd = *wd;
  auto reply = c->post("/v1/content/proposals", body, std::chrono::seconds(300));
  if (!reply) return err(contentRefusal(reply.error(), kProposalsTooOld));
  auto got = apiwire::decodeRecord<ProposalInfo>(*reply);
  if (!got) return err(undecodable(got.error()));
  return a.print(outcomeText(req, *got));
}

outcome proposePush(app& a, std::string_view kind, std::string_view scope, std::string_view name,
                    std::string_view message) {
  return proposeFromPersonal(a, kind, scope, name, message, false);
}

outcome proposeDelete(app& a, std::string_view kind, std::string_view scope, std::string_view name,
                      std::string_view message) {
  return proposeFromPersonal(a, kind, scope, name, message, true);
}

outcome proposals(app& a, std::string_view, argList args) {
  auto p = parsePersonalArgs(args, proposalsOptions());
  if (!p) return err(p.error());
  if (!p->pos.empty()) return err(usageError(format("proposals 不接受参数 %q", p->pos.front())));
  auto c = connect(a);
  if (!c) return err(c.error());
  if (auto wd = a.getwd()) c->cwd = *wd;
  auto reply = c->get("/v1/content/proposals");
  if (!reply) return err(contentRefusal(reply.error(), kProposalsTooOld));
  auto list = apiwire::decodeRecord<ProposalList>(*reply);
  if (!list) return err(undecodable(list.error()));
  // Tested before the empty list, so --json prints JSON even when there are no proposals.
  if (p->asJSON) return printJSON(a, apiwire::encode(*list));
  if (list->proposals.empty()) return a.print("没有提议\n");
  std::string out;
  for (const auto& one : list->proposals) out += proposalLine(one);
  return a.print(out);
}

}  // namespace tovi::cli
