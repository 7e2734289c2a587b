// `wiki` and `skill`: the caller's personal pages and skills on the broker,
// added, removed, listed, or proposed to the project or global layer.
#include "cli/knowledge/personal.h"

#include <array>
#include <filesystem>

#include "apiwire/content.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "content/casefold.h"
#include "content/skillfiles.h"
#include "gitwork/worktree.h"
#include "knowledge/skilldir.h"
#include "platform/files.h"
#include "platform/rooted.h"

namespace tovi::cli {
namespace {

using apiwire::PersonalItem;
using apiwire::PersonalList;
using apiwire::PersonalResult;
using apiwire::SkillFile;

constexpr std::string_view kPersonalTooOld = "broker 还不支持个人内容，要等服务端升级";
constexpr std::string_view kGlobalScope = "default";

bool isSkill(std::string_view kind) { return kind == "skill"; }

std::string shortCommit(std::string_view commit) { return printable(commit.substr(0, 7)); }

// ---- the page ----------------------------------------------------------

result<std::string> readPageBody(const app& a, const personalArgs& p) {
  auto tooLong = [] { return err(fail(exitCode::failed, format("正文超过 %d KiB，不发送", kPageLimit / 1024))); };
  if (!p.fileGiven) {
    auto body = readAll(*a.in, kPageLimit + 1);
    if (!body) return err(fail(exitCode::failed, format("读取正文失败：%v", body.error())));
    if (body->size() > kPageLimit) return tooLong();
    return std::move(*body);
  }
  auto file = platform::openNoBlockFollowing(p.file);
  if (!file) return err(fail(exitCode::failed, format("无法读取 %s：%v", p.file, file.error().text)));
  auto info = platform::lookAt(*file);
  if (!info || info->kind != platform::entryKind::regular)
    return err(fail(exitCode::failed, format("%s 不是普通文件", p.file)));
  auto body = platform::readUpTo(*file, kPageLimit + 1);
  if (!body) return err(fail(exitCode::failed, format("读取正文失败：%v", body.error().text)));
  if (body->size() > kPageLimit) return tooLong();
  return std::move(*body);
}

// The value as a front-matter line carries it: plain when it reads back the
// same, else double-quoted.
result<std::string> frontValue(std::string_view key, std::string_view value) {
  std::string flat(value);
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  std::string v(trimSpace(flat));
  auto readsBack = [&](const std::string& written) {
    const auto fm = content::Frontmatter("---\n" + std::string(key) + ": " + written + "\n---\n");
    const auto it = fm.fields.find(std::string(key));
    return fm.found && it != fm.fields.end() && it->second == v;
  };
  if (!v.empty() && readsBack(v)) return v;
  std::string quoted = "\"";
  for (char c : v) {
    if (c == '\\')
      quoted += "\\\\";
    else if (c == '"')
      quoted += "\\\"";
    else
      quoted += c;
  }
  quoted += '"';
  if (readsBack(quoted)) return quoted;
  return err(usageError(format("--%s 的内容无法写进开头几行：%q", key, v)));
}

}  // namespace

result<std::string> composePage(std::string_view title, std::string_view summary, std::string_view body) {
  std::string out = "---\n";
  for (const auto& [key, value] : {std::pair{"title", title}, std::pair{"summary", summary}}) {
    if (value.empty()) continue;
    auto written = frontValue(key, value);
    if (!written) return err(written.error());
    out += format("%s: %s\n", key, *written);
  }
  out += "---\n";
  out += body;
  if (!body.ends_with('\n')) out += '\n';
  return out;
}

namespace {

// ---- the broker ---------------------------------------------------------

template <class R>
result<R> personalCall(const client& c, std::string_view path, const std::string& body) {
  auto reply = c.post(path, body, std::chrono::seconds(300));
  if (!reply) return err(contentRefusal(reply.error(), kPersonalTooOld));
  auto got = apiwire::decodeRecord<R>(*reply);
  if (!got) return err(undecodable(got.error()));
  return std::move(*got);
}

result<client> personalClient(app& a) {
  auto c = connect(a);
  if (!c) return err(c.error());
  if (auto wd = a.getwd()) c->cwd = *wd;
  return c;
}

std::string confirmationLine(std::string_view what, const apiwire::PersonalSkillConfirmation& cf) {
  const std::string& where = cf.confirmURL.empty() ? cf.confirmPath : cf.confirmURL;
  return format("个人 skill %s %s需要本人确认（单号 %s）：%s\n", printable(cf.name), what, printable(cf.id),
                printable(where));
}

// Whether the project keeps a directory of that name of its own (not one
// that sync wrote) in one of the agent skill directories.
bool projectHasOwnSkill(const std::string& root, std::string_view name) {
  auto tree = platform::openDirectory(root);
  if (!tree) return false;
  for (std::string_view dir : knowledge::kSkillTargetDirs) {
    const std::string path = std::string(dir) + "/" + std::string(name);
    auto st = platform::statIn(*tree, path);
    if (!st || st->kind != platform::entryKind::directory) continue;
    auto managed = knowledge::isManaged(*tree, path);
    if (managed && !*managed) return true;
  }
  return false;
}

// The regular files below a skill directory, in walk order: ".git" (any
// case) and everything that is not a regular file or a directory passed
// over, every limit checked as the files are taken. The walk keeps its own
// stack, so a deep tree cannot exhaust the call stack.
result<std::vector<SkillFile>> readSkillDir(const std::string& dir) {
  auto cannotOpen = [&](const std::string& why) {
    return err(fail(exitCode::failed, format("目录 %s 打不开：%v", dir, why)));
  };
  auto info = platform::lookNoFollow(dir);
  if (!info) return cannotOpen(info.error().text);
  if (info->kind != platform::entryKind::directory) return err(fail(exitCode::failed, format("%s 不是目录", dir)));
  // Opened below its parent, so that a link swapped in at the end is never
  // followed; links above it are the user's own path.
  const std::filesystem::path fsPath(dir);
  auto parent = platform::openDirectory(fsPath.parent_path().string());
  if (!parent) return cannotOpen(parent.error().text);
  auto opened = platform::openDirIn(*parent, fsPath.filename().string());
  if (!opened) return cannotOpen(opened.error().text);
  const platform::fileHandle& root = *opened;
  auto managed = knowledge::isManaged(root, ".");
  if (!managed) return err(fail(exitCode::failed, format("无法读取 %s：%v", dir, managed.error().text)));
  if (*managed) return err(fail(exitCode::failed, "这是 tovi 同步来的 skill，不是项目自己的"));

  std::vector<SkillFile> files;
  std::size_t total = 0;
  struct frame {
    std::string rel;
    std::vector<platform::dirEntry> entries;
    std::size_t next = 0;
  };
  std::vector<frame> stack;
  auto enter = [&](std::string rel) -> outcome {
    auto entries = platform::listIn(root, rel.empty() ? "." : rel);
    if (!entries) return err(fail(exitCode::failed, format("无法读取 %s：%v", dir, entries.error().text)));
    stack.push_back({std::move(rel), std::move(*entries)});
    return {};
  };
  if (auto ok = enter(""); !ok) return err(ok.error());
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const platform::dirEntry& e = top.entries[top.next++];
    if (content::equalFold(e.name, ".git")) continue;
    std::string path = top.rel.empty() ? e.name : top.rel + "/" + e.name;
    if (e.st.kind == platform::entryKind::directory) {
      if (auto ok = enter(std::move(path)); !ok) return err(ok.error());
      continue;
    }
    if (e.st.kind != platform::entryKind::regular) continue;
    if (files.size() >= kSkillFileCount)
      return err(fail(exitCode::failed, format("skill 超过 %d 个文件，不发送", kSkillFileCount)));
    if (!content::ValidPath(path))
      return err(fail(exitCode::failed, format("文件路径 %q 不合法（或用了 tovi 保留的名字），不发送", path)));
    if (e.st.size > static_cast<std::int64_t>(kSkillFileLimit))
      return err(fail(exitCode::failed, format("文件 %s 超过 %d KiB，不发送", path, kSkillFileLimit / 1024)));
    auto file = platform::readRegularIn(root, path, kSkillFileLimit);
    if (!file) return err(fail(exitCode::failed, format("无法读取 %s：%v", path, file.error().text)));
    total += file->data.size();
    if (total > kSkillTotalLimit)
      return err(fail(exitCode::failed, format("skill 合计超过 %d MiB，不发送", kSkillTotalLimit >> 20)));
    files.push_back({.path = path, .exec = file->exec, .data = std::move(file->data)});
  }
  std::vector<std::string_view> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.path);
  if (auto repo = content::gitDirectoryIn(paths))
    return err(fail(exitCode::failed, format("目录 %q 像 git 仓库（有 HEAD、objects 和 refs），不发送", *repo)));
  return files;
}

