// sync: plan with the broker, then write every missing or stale skill into
// both agent skill directories of the work tree, under the work tree's sync
// lock, and report.
#include "cli/knowledge/sync.h"

#include <filesystem>
#include <map>
#include <set>

#include "apiwire/json.h"
#include "base/format.h"
#include "cli/frame/app.h"
#include "cli/frame/handlers.h"
#include "gitwork/worktree.h"
#include "gitwork/worktree_handles.h"
#include "knowledge/digest.h"
#include "knowledge/exclude.h"
#include "platform/interrupt.h"
#include "skill/builtin.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;
using knowledge::dirState;
using knowledge::kSkillTargetDirs;

constexpr std::string_view kLockName = "tovi-sync.lock";
constexpr std::string_view kInterrupted = "被中断";

constexpr optionDef kOptions[] = {
    {.name = "--dir",
     .verbatim = true,
     .noInline = true,
     .missing = "--dir 后面要跟一个目录",
     .valueName = "目录",
     .valueIs = valueKind::directory},
    {.name = "--json", .kind = optionKind::flag},
};
constexpr optionGrammar kGrammar{
    .options = kOptions, .pos = positionals::refuse, .posRefusal = "sync 不接受参数 %q", .flagValue = ""};

failure interrupted() { return fail(exitCode::failed, std::string(kInterrupted)); }

// What a run shares: the cancellation of its requests and waits.
struct runContext {
  app& a;
  std::shared_ptr<broker::cancelContext> ctx;
  bool cancelled() const { return ctx->cancelled(); }
  // The sleep returns false to end the wait. Cancellation is tested before and after sleeping, so
  // one that arrives during the sleep is noticed as soon as it ends. Both functions capture this,
  // so the waiter must not outlive the context.
  platform::lockWaiter waiter() const {
    return {[this] { return a.now(); },
            [this](std::chrono::milliseconds d) {
              if (cancelled()) return false;
              a.sleep(d);
              return !cancelled();
            }};
  }
};

// The ran flag is not set here, while applyPlan sets it to true. The renderers use it to tell a
// sync that did not happen from one that found nothing to do.
syncReport earlyExit(std::string root, std::string note) {
  syncReport r;
  r.root = std::move(root);
  r.note = std::move(note);
  return r;
}

std::vector<content::File> asFiles(const std::vector<skill::file>& files) {
  std::vector<content::File> out;
  for (const auto& f : files) out.push_back({f.path, false, f.data});
  return out;
}

result<std::string> digestOf(const std::vector<content::File>& files) {
  auto d = knowledge::Digest(files);
  if (!d) return err(fail(exitCode::failed, d.error()));
  return *d;
}

