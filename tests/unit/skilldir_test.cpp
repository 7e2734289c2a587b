#include "knowledge/skilldir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "knowledge/digest.h"
#include "platform/private_files.h"
#include "platform/rooted.h"
#include "support/harness.h"

namespace tovi::knowledge {
namespace {

namespace fs = std::filesystem;
using content::File;
using platform::fileHandle;
using testing::tempDir;

fileHandle rootOf(const tempDir& d) { return *platform::openDirectory(d.path()); }

std::string text(const std::string& p) { return platform::readFile(p).value_or("<missing>"); }

// Every name below dir, links not followed, as "rel" strings.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<File> kSkill{{"SKILL.md", false, "---\nname: s\n---\n"}, {"bin/run", true, "#!/bin/sh\n"}};

marker markerFor(const std::vector<File>& files) { return marker{"snap1", *Digest(files), ""}; }

fsResult<void> write(const fileHandle& root, const std::vector<File>& files, const stepHook& hook = {}) {
  return writeSkill(root, ".claude/skills", "s", files, markerFor(files), hook);
}

dirState state(const fileHandle& root, const std::vector<File>& files = kSkill) {
  auto s = stateOf(root, ".claude/skills/s", *Digest(files));
  EXPECT_TRUE(s) << s.error().text;
  return s.value_or(dirState::absent);
}

TEST(SkillDir, WriteMakesACurrentManagedDirectory) {
  ::umask(022);
  tempDir d;
  auto root = rootOf(d);
  EXPECT_EQ(state(root), dirState::absent);
  ASSERT_TRUE(write(root, kSkill));
  EXPECT_EQ(state(root), dirState::current);
  EXPECT_EQ(tree(d.path()), (std::vector<std::string>{".claude", ".claude/skills", ".claude/skills/s",
                                                      ".claude/skills/s/.tovi-managed", ".claude/skills/s/SKILL.md",
                                                      ".claude/skills/s/bin", ".claude/skills/s/bin/run"}));
  struct stat st{};
  ::stat(d.file(".claude/skills/s/bin/run").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::stat(d.file(".claude/skills/s/SKILL.md").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto m = decodeMarker(text(d.file(".claude/skills/s/.tovi-managed")));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->snapshot, "snap1");
  EXPECT_EQ(m->source, m->local) << "the exec bit is read back from the mode";
  EXPECT_EQ(text(d.file(".claude/skills/s/.tovi-managed")),
            R"({"snapshot":"snap1","source":")" + m->source + R"(","local":")" + m->local + R"("})");

  const std::vector<File> next{{"SKILL.md", false, "v2"}};
  ASSERT_TRUE(write(root, next));
  EXPECT_EQ(state(root, next), dirState::current);
  EXPECT_EQ(tree(d.file(".claude/skills")), (std::vector<std::string>{"s", "s/.tovi-managed", "s/SKILL.md"}))
      << "the old copy and the temporary are gone";
}

// Files given in any order, with directories nested and shared between
// them, land each in its own place.
TEST(SkillDir, WriteFillsNestedDirectoriesInAnyOrder) {
  tempDir d;
  auto root = rootOf(d);
  const std::vector<File> files{{"a/b/c/deep", false, "1"},  {"SKILL.md", false, "---\nname: s\n---\n"},
                                {"a/top", false, "2"},       {"a/b/mid", false, "3"},
                                {"z/a/b/other", false, "4"}, {"a/b/c/deeper", false, "5"}};
  ASSERT_TRUE(write(root, files));
  EXPECT_EQ(state(root, files), dirState::current);
  for (const auto& f : files) EXPECT_EQ(text(d.file(".claude/skills/s/" + f.Path)), f.Data) << f.Path;
  auto back = dirFiles(root, ".claude/skills/s");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), files.size());
}

// Checked side by side, every verdict lands in its own query's place; a
// stop before the start leaves them all without one.
TEST(SkillDir, StatesOfManyDirectoriesKeepTheirPlaces) {
  tempDir d;
  auto root = rootOf(d);
  ASSERT_TRUE(write(root, kSkill));
  d.write(".claude/skills/own/SKILL.md", "mine");
  const std::string source = *Digest(kSkill);
  std::vector<stateQuery> queries;
  std::vector<dirState> want;
  for (int i = 0; i < 40; ++i) {
    const std::pair<stateQuery, dirState> cases[] = {
        {{".claude/skills/s", source}, dirState::current},
        {{".claude/skills/s", "other"}, dirState::stale},
        {{".claude/skills/own", source}, dirState::unmanaged},
        {{".claude/skills/none", source}, dirState::absent},
    };
    const auto& [q, w] = cases[i % 4];
    queries.push_back(q);
    want.push_back(w);
  }
  auto got = statesOf(root, queries, {});
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(got[i] && *got[i]) << i;
    EXPECT_EQ(**got[i], want[i]) << i;
  }
  for (const auto& r : statesOf(root, queries, [] { return true; })) EXPECT_FALSE(r);
}