outcome personalPut(app& a, bool skill, apiwire::PersonalPut req) {
  std::string treeRoot;
  if (auto wd = a.getwd()) {
    auto tree = gitwork::findWorkTree(*wd);
    if (!tree) return err(fail(exitCode::failed, tree.error().msg));
    if (tree->found) {
      req.remotes = tree->remotes;
      treeRoot = tree->root;
    }
  }
  const std::string body = apiwire::encode(req);
  if (body.size() > kContentRequestLimit)
    return err(fail(exitCode::failed, format("编码后超过 %d MiB，不发送", kContentRequestLimit >> 20)));
  auto c = personalClient(a);
  if (!c) return err(c.error());
  auto got = personalCall<PersonalResult>(*c, "/v1/content/personal/put", body);
  if (!got) return err(got.error());
  std::string out;
  if (got->confirmation) {
    out = confirmationLine("变更", *got->confirmation);
  } else {
    out = format("已保存到你的个人内容（提交 %s）。下次打开会话时生效；现在生效请运行 tovi sync\n",
                 shortCommit(got->commit));
    if (skill && !treeRoot.empty() && projectHasOwnSkill(treeRoot, req.name))
      out += "在这个项目的目录里，生效的仍然是项目自带的那一份\n";
  }
  if (!got->note.empty()) out += printable(got->note) + "\n";
  return a.print(out);
}