// Returns the plan with the built-in skill first, then the broker's, each with a state per target
// directory. Files are fetched only for skills that need writing, and all fetches end before
// applyPlan writes, so a failed download leaves the skill directories unchanged.
result<syncPlan> planSync(const runContext& run, const client& c, const platform::fileHandle& root,
                          const std::vector<std::string>& remotes, bool employee) {
  auto plan = obtainPlan(c, remotes);
  if (!plan) return plan;
  // The broker's list is set aside so that the built-in skill can take the first place in the
  // plan.
  std::vector<plannedSkill> broker = std::move(plan->skills);
  plan->skills.clear();

  plannedSkill builtin;
  builtin.name = "tovi";
  builtin.files = asFiles(skill::ToviFiles(employee ? skill::variant::employee : skill::variant::container,
                                           skill::brokerOriginFromRemoteURL(c.base)));
  auto src = digestOf(*builtin.files);
  if (!src) return err(src.error());
  // The digest of the files serves as the source, so a client with different built-in text sees
  // its older copy as stale.
  builtin.source = *src;
  plan->skills.push_back(std::move(builtin));

  // With no snapshot the broker's skills are left out and the plan holds just the built-in one.
  if (!plan->snapshot.empty()) {
    std::string wikiPage;
    for (auto& s : broker) {
      s.source = s.digest;
      // The wiki skill also depends on a page built into the client, so that page's digest joins
      // the source: "ab" from the broker and "cd" for the page give "ab+cd". A client with a new
      // page thus rewrites the skill even if the broker's digest is unchanged.
      if (s.name == "wiki") {
        if (wikiPage.empty()) {
          auto d = digestOf({{"SKILL.md", false, std::string(skill::wikiSkillPage())}});
          if (!d) return err(d.error());
          wikiPage = *d;
        }
        s.source += "+" + wikiPage;
      }
      plan->skills.push_back(std::move(s));
    }
  }

  // Every directory is only read here, so all are checked side by side up
  // front; the verdicts are taken in plan order below.
  std::vector<knowledge::stateQuery> queries;
  // The sources must be final by now, as they are copied into the queries. The order is skill
  // first, then target: with two targets, the second skill's first directory is query 2. The loop
  // below steps q in the same order, and changing one loop means changing the other.
  for (const auto& s : plan->skills)
    for (auto target : kSkillTargetDirs) queries.push_back({std::string(target) + "/" + s.name, s.source});
  auto states = knowledge::statesOf(root, queries, [&] { return run.cancelled(); });
  std::size_t q = 0;
  for (auto& s : plan->skills) {
    if (run.cancelled()) return err(interrupted());
    bool needed = false;
    for (std::size_t t = 0; t < std::size(kSkillTargetDirs); ++t, ++q) {
      const std::string& path = queries[q].path;
      // A query that came back without a verdict is checked again here on its own.
      auto st = states[q] ? std::move(*states[q]) : knowledge::stateOf(root, path, s.source);
      if (!st) return err(fail(exitCode::failed, format("无法读取 %s：%v", path, st.error().text)));
      s.state[t] = *st;
      // One absent or stale directory is enough to need the files; current and unmanaged ones do
      // not ask for them.
      needed = needed || *st == dirState::absent || *st == dirState::stale;
    }
    // The built-in skill already has its files and is not fetched.
    if (!needed || s.files) continue;
    auto files = fetchSkill(c, *plan, s);
    if (!files) return err(files.error());
    s.files = std::move(*files);
  }
  return plan;
}

std::string nativePath(const std::string& root, std::string_view target, std::string_view name) {
  // The root "/" is replaced by an empty string, so target "t" and name "n" give "/t/n" and not
  // "//t/n".
  return format("%s/%s/%s", root == "/" ? "" : root, target, name);
}

// Works in a fixed order: the exclude file, then the skills, then the removal of dropped ones. An
// error returns at once and does not undo what was already written.
result<syncReport> applyPlan(const runContext& run, const syncPlan& plan, const gitwork::workTreeHandles& h,
                             const std::string& root, std::span<const platform::fileHandle> others) {
  syncReport r;
  r.root = root;
  r.snapshot = plan.snapshot;
  r.project = plan.project;
  r.note = plan.note;
  r.shadowed = plan.shadowed;
  r.blocked = plan.blocked;
  r.ran = true;

  std::set<std::string> written, skipped;
  std::map<std::string, std::set<std::string>> entries;
  for (const auto& s : plan.skills)
    for (std::size_t t = 0; t < std::size(kSkillTargetDirs); ++t) {
      // The state is kept per directory, so a skill that is unmanaged in one target and stale in
      // the other is reported both as skipped and as written. Unmanaged directories get no exclude
      // entry, since they belong to the project.
      if (s.state[t] == dirState::unmanaged)
        skipped.insert(s.name);
      else
        entries[std::string(kSkillTargetDirs[t])].insert(s.name);
    }
  // Done before any skill is written, so git does not list the new directories as untracked in
  // between. If it fails, no skill has been written yet.
  if (auto ok = knowledge::updateExclude(run.waiter(), h.common(), h.root, entries, others); !ok)
    return err(fail(exitCode::failed, format("无法更新 info/exclude：%v", ok.error().text)));

  for (const auto& s : plan.skills)
    for (std::size_t t = 0; t < std::size(kSkillTargetDirs); ++t) {
      // These are the same two states for which planSync obtained the files, so the two tests must
      // change together.
      if (s.state[t] != dirState::absent && s.state[t] != dirState::stale) continue;
      if (run.cancelled()) return err(interrupted());
      auto w =
          knowledge::writeSkill(h.root, kSkillTargetDirs[t], s.name, s.files.value_or(std::vector<content::File>{}),
                                knowledge::marker{plan.snapshot, s.source, ""});
      if (!w) {
        // Reported apart from other write errors because running the command again can solve it.
        if (w.error().k == knowledge::fsError::kind::tempDirChanged)
          return err(
              fail(exitCode::failed,
                   format("写 skill %s 时目录被改动了，没有写入（多半是另一个同步在同时运行），请再运行一次", s.name)));
        return err(fail(exitCode::failed,
                        format("无法写入 %s：%v", nativePath(root, kSkillTargetDirs[t], s.name), w.error().text)));
      }
      written.insert(s.name);
    }
  // The last chance to stop before directories are deleted.
  if (run.cancelled()) return err(interrupted());
  // Without a snapshot the plan names just the built-in skill, and removing everything else would
  // delete the skills of earlier syncs.
  if (!plan.snapshot.empty()) {
    std::set<std::string> kept;
    // Every planned name is kept, including those that were current or unmanaged and so were not
    // written.
    for (const auto& s : plan.skills) kept.insert(s.name);
    auto removed = knowledge::removeDropped(h.root, kept);
    if (!removed) return err(fail(exitCode::failed, format("无法删除不再需要的 skill：%v", removed.error().text)));
    r.removed = std::move(*removed);
  }
  r.written = knowledge::sortedSet(written);
  r.skipped = knowledge::sortedSet(skipped);
  return r;
}