TEST(SkillDir, StatesAfterChangesOnDisk) {
  struct row {
    const char* what;
    std::function<void(const tempDir&)> change;
    dirState want;
  };
  const row rows[] = {
      {"nothing", [](const tempDir&) {}, dirState::current},
      {"one byte edited", [](const tempDir& d) { d.write(".claude/skills/s/SKILL.md", "---\nname: S\n---\n"); },
       dirState::stale},
      {"exec bit dropped", [](const tempDir& d) { ::chmod(d.file(".claude/skills/s/bin/run").c_str(), 0644); },
       dirState::stale},
      {"a file added", [](const tempDir& d) { d.write(".claude/skills/s/extra", ""); }, dirState::stale},
      {"a nested marker added", [](const tempDir& d) { d.write(".claude/skills/s/bin/.tovi-managed", ""); },
       dirState::stale},
      {"a file swapped for a link",
       [](const tempDir& d) {
         fs::remove(d.file(".claude/skills/s/SKILL.md"));
         fs::create_symlink(d.write("elsewhere", "---\nname: s\n---\n"), d.file(".claude/skills/s/SKILL.md"));
       },
       dirState::stale},
      {"a file swapped for a directory",
       [](const tempDir& d) {
         fs::remove(d.file(".claude/skills/s/SKILL.md"));
         fs::create_directory(d.file(".claude/skills/s/SKILL.md"));
       },
       dirState::stale},
      {"marker with an extra key",
       [](const tempDir& d) {
         auto t = text(d.file(".claude/skills/s/.tovi-managed"));
         d.write(".claude/skills/s/.tovi-managed", t.substr(0, t.size() - 1) + R"(,"more":1})");
       },
       dirState::current},
      {"marker of 4097 bytes",
       [](const tempDir& d) { d.write(".claude/skills/s/.tovi-managed", std::string(4097, ' ')); }, dirState::stale},
      {"marker not JSON", [](const tempDir& d) { d.write(".claude/skills/s/.tovi-managed", "{"); }, dirState::stale},
      {"marker a directory",
       [](const tempDir& d) {
         fs::remove(d.file(".claude/skills/s/.tovi-managed"));
         fs::create_directory(d.file(".claude/skills/s/.tovi-managed"));
       },
       dirState::unmanaged},
      {"directory swapped for a link to a managed copy",
       [](const tempDir& d) {
         fs::rename(d.file(".claude/skills/s"), d.file("moved"));
         fs::create_symlink(d.file("moved"), d.file(".claude/skills/s"));
       },
       dirState::unmanaged},
      {"directory swapped for a file",
       [](const tempDir& d) {
         fs::remove_all(d.file(".claude/skills/s"));
         d.write(".claude/skills/s", "");
       },
       dirState::unmanaged},
  };
  for (const auto& r : rows) {
    ::umask(022);
    tempDir d;
    auto root = rootOf(d);
    ASSERT_TRUE(write(root, kSkill));
    r.change(d);
    EXPECT_EQ(state(root), r.want) << r.what;
  }
}

TEST(SkillDir, LinksPlantedOnTheWayNeverLeadOutside) {
  struct row {
    const char* link;  // the component replaced by a link
    bool toOutside;    // to a directory outside the root, else to one inside it
    bool written;      // the write succeeds
  };
  const row rows[] = {
      {".claude", true, false},
      {".claude/skills", true, false},
      {".claude/skills/s", true, false},
      {".claude/skills", false, true},  // a link that stays inside is followed
  };
  for (const auto& r : rows) {
    tempDir d, outside;
    outside.write(".tovi-managed", "");  // looks managed from the link's side
    outside.write("keep", "user's");
    const auto before = tree(outside.path());
    auto root = rootOf(d);
    fs::create_directories(fs::path(d.file(r.link)).parent_path());
    fs::create_directories(d.file(".agents/skills"));
    // A link committed to a repository is relative; an absolute one counts as leading outside.
    fs::create_symlink(r.toOutside ? outside.path() : "../.agents/skills", d.file(r.link));
    auto w = write(root, kSkill);
    EXPECT_EQ(w.has_value(), r.written) << r.link << ": " << (w ? "" : w.error().text);
    EXPECT_EQ(tree(outside.path()), before) << r.link;
    EXPECT_EQ(text(outside.file("keep")), "user's") << r.link;
    if (r.written) {
      EXPECT_EQ(text(d.file(".agents/skills/s/SKILL.md")), kSkill[0].Data);
    }
    for (const auto& name : tree(d.path()))
      EXPECT_EQ(name.find(".tovi-tmp-"), std::string::npos) << r.link << ": " << name;
  }
}