outcome personalRemove(app& a, std::string_view kind, std::string_view name, std::string_view message) {
  if (!validName(name)) return err(usageError(format("名字 %q 不合法", name)));
  const std::string body =
      apiwire::encode(apiwire::PersonalDelete{std::string(kind), std::string(name), std::string(message)});
  auto c = personalClient(a);
  if (!c) return err(c.error());
  auto got = personalCall<PersonalResult>(*c, "/v1/content/personal/delete", body);
  if (!got) return err(got.error());
  std::string out = got->confirmation
                        ? confirmationLine("删除", *got->confirmation)
                        : format("已从你的个人内容里删除（提交 %s）。下次打开会话时生效；现在生效请运行 tovi sync\n",
                                 shortCommit(got->commit));
  if (!got->note.empty()) out += printable(got->note) + "\n";
  return a.print(out);
}

std::string itemLines(std::string_view label, const std::vector<PersonalItem>& items) {
  if (items.empty()) return format("没有个人 %s\n", label);
  std::string out;
  for (const auto& it : items) {
    out += printable(it.name);
    if (!it.title.empty()) out += "  " + printable(it.title);
    if (!it.summary.empty()) out += "  " + printable(it.summary);
    if (!it.project.empty()) out += "  ［来自项目 " + printable(it.project) + "］";
    if (it.blocked) out += "  ［和默认 skill 重名，不生效］";
    out += '\n';
  }
  return out;
}

outcome personalList(app& a, std::string_view kind, bool asJSON) {
  auto c = personalClient(a);
  if (!c) return err(c.error());
  auto reply = c->get("/v1/content/personal");
  if (!reply) return err(contentRefusal(reply.error(), kPersonalTooOld));
  auto list = apiwire::decodeRecord<PersonalList>(*reply);
  if (!list) return err(undecodable(list.error()));
  if (asJSON) return printJSON(a, apiwire::encode(*list));
  return isSkill(kind) ? a.print(itemLines("skill", list->skills)) : a.print(itemLines("wiki 页面", list->pages));
}

// ---- add ----------------------------------------------------------------

apiwire::PersonalPut putOf(std::string_view kind, std::string_view name, std::vector<SkillFile> files,
                           const personalArgs& p) {
  apiwire::PersonalPut r;
  r.kind = kind;
  r.name = name;
  r.files = std::move(files);
  r.message = p.message;
  return r;
}

apiwire::ProposalPut proposalOf(std::string_view kind, std::string_view name, std::vector<SkillFile> files,
                                const personalArgs& p, std::string_view scope) {
  apiwire::ProposalPut r;
  r.scope = scope;
  r.kind = kind;
  r.name = name;
  r.files = std::move(files);
  r.message = p.message;
  return r;
}

