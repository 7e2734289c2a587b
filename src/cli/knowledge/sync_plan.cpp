// The sync's exchange with the broker: the plan request (with the fall-back
// for brokers that know only the first version) and the download of one
// skill, each reply checked whole before anything touches the disk.
#include <set>

#include "base/format.h"
#include "base/urlpath.h"
#include "cli/knowledge/sync.h"
#include "content/casefold.h"
#include "knowledge/digest.h"
#include "skill/builtin.h"

namespace tovi::cli {
namespace {

// Both time limits are in milliseconds: 5 seconds for the plan request and 30 seconds for the
// download of one skill.
constexpr millis kPlanTimeout{5000};
constexpr millis kSkillTimeout{30000};
// This caps the encoded reply as it is received, while kMaxSkillBytes caps the sum of the decoded
// file data. The cap is 16 MiB against 8 MiB, so the encoding may add as much again before the
// download is cut off.
constexpr std::size_t kSkillReplyCap = 16777216;
constexpr std::size_t kMaxSkills = 97;
constexpr std::size_t kMaxFiles = 200;
constexpr std::size_t kMaxWikiFiles = 2501;
constexpr std::size_t kMaxSkillBytes = 8388608;
constexpr std::string_view kFallbackNote = "broker 还不支持个人内容，这次只同步了默认级和项目级";
constexpr std::string_view kDigestMismatch = "broker 返回的内容和它声明的摘要不一致";

bool knownLayer(std::string_view l) { return l == "default" || l == "project" || l == "personal"; }

// Lower-case hex digits only, at most 64 of them. An empty snapshot passes, since there is then no
// character to object to.
bool validSnapshot(std::string_view s) {
  return s.size() <= 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

result<std::string> requestSync(const client& c, const std::vector<std::string>& remotes, int version) {
  auto body = apiwire::encodeSyncRequest(version, remotes);
  if (!body) return err(fail(exitCode::failed, format("无法编码请求：%v", body.error())));
  auto reply = c.post("/v1/content/sync", *body, kPlanTimeout);
  if (!reply) return err(contentError(reply.error()));
  return reply;
}

// Returns "." once no slash is left, which ends the walk up in checkSkillShape: "a/b/c" gives
// "a/b", then "a", then ".".
std::string parentOf(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

// Only the exit code changes, from notFound to failed. The status stays in the failure, and
// obtainPlan depends on that to recognise a 400.
failure contentError(failure f) {
  if (f.is(exitCode::notFound)) f.setCode(exitCode::failed);
  return f;
}

outcome checkSyncResponse(const apiwire::SyncResponse& r) {
  if (!validSnapshot(r.snapshot))
    return err(fail(exitCode::failed, format("broker 返回的快照 %q 格式不对", r.snapshot)));
  if (!r.project.empty() && !content::validProjectName(r.project))
    return err(fail(exitCode::failed, format("broker 返回的项目名 %q 格式不对", r.project)));
  if (r.skills.size() > kMaxSkills)
    return err(fail(exitCode::failed, format("broker 给了 %d 个 skill，超过上限 %d", r.skills.size(), kMaxSkills)));
  // The set holds views into r.skills, which outlives it, so no name is copied.
  std::set<std::string_view> seen;
  for (const auto& s : r.skills) {
    if (!content::validSkillName(s.name))
      return err(fail(exitCode::failed, format("broker 给的 skill 名字 %q 不合法", s.name)));
    // The name "tovi" is refused even though it may be well formed, so a broker skill can never
    // enter the plan under it.
    if (s.name == "tovi") return err(fail(exitCode::failed, format("broker 给的 skill 用了保留的名字 %s", s.name)));
    if (!seen.insert(s.name).second) return err(fail(exitCode::failed, format("broker 给的 skill %s 重复了", s.name)));
    // An empty layer is accepted for an assigned skill, but each layer it shadows must be a known
    // one.
    if (!s.layer.empty() && !knownLayer(s.layer))
      return err(fail(exitCode::failed, format("broker 给的 skill %s 来自不认识的层 %q", s.name, s.layer)));
    for (const auto& l : s.shadows)
      if (!knownLayer(l))
        return err(fail(exitCode::failed, format("broker 给的 skill %s 盖住了不认识的层 %q", s.name, l)));
  }
  if (r.blocked.size() > kMaxSkills)
    return err(
        fail(exitCode::failed, format("broker 给了 %d 个没有下发的 skill，超过上限 %d", r.blocked.size(), kMaxSkills)));
  for (const auto& b : r.blocked) {
    if (!content::validSkillName(b.name))
      return err(fail(exitCode::failed, format("broker 给的 skill 名字 %q 不合法", b.name)));
    // Unlike an assigned skill, a blocked one must name its layer; an empty string fails here.
    if (!knownLayer(b.layer))
      return err(fail(exitCode::failed, format("broker 给的 skill %s 来自不认识的层 %q", b.name, b.layer)));
  }
  return {};
}

result<syncPlan> obtainPlan(const client& c, const std::vector<std::string>& remotes) {
  syncPlan plan;
  auto body = requestSync(c, remotes, 2);
  // Only status 400 leads to the second attempt; any other failure, such as a timeout, is returned
  // at once. The version is recorded in the plan because fetchSkill must ask in the same version
  // later.
  if (!body && body.error().status == 400) {
    plan.version = 1;
    plan.note = std::string(kFallbackNote);
    body = requestSync(c, remotes, 1);
  }
  if (!body) return err(body.error());
  auto reply = apiwire::decodeRecord<apiwire::SyncResponse>(*body);
  if (!reply) return err(undecodable(reply.error()));
  // The reply is checked before any of it is copied into the plan, so a single bad entry rejects
  // the whole plan.
  if (auto ok = checkSyncResponse(*reply); !ok) return err(ok.error());
  plan.snapshot = reply->snapshot;
  plan.project = reply->project;
  for (const auto& s : reply->skills)
    if (!s.shadows.empty()) plan.shadowed.push_back({s.name, s.layer, s.shadows});
  for (const auto& b : reply->blocked) plan.blocked.push_back({b.name, b.layer, {}});
  for (const auto& s : reply->skills) {
    plannedSkill p;
    p.name = s.name;
    p.digest = s.digest;
    plan.skills.push_back(std::move(p));
  }
  return plan;
}

outcome checkSkillShape(std::string_view skill, const std::vector<content::File>& files) {
  std::set<std::string> paths;
  for (const auto& f : files)
    if (!paths.insert(content::lowerText(f.Path)).second)
      return err(fail(exitCode::failed, format("broker 给的 skill %s 里有重复的路径 %q", skill, f.Path)));
  // The paths are already in lower case here, so a file "Docs" clashes with "docs/a.md": the walk
  // from "docs/a.md" reaches "docs", which is in the set. Such a pair could not be written on a
  // file system that ignores case.
  for (const auto& p : paths)
    for (std::string up = parentOf(p); up != "."; up = parentOf(up))
      if (paths.contains(up))
        return err(fail(exitCode::failed, format("broker 给的 skill %s 里 %q 既是文件又是目录", skill, up)));
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const auto& f : files) names.push_back(f.Path);
  if (auto dir = content::gitDirectoryIn(names))
    return err(
        fail(exitCode::failed,
             format("broker 给的 skill %s 里的目录 %q 像 git 仓库（有 HEAD、objects 和 refs），不写入", skill, *dir)));
  return {};
}

result<std::vector<content::File>> checkSkillFiles(const plannedSkill& s, const apiwire::SkillFiles& reply) {
  if (reply.name != s.name)
    return err(fail(exitCode::failed, format("%s（要的是 %s，给的是 %q）", kDigestMismatch, s.name, reply.name)));
  // The wiki has its own, higher limit: 2501 files are accepted for it, and 200 for any other
  // skill.
  const std::size_t limit = s.name == "wiki" ? kMaxWikiFiles : kMaxFiles;
  if (reply.files.size() > limit)
    return err(fail(exitCode::failed,
                    format("broker 给的 skill %s 有 %d 个文件，超过上限 %d", s.name, reply.files.size(), limit)));
  std::set<std::string> paths;
  std::size_t total = 0;
  std::vector<content::File> files;
  files.reserve(reply.files.size());
  for (const auto& f : reply.files) {
    // A file inside a ".git" directory would become git's configuration or
    // hooks for anyone running git in the skill directory.
    if (!content::validSyncedPath(f.path))
      return err(fail(exitCode::failed, format("broker 给的 skill %s 里有不合法的路径 %q", s.name, f.path)));
    if (!paths.insert(content::lowerText(f.path)).second)
      return err(fail(exitCode::failed, format("broker 给的 skill %s 里有重复的路径 %q", s.name, f.path)));
    total += f.data.size();
    // The running total is tested before the file is copied, so the copies never exceed the limit.
    // Exactly 8388608 bytes still pass.
    if (total > kMaxSkillBytes)
      return err(fail(exitCode::failed, format("broker 给的 skill %s 超过 %d MiB", s.name, 8)));
    files.push_back({f.path, f.exec, f.data});
  }
  if (auto ok = checkSkillShape(s.name, files); !ok) return err(ok.error());
  auto digest = knowledge::Digest(files);
  if (!digest) return err(fail(exitCode::failed, digest.error()));
  // Three digests must agree: the plan's, the one the reply declares and the one computed from the
  // files. This ties the download to the plan, not merely to itself.
  if (reply.digest != s.digest || *digest != reply.digest)
    return err(fail(exitCode::failed, format("%s（skill %s）", kDigestMismatch, s.name)));
  return files;
}

void withOwnWikiPage(std::vector<content::File>& files) {
  // The comparison ignores letter case and covers the whole path, so "skill.md" is removed while
  // "docs/SKILL.md" stays. Without this the added page could clash with the broker's.
  std::erase_if(files, [](const content::File& f) { return content::equalFold(f.Path, "SKILL.md"); });
  files.push_back({"SKILL.md", false, std::string(skill::wikiSkillPage())});
}

result<std::vector<content::File>> fetchSkill(const client& c, const syncPlan& plan, const plannedSkill& s) {
  std::string query = "project=" + queryEscape(plan.project) + "&snapshot=" + queryEscape(plan.snapshot);
  if (plan.version == 2) query += "&v=2";
  auto body = c.doCapped("GET", "/v1/content/skills/" + pathEscape(s.name) + "?" + query, nullptr, kSkillTimeout,
                         kSkillReplyCap);
  if (!body) return err(contentError(body.error()));
  auto reply = apiwire::decodeRecord<apiwire::SkillFiles>(*body);
  if (!reply) return err(undecodable(reply.error()));
  return checkSkillReply(s, *reply);
}

result<std::vector<content::File>> checkSkillReply(const plannedSkill& s, const apiwire::SkillFiles& reply) {
  // The digest covers the files as the broker sent them, so this check must come before the page
  // is replaced.
  auto files = checkSkillFiles(s, reply);
  if (!files || s.name != "wiki") return files;
  // The client's own page goes in last, so the set is checked again with
  // it: a broker directory of that name must not meet it half-way through
  // the writes.
  withOwnWikiPage(*files);
  // For example, a broker file "SKILL.md/x" passes the first check but fails here, because
  // "SKILL.md" is now a file as well.
  if (auto ok = checkSkillShape(s.name, *files); !ok) return err(ok.error());
  return files;
}

}  // namespace tovi::cli
