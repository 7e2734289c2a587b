/*
 * Installs the client's built-in skill in the home agent directories of employee machines and
 * keeps it up to date. An explicit install and the automatic check before a command both find the
 * configuration directory, rule out a missing home or another user's, and then call
 * refreshUserSkills. That function takes the lock, renders the files for the broker's origin,
 * refreshes one directory after another and writes the stamp last. The automatic path stops early
 * when skillsStamped finds the stamp current. Copies that were edited by hand or are not the
 * client's are reported and left as they are.
 */
#include "cli/knowledge/skills.h"

#include "apiwire/decode.h"
#include "apiwire/remote.h"
#include "base/format.h"
#include "broker/remote.h"
#include "cli/frame/commands.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/view_text.h"
#include "knowledge/digest.h"
#include "knowledge/skilldir.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/private_files.h"
#include "platform/rooted.h"
#include "skill/builtin.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kStampFile = "skills.json";
constexpr std::string_view kStampCheckedFile = "skills.checked";
constexpr std::string_view kLockName = "tovi-skills.lock";
constexpr std::string_view kSkillName = "tovi";
constexpr std::string_view kHomeVariable = "HOME";
// The most of skills.json and remote.json that is read; anything longer is
// not a file the client wrote.
constexpr std::size_t kSmallFileCap = 64 * 1024;

// Takes the directory path. The automatic refresh puts "tovi: " in front, the explicit install
// prints the line as it is.
constexpr std::string_view kModifiedLine = "%s 里的文件改过，没有更新；要换成新版，删掉这个目录再运行 tovi update";
constexpr std::string_view kForeignLine =
    "%s 不是 tovi 装的，没有改动；要交给 tovi 管理，删掉这个目录再运行 tovi update";

// Only the exact value "1" switches the updates off; "true" or "0" leaves them on.
bool skillUpdatesOff(const app& a) { return a.getenv("TOVI_NO_SKILL_UPDATE") == "1"; }

// Whether the automatic refresh stays out of this run.
bool skipsSkillCheck(const app& a, argList args) {
  return skillUpdatesOff(a) || skipsAtStartup(args, startupStep::skillRefresh);
}