outcome wikiAdd(app& a, const personalArgs& p) {
  if (p.pos.size() != 1) return err(usageError("wiki add 需要一个页面名字"));
  const std::string& name = p.pos.front();
  if (!validName(name)) return err(usageError(format("页面名字 %q 不合法", name)));
  if (p.toProject) {
    if (auto remotes = proposalRemotes(a); !remotes) return err(remotes.error());
  }
  auto body = readPageBody(a, p);
  if (!body) return err(body.error());
  if (trimSpace(*body).empty()) return err(usageError("正文是空的：用 --file 指定文件，或者从标准输入给出"));
  std::string page;
  if (content::Frontmatter(*body).found) {
    if (!p.title.empty() || !p.summary.empty())
      return err(usageError("正文已经带着开头几行（---），不能再用 --title 或 --summary"));
    page = std::move(*body);
  } else {
    if (p.summary.empty()) (void)a.eprint("tovi: 没有摘要，目录里这一项会没有说明\n");
    auto composed = composePage(p.title.empty() ? name : p.title, p.summary, *body);
    if (!composed) return err(composed.error());
    page = std::move(*composed);
  }
  if (page.size() > kPageLimit)
    return err(fail(exitCode::failed, format("页面超过 %d KiB，不发送", kPageLimit / 1024)));
  std::vector<SkillFile> files = {SkillFile{.path = "page.md", .exec = false, .data = std::move(page)}};
  if (p.toGlobal || p.toProject)
    return propose(a, proposalOf("wiki", name, std::move(files), p, p.toGlobal ? kGlobalScope : ""));
  return personalPut(a, false, putOf("wiki", name, std::move(files), p));
}

outcome skillAdd(app& a, const personalArgs& p) {
  if (p.pos.size() != 1) return err(usageError("skill add 需要一个目录"));
  const std::string& given = p.pos.front();
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(given, ec);
  if (ec) return err(fail(exitCode::failed, format("目录 %s 打不开：%v", given, ec.message())));
  std::string dir = abs.lexically_normal().string();
  while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  const std::string name = std::filesystem::path(dir).filename().string();
  if (!validName(name)) return err(usageError(format("目录名 %q 不能做 skill 的名字", name)));
  if (p.toProject) {
    if (auto remotes = proposalRemotes(a); !remotes) return err(remotes.error());
  }
  auto files = readSkillDir(dir);
  if (!files) return err(files.error());
  if (p.toProject) return propose(a, proposalOf("skill", name, std::move(*files), p, ""));
  return personalPut(a, true, putOf("skill", name, std::move(*files), p));
}

// ---- the sub-words --------------------------------------------------------

outcome oneName(const personalArgs& p, std::string_view kind, std::string_view sub) {
  if (p.pos.size() != 1) return err(usageError(format("%s %s 需要一个名字", kind, sub)));
  return {};
}

}  // namespace

bool validName(std::string_view name) { return content::validSkillName(name); }

outcome personal(app& a, std::string_view kind, argList args) {
  if (args.empty()) return err(usageError(format("%s 需要子命令：add、rm、push 或 list", kind)));
  const std::string& sub = args.front();
  if (sub != "add" && sub != "rm" && sub != "push" && sub != "list")
    return err(usageError(format("不认识的子命令 %q（%s 有 add、rm、push、list）", sub, kind)));
  auto p = parsePersonalArgs(args.subspan(1), personalSubOptions(kind, sub));
  if (!p) return err(p.error());
  if (sub == "add") return isSkill(kind) ? skillAdd(a, *p) : wikiAdd(a, *p);
  if (sub == "list") {
    if (!p->pos.empty()) return err(usageError(format("%s list 不接受参数 %q", kind, p->pos.front())));
    return personalList(a, kind, p->asJSON);
  }
  if (auto one = oneName(*p, kind, sub); !one) return one;
  const std::string& name = p->pos.front();
  if (sub == "push") return proposePush(a, kind, p->toGlobal ? kGlobalScope : "", name, p->message);
  if (p->toGlobal) return proposeDelete(a, kind, kGlobalScope, name, p->message);
  if (p->toProject) return proposeDelete(a, kind, "", name, p->message);
  return personalRemove(a, kind, name, p->message);
}

}  // namespace tovi::cli