std::vector<std::string> targetDirs() { return {std::begin(kSkillTargetDirs), std::end(kSkillTargetDirs)}; }

// The caller must hold the sync lock: the first step deletes temporary directories, which could
// otherwise belong to a sync still at work.
result<syncReport> syncLocked(runContext& run, const gitwork::workTreeHandles& h, const std::string& absDir,
                              const gitwork::workTree& wt) {
  if (auto ok = knowledge::cleanLeftovers(h.root, targetDirs()); !ok)
    return err(fail(exitCode::failed, format("无法清理 %s 里上次留下的临时目录：%v", wt.root, ok.error().text)));
  broker::clientEnv env = brokerEnv(run.a);
  // The broker gets the path as the user gave it, made absolute, while the work tree was found
  // through the resolved one.
  env.cwd = absDir;
  auto where = broker::locate(env);
  if (!where) return err(where.error());
  auto c = broker::open(env, *where);
  if (!c) return err(c.error());
  c->ctx = run.ctx;
  // No socket path means the broker is reached remotely, the same test employeeDir uses; it
  // selects the variant of the built-in skill.
  const bool employee = where->socketPath.empty();
  auto plan = planSync(run, *c, h.root, wt.remotes, employee);
  // A 409 is answered by planning once more from the start, with a new plan and newly read states.
  // A second 409 is returned as the error.
  if (!plan && plan.error().status == 409) plan = planSync(run, *c, h.root, wt.remotes, employee);
  if (!plan) return err(plan.error());
  return applyPlan(run, *plan, h, wt.root, gitwork::otherWorkTrees(h, wt));
}

// The directory to sync, absolute, its links resolved, and its absolute
// form as given (sent to the broker as the working directory).
struct syncDir {
  std::string absolute;
  std::string resolved;
};

result<syncDir> resolveDir(const app& a, const std::string& given) {
  std::string dir = given;
  // An omitted --dir arrives as an empty string and means the working directory.
  if (dir.empty()) {
    if (!a.getwd) return err(fail(exitCode::failed, format("无法确定当前目录：%v", "no working directory")));
    auto wd = a.getwd();
    if (!wd) return err(fail(exitCode::failed, format("无法确定当前目录：%v", wd.error().msg)));
    dir = *wd;
  }
  std::error_code ec;
  // Normalising works on the text alone, so "/a/b/../c/" becomes "/a/c/" and the loop below then
  // drops the final slash. The root "/" stays, since the loop stops at one character.
  std::string abs = fs::absolute(dir, ec).lexically_normal().string();
  if (ec) return err(fail(exitCode::failed, format("目录 %s 打不开：%v", dir, ec.message())));
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  auto resolved = platform::resolveLinks(abs);
  if (!resolved) return err(fail(exitCode::failed, format("目录 %s 不存在或打不开", abs)));
  auto st = platform::lookNoFollow(*resolved);
  // The path has its links resolved already, so a look that does not follow links sees the
  // directory itself.
  if (!st || st->kind != platform::entryKind::directory) return err(fail(exitCode::failed, format("%s 不是目录", abs)));
  return syncDir{abs, *resolved};
}