// A pipe or device put in the file's place is refused, never waited on.
std::optional<std::string> readSmallFile(const std::string& path) {
  // Every read failure becomes nullopt, so callers treat an unreadable file like a missing one.
  auto data = platform::readFile(path, kSmallFileCap);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The content of skills.json: the digest of the set that the last completed refresh worked from.
struct stamp {
  std::string digest;
};

apiwire::decoded readValue(const apiwire::jsonValue& v, stamp& s) {
  return apiwire::readObject(v, "stamp", {{"digest", s.digest}});
}

// The key must stay the one readValue looks for, or each stamp written would fail to match.
std::string stampText(std::string_view digest) {
  apiwire::json j = apiwire::json::object();
  j["digest"] = digest;
  return j.dump();
}

std::string skillFileOf(const skillDir& d) { return d.path + "/SKILL.md"; }

// The employee variant for this machine's broker, and its digest.
struct employeeSet {
  std::vector<content::File> files;
  std::string digest;
};

// The digest covers the rendered files, so a new broker origin that changes their text makes both
// the stamp and the installed copies out of date.
std::expected<employeeSet, std::string> employeeSetForOrigin(const std::string& origin) {
  employeeSet set{skill::employeeSkillFilesFor(origin), {}};
  auto digest = knowledge::Digest(set.files);
  if (!digest) return std::unexpected(digest.error());
  set.digest = std::move(*digest);
  return set;
}

std::expected<employeeSet, std::string> employeeSetFor(const std::string& configDir) {
  return employeeSetForOrigin(remoteBrokerOrigin(configDir));
}

// Comparing the stamp with this build's texts takes a digest, and with it
// libcrypto, which costs more than a short command. Once the stamp has
// matched, a marker beside it names the stamp file, the broker origin and
// the executable that compared; while all three are the same, the stamp is
// current without the digest.
std::string stampCheckedText(const platform::fileStamp& stampFile, const platform::fileStamp& image,
                             std::string_view origin) {
  // The stamp file's own file stamp is part of the text, so rewriting skills.json invalidates the
  // marker. The whole text is compared; one differing line is enough to fall back to the digest.
  return platform::stampLine(stampFile) + "\n" + platform::stampLine(image) + "\n" + std::string(origin) + "\n";
}

// Brings the skill in dir (a home skill directory) up to the set, unless
// the copy there was changed by hand or is not the client's.
std::expected<skillOutcome, std::string> refreshSkillDir(const std::string& dir, const employeeSet& set) {
  if (auto made = platform::mkdirAll(dir, 0755); !made) return std::unexpected(made.error().text);
  auto root = platform::openDirectory(dir);
  if (!root) return std::unexpected(root.error().text);
  // The root is already the skill directory itself, hence ".". Clearing happens before the copy is
  // examined and possibly rewritten.
  if (auto cleaned = knowledge::cleanLeftovers(*root, {"."}); !cleaned) return std::unexpected(cleaned.error().text);

  const std::string name(kSkillName);
  auto write = [&]() -> std::expected<skillOutcome, std::string> {
    // The digest is stored as the marker's source; the next refresh compares it to tell a current
    // copy from an old one.
    auto written =
        knowledge::writeSkill(*root, ".", name, set.files, {.snapshot = {}, .source = set.digest, .local = {}});
    if (!written) return std::unexpected(written.error().text);
    return skillOutcome::written;
  };
  // Unlike the sync, a copy changed by hand is reported and left alone.
  auto found = knowledge::readSkillDir(*root, name);
  if (!found) return std::unexpected(found.error().text);
  if (found->k == knowledge::skillDirRead::kind::absent) return write();
  if (found->k == knowledge::skillDirRead::kind::unmanaged) return skillOutcome::foreign;
  // This must come before the digest comparison: an edited copy whose marker still names the
  // current digest would otherwise count as current, and an edited old copy would be overwritten.
  // The test for a missing marker also guards the dereference after it.
  if (!found->mark || !knowledge::filesAsWritten(*root, name, *found->mark)) return skillOutcome::modified;
  if (found->mark->source == set.digest) return skillOutcome::current;
  return write();
}

outcome installSkills(app& a) {
  // On a machine that uses a local socket this is a silent success. The skips below print their
  // reason and do not fail the command either.
  const auto dir = employeeDir(a);
  if (!dir) return {};
  if (skillUpdatesOff(a)) return a.print("没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n");
  const std::string home = a.getenv(kHomeVariable);
  if (home.empty()) return a.print(format("没有安装技能文件（找不到主目录：没有设 %s）\n", kHomeVariable));
  if (skillsOfOtherUser(a, home))
    return a.eprint(
        "tovi: 没有安装技能文件：tovi 现在以另一个用户运行（比如 sudo），不能写你的主目录；请不加 sudo 再运行一次 tovi "
        "update\n");
  auto dirs = refreshUserSkills(a, *dir, home);
  // A held lock means another process is doing the same work, so this is a message and not a
  // failure.
  if (!dirs && dirs.error().busy)
    return a.print("技能文件这次没有更新：另一个 tovi 正在更新它们，下次运行 tovi 时再更新\n");
  if (!dirs) return err(fail(exitCode::failed, format("没有装好技能文件：%v", dirs.error().text)));
  // Written copies are gathered first because they share one sentence, while modified and foreign
  // ones get a line each. Current copies add nothing, so a run with nothing to do prints nothing.
  std::vector<std::string> written;
  for (const auto& d : *dirs)
    if (d.outcome == skillOutcome::written) written.push_back(skillFileOf(d));
  std::string report;
  if (!written.empty()) report += format("已安装员工版技能：%s，新建 agent 会话后生效\n", joinTexts(written, "、"));
  for (const auto& d : *dirs) {
    if (d.outcome == skillOutcome::modified) report += format(kModifiedLine, d.path) + "\n";
    if (d.outcome == skillOutcome::foreign) report += format(kForeignLine, d.path) + "\n";
  }
  return report.empty() ? outcome{} : a.print(report);
}

}  // namespace

std::optional<std::string> employeeDir(const app& a) {
  // A failed lookup counts as "not an employee machine", and a socket path marks a machine with a
  // local broker.
  auto where = locate(a);
  if (!where || !where->socketPath.empty()) return std::nullopt;
  return where->configDir;
}

std::string remoteBrokerOrigin(const std::string& configDir) {
  // Without this test an empty directory would turn the path into one at the root of the file
  // system.
  if (configDir.empty()) return {};
  const auto text = readSmallFile(configDir + "/" + std::string(broker::kRemoteJSON));
  if (!text) return {};
  const auto cfg = apiwire::decodeRemoteConfig(*text);
  return cfg ? skill::brokerOriginFromRemoteURL(cfg->url) : std::string();
}

bool skillsStamped(const std::string& configDir) {
  std::optional<platform::fileStamp> stampFile;
  // The same call fills stampFile, which ties the marker to the file that was read.
  const auto text = platform::readFile(configDir + "/" + std::string(kStampFile), kSmallFileCap, stampFile);
  if (!text) return false;
  const auto s = apiwire::decodeRecord<stamp>(*text);
  // A stamp that cannot be decoded counts as out of date, so it leads to a refresh and not to an
  // error.
  if (!s) return false;
  // Read on each check, even when the marker exists, so a change of broker in remote.json is
  // noticed.
  const std::string origin = remoteBrokerOrigin(configDir);
  const auto image = platform::runningImageStamp();
  const std::string checkedPath = configDir + "/" + std::string(kStampCheckedFile);
  std::optional<std::string> checked;
  // Without both file stamps there is no marker text; the marker is then neither read nor written
  // and the digest decides.
  if (stampFile && image) checked = stampCheckedText(*stampFile, *image, origin);
  if (checked && readSmallFile(checkedPath) == *checked) return true;
  const auto set = employeeSetForOrigin(origin);
  const bool current = set && set->digest == s->digest;
  // Written only after a match, so the marker cannot vouch for an old stamp. A failed write is
  // ignored because it merely costs the digest again next time.
  if (current && checked) (void)platform::writePrivate(checkedPath, *checked);
  return current;
}

