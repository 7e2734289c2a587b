// The building blocks of the credential views: the header line of list, the layer
// column with its shadow notes, the repository marks of list --json and the
// name check before anything is printed.
#include "cli/credentials/credentials.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

using apiwire::CredentialList;
using apiwire::CredentialMeta;

// Each row pairs a broker reply (project, refused) with a local projectChoice, and listHeader must
// return exactly one line for the pair. A project in the reply comes first, so blog with several
// candidates prints as the current project. With no project, the candidate list beats a refusal:
// refused "x" with several still asks for --project.
TEST(ListHeader, FirstRuleThatApplies) {
  const projectChoice none{};
  const projectChoice chosen{"shop", false, {}, {}};
  const projectChoice repo{"shop", true, "h.io/acme/shop", {}};
  // An empty name with two candidates is the ambiguous case; the candidates are printed in this
  // order, shop before blog.
  const projectChoice several{"", false, {}, {"shop", "blog"}};
  struct row {
    std::string project, refused;
    projectChoice choice;
    std::string want;
  };
  const row rows[] = {
      {"shop", "shop", repo, "按仓库 h.io/acme/shop 认出项目 shop，但这台主机不能用它；只有基础环境的凭证"},
      {"shop", "", repo, "按仓库 h.io/acme/shop 认出项目 shop"},
      {"blog", "", several, "当前项目：blog"},
      {"", "", several, "这个仓库的远程地址对应多个项目：shop、blog；用 --project 指定"},
      {"", "x", several, "这个仓库的远程地址对应多个项目：shop、blog；用 --project 指定"},
      {"", "shop", chosen, "项目 shop 不能用；只有基础环境的凭证"},
      {"", "shop", none, "当前目录属于项目 shop，但你不能用它；只有基础环境的凭证"},
      {"shop", "", chosen, "当前项目：shop"},
      {"", "", none, "不在项目里"},
  };
  for (const auto& r : rows) {
    CredentialList list;
    list.project = r.project;
    list.refused = r.refused;
    EXPECT_EQ(listHeader(list, r.choice), r.want);
  }
}

CredentialMeta meta(std::string name, std::vector<std::string> env, std::string source, std::string environment = {},
                    std::vector<std::string> shadowed = {}) {
  CredentialMeta m;
  m.name = std::move(name);
  m.env = std::move(env);
  m.source = std::move(source);
  m.environment = std::move(environment);
  m.shadowed = std::move(shadowed);
  return m;
}

// A shadow note is grouped by the layer of the earlier row that holds the name. For the base row,
// A and B come from the project row and C from the personal one. D sits in a row of unknown layer
// and Q in no earlier row, so both fall to the general wording. Groups follow first appearance,
// and the repeated A is kept.
TEST(LayerTexts, LabelsEnvironmentsAndShadows) {
  const std::vector<CredentialMeta> rows = {
      meta("p", {"A", "B"}, "project", "prod"),
      meta("me", {"C"}, "personal", "laptop"),
      meta("odd", {"D"}, "elsewhere"),
      meta("own", {"E"}, "project_own", "", {"Z"}),
      meta("base", {"A", "B", "C", "D", "Q"}, "base", "", {"A", "C", "D", "B", "Q", "A"}),
  };
  // Entries match rows by index and the loop runs to rows.size(), so a new row needs its text at
  // the same position.
  const std::string want[] = {
      "［项目环境 prod］",
      "［个人环境］",  // no environment for the personal layer
      "",              // unknown layer: no column at all
      "［项目自有］（Z 被前面的环境覆盖）",
      "［基础环境］（A、B、A 被项目环境覆盖）（C 被个人环境覆盖）（D、Q 被前面的环境覆盖）",
  };
  const layerTexts layers(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(layers.of(i), want[i]) << i;
}

TEST(LayerTexts, FirstRowShadowsNameTheEarlierLayer) {
  // The row's own A does not count as the one that shadows it, so the note names no layer.
  const std::vector<CredentialMeta> rows = {meta("b", {"A"}, "base", "", {"A"})};
  EXPECT_EQ(layerTexts(rows).of(0), "［基础环境］（A 被前面的环境覆盖）");
}

TEST(MarkRepoProject, MembersSortedAndValuesKeptAsWritten) {
  const projectChoice repo{"shop", true, "h.io/acme/shop", {}};
  // Only top-level members are sorted, by byte, which puts Zed before credentials. Values keep
  // their text, such as 1.50, 1e3 and the inner space. The escaped quote and brace inside "s" must
  // not end the value early. The old project_source "x" is replaced, not doubled.
  auto marked = markRepoProject(
      R"( {"project":"shop","credentials":[{"n":1.50, "s":"a\u00e9\"}"}],"project_source":"x","Zed":1e3} )", repo);
  ASSERT_TRUE(marked) << marked.error().msg;
  EXPECT_EQ(*marked, R"({"Zed":1e3,"credentials":[{"n":1.50, "s":"a\u00e9\"}"}],"project":"shop",)"
                     R"("project_remote":"h.io/acme/shop","project_source":"repo"})");
  // null counts as an empty object: the two repository marks are added, but no project member.
  auto fromNull = markRepoProject("null", repo);
  ASSERT_TRUE(fromNull);
  EXPECT_EQ(*fromNull, R"({"project_remote":"h.io/acme/shop","project_source":"repo"})");
}

// Names in any order come out sorted; a name given twice keeps its last
// value, wherever the two stand.
TEST(EnvReply, NamesSortedAndTheLastValueKept) {
  // A null value becomes an empty string; C is neither dropped nor an error.
  auto got = apiwire::decodeEnvResponse(R"({"env":{"B":"1","A":"2","C":null,"B":"3","AA":"4","A":"5","D":"6"}})");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->env, (envMap{{"A", "5"}, {"AA", "4"}, {"B", "3"}, {"C", ""}, {"D", "6"}}));
}

TEST(CheckNames, RefusesInByteOrderBeforePrinting) {
  EXPECT_TRUE(checkNames({{"A", "1"}, {"B", "2"}}));
  // Two names are bad here, and the first in byte order is reported: PATH sorts before "bad name"
  // because capitals precede small letters.
  auto reserved = checkNames({{"ZED", "1"}, {"PATH", "/x"}, {"bad name", "2"}});
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().code, 1);
  EXPECT_EQ(reserved.error().msg, "broker 返回了系统保留的环境变量名 PATH，已拒绝使用");
  // Now the malformed name sorts first and wins over PATH. Its newline is printed escaped, which
  // keeps the message on one line.
  auto malformed = checkNames({{"ZED", "1"}, {"A\nB", "2"}, {"PATH", "/x"}});
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().msg, "broker 返回了格式不对的环境变量名 \"A\\nB\"，已拒绝使用");
  // An empty value is still exported, as ''. The underscore sorts after the capitals, so _X comes
  // last.
  auto lines = exportLines({{"_X", ""}, {"B", "b"}, {"A1", ""}, {"A", "a"}});
  ASSERT_TRUE(lines) << lines.error().msg;
  EXPECT_EQ(*lines, "export A='a'\nexport A1=''\nexport B='b'\nexport _X=''\n");
}

}  // namespace
}  // namespace tovi::cli