TEST(SkillDir, AFailedSwapKeepsThePreviousCopy) {
  struct row {
    const char* what;
    const char* at;
    bool removeOld;  // the old copy vanishes before it can be put back
    fsError::kind want;
  };
  const row rows[] = {
      {"rename fails", "swap", false, fsError::kind::other},
      {"old copy taken by another sync", "swap", true, fsError::kind::oldNotRestored},
      {"temporary swapped out", "files", false, fsError::kind::tempDirChanged},
  };
  for (const auto& r : rows) {
    ::umask(022);
    tempDir d;
    auto root = rootOf(d);
    ASSERT_TRUE(write(root, kSkill));
    const auto before = tree(d.path());
    stepHook hook = [&](std::string_view step) -> fsResult<void> {
      // A file system that cannot exchange two names: the swap takes two renames.
      if (step == std::string_view("exchange")) return std::unexpected(fsError{fsError::kind::other, "no exchange"});
      if (step != r.at) return {};
      if (step == std::string_view("files")) {
        for (const auto& name : tree(d.file(".claude/skills")))
          if (name.starts_with(".tovi-tmp-") && name.find('/') == std::string::npos)
            fs::remove(d.file(".claude/skills/" + name + "/.tovi-managed"));
        return std::unexpected(fsError{fsError::kind::other, "injected"});
      }
      if (r.removeOld)
        for (const auto& name : tree(d.file(".claude/skills")))
          if (name.starts_with(".tovi-old-") && name.find('/') == std::string::npos)
            fs::remove_all(d.file(".claude/skills/" + name));
      return std::unexpected(fsError{fsError::kind::other, "injected"});
    };
    auto w = write(root, {{"SKILL.md", false, "v2"}}, hook);
    ASSERT_FALSE(w) << r.what;
    EXPECT_EQ(w.error().k, r.want) << r.what << ": " << w.error().text;
    if (r.removeOld) {
      EXPECT_EQ(w.error().text, "injected；原来的目录没能放回去（再运行一次会重新写入）：它已被另一个同步删掉");
      EXPECT_EQ(tree(d.file(".claude/skills")), std::vector<std::string>{}) << "nothing half-written remains";
    } else {
      EXPECT_EQ(tree(d.path()), before) << r.what << ": the previous copy stays, nothing else remains";
      EXPECT_EQ(state(root), dirState::current) << r.what;
    }
  }
}

// A swap is one exchange where the file system has it: at no moment is the
// skill missing, and the old copy is gone afterwards.
TEST(SkillDir, ASwapExchangesTheCopiesInOneStep) {
  ::umask(022);
  tempDir d;
  auto root = rootOf(d);
  ASSERT_TRUE(write(root, kSkill));
  std::vector<std::string> seen;
  stepHook hook = [&](std::string_view step) -> fsResult<void> {
    seen.emplace_back(step);
    return {};
  };
  const std::vector<File> v2{{"SKILL.md", false, "v2"}};
  ASSERT_TRUE(write(root, v2, hook));
  EXPECT_EQ(seen, (std::vector<std::string>{"files", "exchange"})) << "no second rename";
  EXPECT_EQ(state(root, v2), dirState::current);
  EXPECT_EQ(tree(d.file(".claude/skills")), (std::vector<std::string>{"s", "s/.tovi-managed", "s/SKILL.md"}));
}

// What a run cut short leaves beside the skills, and what the next clean-up
// makes of it: an old copy set aside by a swap goes back when the skill is
// missing and the copy is whole; anything else of ours is removed.
TEST(SkillDir, CleanUpRepairsACutSwapAndRemovesTheRest) {
  struct row {
    std::string label;
    bool skillThere;
    bool copyWhole;
    std::string aside;  // the old copy's name
    bool restored;
  };
  const std::string old = ".tovi-old-s-0123456789ab";
  const row rows[] = {
      {"cut between the renames", false, true, old, true},
      {"cut after the new copy went in", true, true, old, false},
      {"cut while removing a copy", false, false, old, false},
      {"a dropped skill being removed", false, true, ".tovi-old-0123456789ab", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    ::umask(022);
    tempDir d;
    auto root = rootOf(d);
    ASSERT_TRUE(write(root, kSkill));
    fs::rename(d.file(".claude/skills/s"), d.file(".claude/skills/" + r.aside));
    if (!r.copyWhole) fs::remove(d.file(".claude/skills/" + r.aside + "/SKILL.md"));
    if (r.skillThere) {
      ASSERT_TRUE(write(root, {{"SKILL.md", false, "v2"}}));
    }
    ASSERT_TRUE(cleanLeftovers(root, {".claude/skills"}));
    std::vector<std::string> want;
    if (r.restored) want = {"s", "s/.tovi-managed", "s/SKILL.md", "s/bin", "s/bin/run"};
    if (r.skillThere) want = {"s", "s/.tovi-managed", "s/SKILL.md"};
    EXPECT_EQ(tree(d.file(".claude/skills")), want);
    if (r.restored) {
      EXPECT_EQ(state(root), dirState::current);
    }
  }
}

// A removal that stops partway (here at a tree deeper than the remover
// descends) keeps the copy's marker: the leftover is still known as ours.
TEST(SkillDir, ACopyRemovedPartwayKeepsItsMarker) {
  ::umask(022);
  tempDir d;
  auto root = rootOf(d);
  ASSERT_TRUE(write(root, kSkill));
  std::string deep = d.file(".claude/skills/s/deep");
  for (int i = 0; i < 300; ++i) deep += "/d";
  fs::create_directories(deep);
  ASSERT_FALSE(removeDropped(root, {}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d.file(".claude/skills"))) left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".tovi-old-")) << left[0];
  EXPECT_FALSE(fs::exists(d.file(".claude/skills/" + left[0] + "/SKILL.md")));
  EXPECT_TRUE(fs::is_regular_file(d.file(".claude/skills/" + left[0] + "/.tovi-managed")));
  auto managed = isManaged(root, ".claude/skills/" + left[0]);
  EXPECT_TRUE(managed && *managed);
}