bool skillsOfOtherUser(const app& a, const std::string& home) {
  // A missing hook gives -1, and an unknown user id is not treated as another user.
  const int euid = a.euid ? a.euid() : -1;
  if (euid < 0) return false;
  // Decided before the owner is looked up, because sudo may set HOME to root's own directory,
  // where the owner comparison would find no difference.
  if (euid == 0 && !a.getenv("SUDO_UID").empty()) return true;
  if (!a.homeOwner) return false;
  const auto [owner, known] = a.homeOwner(home);
  // With user id 1000, a home owned by 1001 gives true; an owner that cannot be determined gives
  // false.
  return known && owner != euid;
}

std::expected<std::vector<skillDir>, refreshFailure> refreshUserSkills(const app& a, const std::string& configDir,
                                                                       const std::string& home) {
  // Held in a local until the function returns, so the copies and the stamp are written under one
  // lock.
  auto lock = platform::lockFile(configDir, std::string(kLockName), a.now ? a.now() : platform::wallClock::now());
  if (!lock) {
    if (lock.error().kind == platform::lockRefusal::busy) return std::unexpected(refreshFailure{true, {}});
    return std::unexpected(refreshFailure{false, lock.error().cause.text});
  }
  const auto set = employeeSetFor(configDir);
  if (!set) return std::unexpected(refreshFailure{false, set.error()});
  std::vector<skillDir> dirs;
  for (const auto target : knowledge::kSkillTargetDirs) {
    const std::string d = home + "/" + std::string(target);
    const std::string path = d + "/" + std::string(kSkillName);
    auto outcome = refreshSkillDir(d, *set);
    // The first failure ends the refresh before the stamp is written. A later run starts over and
    // finds the directories already done current.
    if (!outcome) return std::unexpected(refreshFailure{false, format("%s：%s", path, outcome.error())});
    dirs.push_back({path, *outcome});
  }
  // Saved even if some copies were modified or foreign: the stamp says the refresh ran for this
  // set, not that every copy equals it. Otherwise the automatic check would repeat the same
  // warning before each command.
  if (auto saved = platform::writePrivate(configDir + "/" + std::string(kStampFile), stampText(set->digest)); !saved)
    return std::unexpected(refreshFailure{false, saved.error().msg});
  return dirs;
}

outcome installSkillsCommand(app& a, std::string_view word, argList args) {
  if (!args.empty()) return err(usageError(format("%s 不接受参数", word)));
  return installSkills(a);
}

void installSkillsAfter(app& a) {
  // A failure becomes a printed line here and is not returned, so it cannot change the result of
  // the command that called this.
  auto done = installSkills(a);
  if (!done) (void)a.eprint(format("tovi: %s\n", done.error().msg));
}

void autoInstallSkills(app& a, argList args) {
  if (skipsSkillCheck(a, args)) return;
  const auto dir = employeeDir(a);
  if (!dir) return;
  const std::string home = a.getenv(kHomeVariable);
  // The stamp check comes before the owner check, so a machine that is up to date stops without
  // looking up who owns the home directory.
  if (home.empty() || skillsStamped(*dir) || skillsOfOtherUser(a, home)) return;
  auto dirs = refreshUserSkills(a, *dir, home);
  if (!dirs) {
    // Failures stay silent unless TOVI_DEBUG is set, since the user asked for another command. A
    // busy lock is not mentioned even then.
    if (!dirs.error().busy && !a.getenv("TOVI_DEBUG").empty())
      (void)a.eprint(format("tovi: 更新技能文件失败：%v\n", dirs.error().text));
    return;
  }
  std::string report;
  for (const auto& d : *dirs) {
    if (d.outcome == skillOutcome::written)
      report += format("tovi: 已更新员工版技能：%s，新建 agent 会话后生效\n", skillFileOf(d));
    if (d.outcome == skillOutcome::modified) report += "tovi: " + format(kModifiedLine, d.path) + "\n";
    if (d.outcome == skillOutcome::foreign) report += "tovi: " + format(kForeignLine, d.path) + "\n";
  }
  if (!report.empty()) (void)a.eprint(report);
}

}  // namespace tovi::cli