// Root under sudo in a work tree that another user owns: what it would
// write (skill directories, the exclude file, a lock) would be root's, and
// every later sync of the tree's owner would fail on them.
bool sudoInOthersTree(const app& a, const std::string& root) {
  // Unlike skillsOfOtherUser, SUDO_UID is not enough here: in a tree that root owns, files written
  // by root cause no trouble, and an unknown owner does not stop the sync.
  if (!a.euid || a.euid() != 0 || a.getenv("SUDO_UID").empty() || !a.homeOwner) return false;
  const auto [owner, known] = a.homeOwner(root);
  return known && owner != 0;
}

result<syncReport> runSync(app& a, const std::string& given) {
  // Declared before the interrupt scope and therefore destroyed after it, so the context pointer
  // given to that scope stays valid while it is watching.
  runContext run{a, std::make_shared<broker::cancelContext>()};
  // The first SIGINT or SIGTERM cancels the run; a second one ends the process.
  platform::interruptScope watching(broker::cancelContext::onInterrupt, run.ctx.get(), true, true);
  auto dir = resolveDir(a, given);
  if (!dir) return err(dir.error());
  auto wt = gitwork::findWorkTree(dir->resolved);
  if (!wt) return err(fail(exitCode::failed, wt.error().msg));
  // Early exits are reports with a note, not errors, so the command still succeeds outside a
  // repository.
  if (!wt->found) return earlyExit("", "不在 git 仓库里");
  if (sudoInOthersTree(a, wt->root))
    return err(fail(exitCode::failed,
                    format("tovi 现在以 root 运行（sudo），而工作树 %s 属于另一个用户：同步写下的文件会归 root 所有，"
                           "之后不加 sudo 的同步就改不了它们；请不加 sudo 再运行一次 tovi sync",
                           wt->root)));
  const std::string home = a.getenv("HOME");
  // Checked before the tree is opened; a repository rooted in the home directory would have its
  // skills written into the user's own agent directories.
  if (platform::isHomeDir(home, wt->root)) return earlyExit(wt->root, "仓库的根是主目录");
  auto h = gitwork::openWorkTree(*wt);
  if (!h) return err(h.error());
  // The same question is put to the opened handles, because those are what the sync writes
  // through.
  if (h->isHome(home)) return earlyExit(wt->root, "仓库的根是主目录");
  auto lock = platform::takeLock(run.waiter(), h->git, std::string(kLockName));
  // An error is a real failure or an interrupted wait. A successful result without a lock means
  // the wait ran out, and that becomes a note.
  if (!lock) return err(run.cancelled() ? interrupted() : lock.error());
  if (!*lock) return earlyExit(wt->root, "另一个同步正在这个工作树里运行，等了 5 秒还没结束");
  auto report = syncLocked(run, *h, dir->absolute, *wt);
  // Cancellation overrides whatever syncLocked returned, be it a failed request or a finished
  // report. The temporary directories are cleared while the lock is still held, and an error in
  // clearing them is ignored.
  if (run.cancelled()) {
    (void)knowledge::cleanLeftovers(h->root, targetDirs());
    return err(interrupted());
  }
  return report;
}

// Any layer other than the two tested reads as the default one.
std::string layerLabel(std::string_view layer) {
  if (layer == "personal") return "个人";
  if (layer == "project") return "项目级";
  return "默认级";
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += sep;
    out += i;
  }
  return out;
}

// Readers of the JSON can tell null, when no sync ran, from an empty list, when a sync ran and had
// nothing to name.
apiwire::json namesOrNull(const syncReport& r, const std::vector<std::string>& names) {
  if (!r.ran) return nullptr;
  apiwire::json list = apiwire::json::array();
  for (const auto& n : names) list.push_back(n);
  return list;
}