TEST(SkillDir, LeftoversAndDroppedSkills) {
  ::umask(022);
  tempDir d;
  auto root = rootOf(d);
  d.write(".claude/skills/.tovi-tmp-a-0123456789ab/.tovi-managed", "");
  d.write(".claude/skills/.tovi-old-b-0123456789ab/.tovi-managed", "{}");
  d.write(".claude/skills/.tovi-tmp-c-0123456789ab/half", "");  // died before its marker: not ours to judge
  d.write(".claude/skills/own/SKILL.md", "");                   // the project's own skill
  ASSERT_TRUE(cleanLeftovers(root, {".claude/skills", ".agents/skills"}));
  EXPECT_EQ(
      tree(d.file(".claude/skills")),
      (std::vector<std::string>{".tovi-tmp-c-0123456789ab", ".tovi-tmp-c-0123456789ab/half", "own", "own/SKILL.md"}));

  for (auto t : kSkillTargetDirs) ASSERT_TRUE(writeSkill(root, t, "old", kSkill, markerFor(kSkill)));
  ASSERT_TRUE(writeSkill(root, ".claude/skills", "kept", kSkill, markerFor(kSkill)));
  auto removed = removeDropped(root, {"kept"});
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(*removed, std::vector<std::string>{"old"});
  EXPECT_FALSE(fs::exists(d.file(".claude/skills/old")));
  EXPECT_FALSE(fs::exists(d.file(".agents/skills/old")));
  EXPECT_TRUE(fs::exists(d.file(".claude/skills/kept/SKILL.md")));
  EXPECT_TRUE(fs::exists(d.file(".claude/skills/own/SKILL.md")));
}

TEST(RootedHandle, ReadRegularIn) {
  tempDir d;
  d.write("ok", std::string(4096, 'x'));
  d.write("big", std::string(4097, 'x'));
  fs::create_directory(d.file("dir"));
  fs::create_symlink(d.file("ok"), d.file("link"));
  ::mkfifo(d.file("fifo").c_str(), 0600);
  auto root = rootOf(d);
  struct row {
    const char* name;
    std::string want;  // the error text, empty for success
  };
  const row rows[] = {{"ok", ""},
                      {"big", "big 超过 4096 字节，tovi 不读取它"},
                      {"dir", "dir 不是普通文件，tovi 不读取它"},
                      {"link", "link 不是普通文件，tovi 不读取它"},
                      {"fifo", "fifo 不是普通文件，tovi 不读取它"}};
  for (const auto& r : rows) {
    auto got = platform::readRegularIn(root, r.name, 4096);
    EXPECT_EQ(got ? std::string() : got.error().text, r.want) << r.name;
  }
  auto out = platform::readRegularIn(root, "../x", 10);
  EXPECT_FALSE(out) << "nothing is read above the root";
}

TEST(RootedHandle, OpenVerified) {
  tempDir d;
  fs::create_directories(d.file("real/sub"));
  fs::create_symlink(d.file("real"), d.file("link"));
  EXPECT_TRUE(platform::openVerified(d.file("real/sub")));
  auto viaLink = platform::openVerified(d.file("link"));
  ASSERT_FALSE(viaLink);
  EXPECT_EQ(viaLink.error().text, d.file("link") + " 不是目录（可能是符号链接）");
  auto higher = platform::openVerified(d.file("link/sub"));
  ASSERT_FALSE(higher);
  EXPECT_EQ(higher.error().text, d.file("link/sub") + " 在检查之后变了：不是打开的那个目录");
}

}  // namespace
}  // namespace tovi::knowledge