apiwire::json shadowsOrNull(const syncReport& r, const std::vector<syncShadow>& list) {
  if (!r.ran) return nullptr;
  apiwire::json out = apiwire::json::array();
  for (const auto& s : list) {
    apiwire::json j = apiwire::json::object();
    j["name"] = s.name;
    j["layer"] = s.layer;
    // The key is left out when no layer is covered, as the list is used for blocked skills as well
    // as shadowed ones.
    if (!s.over.empty()) j["over"] = s.over;
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

optionTable syncOptions() { return kOptions; }

result<syncArgs> parseSyncArgs(argList args) {
  auto parsed = parseOptions(kGrammar, args);
  if (!parsed) return err(parsed.error());
  return syncArgs{parsed->value("--dir"), parsed->has("--json")};
}

std::string renderSyncReport(const syncReport& r) {
  // When no sync ran, the note is the whole report. After a completed run it is added as the last
  // line instead.
  if (!r.ran && !r.note.empty()) return format("没有同步：%s\n", r.note);
  std::string out;
  // Three cases: a snapshot with a project, a snapshot for which no project matched, and no
  // snapshot at all. The snapshot is cut to seven characters, so "0123456789" shows as "0123456".
  if (!r.snapshot.empty() && !r.project.empty())
    out += format("项目: %s（快照 %s）\n", r.project, r.snapshot.substr(0, 7));
  else if (!r.snapshot.empty())
    out += "项目: （没有对上，只同步通用的内容）\n";
  else
    out += "内容仓库还没有连接\n";
  if (!r.written.empty()) out += format("已更新: %s\n", joined(r.written, ", "));
  if (!r.removed.empty()) out += format("已删除: %s\n", joined(r.removed, ", "));
  if (r.written.empty() && r.removed.empty()) out += "已是最新\n";
  if (!r.skipped.empty()) out += format("跳过（项目自己的）: %s\n", joined(r.skipped, ", "));
  for (const auto& s : r.shadowed) {
    // One skill can cover several layers; their labels are joined into a single sentence, worded
    // differently when the covering skill is the user's own.
    std::vector<std::string> labels;
    for (const auto& o : s.over) labels.push_back(layerLabel(o));
    if (s.layer == "personal")
      out += format("你的个人 skill %s 盖住了%s的同名 skill\n", s.name, joined(labels, "、"));
    else
      out += format("%s的 skill %s 盖住了%s的同名 skill\n", layerLabel(s.layer), s.name, joined(labels, "、"));
  }
  for (const auto& b : r.blocked)
    out += format("%s skill %s 和不可覆盖的默认级 skill 同名，没有下发\n", layerLabel(b.layer), b.name);
  if (!r.note.empty()) out += format("注意：%s\n", r.note);
  return out;
}

// All nine keys are written even for an early exit, where the five lists are null and the note
// holds the reason.
result<std::string> encodeSyncReport(const syncReport& r) {
  apiwire::json j = apiwire::json::object();
  j["root"] = r.root;
  j["snapshot"] = r.snapshot;
  j["project"] = r.project;
  j["written"] = namesOrNull(r, r.written);
  j["removed"] = namesOrNull(r, r.removed);
  j["skipped"] = namesOrNull(r, r.skipped);
  j["note"] = r.note;
  j["shadowed"] = shadowsOrNull(r, r.shadowed);
  j["blocked"] = shadowsOrNull(r, r.blocked);
  try {
    // A root that is not UTF-8 is written with U+FFFD in place of its bad bytes.
    return j.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const apiwire::json::exception& e) {
    return err(fail(exitCode::failed, format("无法编码输出：%v", e.what())));
  }
}

outcome syncCommand(app& a, std::string_view, argList args) {
  auto parsed = parseSyncArgs(args);
  if (!parsed) return err(parsed.error());
  auto report = runSync(a, parsed->dir);
  if (!report) return err(report.error());
  // An early exit goes through the same two output forms as a completed run, so --json yields an
  // object in both cases.
  if (!parsed->json) return a.print(renderSyncReport(*report));
  auto body = encodeSyncReport(*report);
  if (!body) return err(body.error());
  return printJSON(a, *body);
}

}  // namespace tovi::cli
