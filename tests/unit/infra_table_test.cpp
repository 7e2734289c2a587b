// The infrastructure table against an independent copy of its published
// form: words, operation, positional bounds, option lists and the E, R, P
// columns of every row, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/infra/infra.h"

namespace tovi::cli {
namespace {

using words = std::vector<std::string_view>;

// One row of the expected table. The fields follow the column order of the initializers in
// published(), which are positional, so moving a field here means moving that column in every row.
struct expectedRow {
  // Position of the row in infraCommands(), counted from 0. The comparison looks the row up by
  // this number, so a row inserted in the middle shifts all the numbers after it.
  int index;
  // The words as typed, separated by single blanks: one word as in "accounts", or up to three as
  // in "domain token rotate". The first word is the group.
  std::string_view name;
  // Not unique: "ses creds" and "ses env" both map to ses.creds, and "paseo-provider login" shares
  // paseo.provider.list with "paseo-provider list". It is empty for "status" alone.
  std::string_view op;
  // Lowest and highest number of positional arguments, both inclusive. Equal bounds demand an
  // exact count, as the 2 and 2 of "port open"; 0 and 1 make a single argument optional.
  int minPos;
  int maxPos;
  // Options listed with a value, without their leading dashes. The same word can change its column
  // between commands: "host" stands here for "paseo adopt" but among the bools for "paseo-provider
  // add".
  words values;
  // Each word here also stands in values of the same row, so an option that becomes required has
  // to be kept in both lists.
  words required;
  words bools;
  // Like required, a subset of values; just the free-text options txt, note and use-case occur.
  words verbatim;
  // Stands for a check pointer that is not null. Only its presence is compared, so a row wired to
  // the wrong check function would still pass this table.
  bool hasCheck;
  // True for three rows: "project up", "server create" and "paseo create".
  bool egress;
  // False does not mean that the command has no project: "machines" and "paseo list" have false
  // here and still take the project option.
  bool inProject;
  // True for "project up", "project down" and "project status", the rows that have both an
  // optional positional argument and a project option.
  bool projectArg;
};

// Copied column by column from the command table of the documentation.
const std::vector<expectedRow>& published() {
  // clang-format off
  static const std::vector<expectedRow> rows = {
    {0, "project init", "project.init", 1, 1, {}, {}, {"up", "no-eip"}, {}, true, false, false, false},
    {1, "project up", "project.up", 0, 1, {"zone", "project"}, {}, {"no-eip", "no-tovi"}, {}, false, true, true, true},
    {2, "project down", "project.down", 0, 1, {"project"}, {}, {}, {}, false, false, true, true},
    {3, "project status", "project.status", 0, 1, {"project"}, {}, {}, {}, false, false, true, true},
    {4, "server create", "server.create", 0, 0, {"project", "aws", "region", "type", "name", "disk"}, {}, {"no-eip", "no-tovi"}, {}, true, true, true, false},
    {5, "server resize", "server.resize", 1, 1, {"type", "disk", "project"}, {}, {}, {}, true, false, true, false},
    {6, "server delete", "server.delete", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {7, "server list", "server.list", 0, 0, {"project"}, {}, {}, {}, false, false, true, false},
    {8, "server stop", "server.stop", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {9, "server start", "server.start", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {10, "server reboot", "server.reboot", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {11, "server re-enroll", "server.re_enroll", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {12, "cloudfront ensure", "cloudfront.ensure", 1, 1, {"project", "server"}, {"project", "server"}, {}, {}, false, false, true, false},
    {13, "cloudfront status", "cloudfront.status", 1, 1, {"project"}, {"project"}, {}, {}, false, false, true, false},
    {14, "cloudfront prepare", "cloudfront.prepare", 1, 1, {"project", "domain", "revision", "dns-mode"}, {"project", "domain", "revision"}, {"www"}, {}, true, false, true, false},
    {15, "cloudfront activate", "cloudfront.activate", 1, 1, {"project", "change", "revision"}, {"project", "change", "revision"}, {}, {}, true, false, true, false},
    {16, "cloudfront unbind", "cloudfront.unbind", 1, 1, {"project", "revision"}, {"project", "revision"}, {"cancel-pending"}, {}, true, false, true, false},
    {17, "dns add", "dns.add", 1, 1, {"to", "txt", "mx", "priority", "ttl", "project", "zone"}, {}, {"no-proxy"}, {"txt"}, true, false, true, false},
    {18, "dns remove", "dns.remove", 1, 1, {"project", "txt"}, {}, {}, {"txt"}, true, false, true, false},
    {19, "dns list", "dns.list", 0, 0, {"project"}, {}, {}, {}, false, false, true, false},
    {20, "port open", "port.open", 2, 2, {"from", "note", "project"}, {"from", "note"}, {"udp"}, {"note"}, true, false, true, false},
    {21, "port close", "port.close", 2, 2, {"project"}, {}, {}, {}, true, false, true, false},
    {22, "port list", "port.list", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {23, "domain search", "domain.search", 1, 1, {"limit", "cf", "gd", "nc", "project"}, {}, {}, {}, true, false, true, false},
    {24, "domain buy", "domain.buy", 1, 1, {"years", "cf", "gd", "nc", "project", "registrar"}, {}, {}, {}, true, false, true, false},
    {25, "domain onboard", "domain.onboard", 1, 1, {"registrar", "account", "cf", "project"}, {"registrar"}, {"disable-auto-renew"}, {}, true, false, false, false},
    {26, "domain status", "domain.status", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {27, "domain add", "domain.add", 1, 1, {"cf"}, {}, {}, {}, false, false, false, false},
    {28, "domain remove", "domain.remove", 1, 1, {}, {}, {}, {}, false, false, false, false},
    {29, "domain settings", "domain.settings", 1, 1, {"project", "visitor-location-headers", "origin-pulls"}, {}, {}, {}, true, false, false, false},
    {30, "domain token", "domain.token.create", 1, 1, {"project"}, {}, {"read-only"}, {}, false, false, true, false},
    {31, "domain token status", "domain.token.status", 0, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {32, "domain token rotate", "domain.token.rotate", 0, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {33, "domain token revoke-old", "domain.token.revoke_old", 0, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {34, "domain token delete", "domain.token.delete", 0, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {35, "accounts", "account.list", 0, 0, {}, {}, {}, {}, false, false, false, false},
    {36, "machines", "machine.list", 0, 0, {"project"}, {}, {}, {}, false, false, false, false},
    {37, "paseo create", "paseo.create", 1, 1, {"project", "zone", "type", "disk", "aws", "region", "origins"}, {}, {"no-eip", "no-tovi"}, {}, true, true, true, false},
    {38, "paseo adopt", "paseo.adopt", 1, 1, {"host", "project"}, {}, {"restart"}, {}, true, false, true, false},
    {39, "paseo list", "paseo.list", 0, 0, {"project"}, {}, {}, {}, false, false, false, false},
    {40, "paseo password", "paseo.password", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {41, "paseo rotate", "paseo.rotate", 1, 1, {"project"}, {}, {"restart"}, {}, false, false, true, false},
    {42, "paseo update", "paseo.update", 1, 1, {"version", "project"}, {}, {"restart"}, {}, true, false, true, false},
    {43, "paseo-provider add", "paseo.provider.add", 1, 2, {"agent", "label", "version", "country", "project"}, {"agent"}, {"host"}, {}, true, false, true, false},
    {44, "paseo-provider list", "paseo.provider.list", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {45, "paseo-provider check", "paseo.provider.check", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {46, "paseo-provider update", "paseo.provider.update", 2, 2, {"version", "project"}, {}, {}, {}, true, false, true, false},
    {47, "paseo-provider remove", "paseo.provider.remove", 2, 2, {"project"}, {}, {"purge", "force"}, {}, false, false, true, false},
    {48, "paseo-provider login", "paseo.provider.list", 2, 2, {"project"}, {}, {}, {}, false, false, true, false},
    {49, "ses setup", "ses.setup", 0, 0, {"project", "zone", "aws", "region", "mail-from"}, {}, {"dmarc"}, {}, true, false, true, false},
    {50, "ses status", "ses.status", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {51, "ses creds", "ses.creds", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {52, "ses env", "ses.creds", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {53, "ses rotate", "ses.rotate", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {54, "ses revoke-old", "ses.revoke_old", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {55, "ses delete", "ses.delete", 0, 0, {"project", "zone", "region"}, {}, {}, {}, false, false, true, false},
    {56, "ses production-access", "ses.production_access", 0, 0, {"project", "zone", "region", "website-url", "use-case", "mail-type", "contact-email"}, {}, {}, {"use-case"}, true, false, true, false},
    {57, "ses events", "ses.events", 0, 0, {"project", "config-set", "endpoint", "types", "topic", "aws", "region"}, {"config-set", "endpoint"}, {}, {}, true, false, true, false},
    {58, "s3 create", "s3.create", 1, 1, {"project", "aws", "region", "cors"}, {}, {"public-read", "versioning"}, {}, true, false, true, false},
    {59, "s3 list", "s3.list", 0, 0, {"project"}, {}, {}, {}, false, false, true, false},
    {60, "s3 status", "s3.status", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {61, "s3 update", "s3.update", 1, 1, {"project", "cors", "abort-incomplete-multipart-days", "expire-prefix", "days"}, {}, {"public-read", "private", "versioning", "no-versioning", "clear-cors", "clear-lifecycle", "sync-policy"}, {}, true, false, true, false},
    {62, "s3 creds", "s3.creds", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {63, "s3 env", "s3.creds", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {64, "s3 rotate", "s3.rotate", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {65, "s3 revoke-old", "s3.revoke_old", 1, 1, {"project"}, {}, {}, {}, false, false, true, false},
    {66, "s3 delete", "s3.delete", 1, 1, {"project"}, {}, {"force"}, {}, false, false, true, false},
    {67, "rekognition setup", "rekognition.setup", 0, 0, {"project", "collection", "aws", "region"}, {"collection"}, {}, {}, true, false, true, false},
    {68, "rekognition list", "rekognition.list", 0, 0, {"project"}, {}, {}, {}, false, false, true, false},
    {69, "rekognition status", "rekognition.status", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {70, "rekognition creds", "rekognition.creds", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {71, "rekognition env", "rekognition.creds", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {72, "rekognition rotate", "rekognition.rotate", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {73, "rekognition revoke-old", "rekognition.revoke_old", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {74, "rekognition delete", "rekognition.delete", 0, 0, {"project", "collection", "region"}, {}, {}, {}, false, false, true, false},
    {75, "status", "", 1, 1, {}, {}, {}, {}, false, false, false, false},
  };
  // clang-format on
  return rows;
}

// Walks the expected rows and compares each with the real row at the same index. Since the order
// is part of the comparison, swapping two rows in the real table fails here even when their
// contents are unchanged.
TEST(InfraTable, EveryRowMatchesThePublishedTable) {
  const auto rows = infraCommands();
  // Both sizes must hold before the loop: it indexes rows without a bounds check, and a fatal
  // assertion stops the test first. The count also catches a row added to the real table, which
  // the loop over the expected rows would never visit.
  ASSERT_EQ(rows.size(), 76u);
  ASSERT_EQ(published().size(), 76u);
  for (const expectedRow& want : published()) {
    // The comparisons below carry no message of their own; the trace adds the command's name to
    // each failure.
    SCOPED_TRACE(want.name);
    const infraCmd& got = rows[static_cast<std::size_t>(want.index)];
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.op, want.op);
    EXPECT_EQ(got.minPos, want.minPos);
    EXPECT_EQ(got.maxPos, want.maxPos);
    // Vectors compare element by element, so the order of the option words counts as well as the
    // words themselves.
    EXPECT_EQ(got.values, want.values);
    EXPECT_EQ(got.required, want.required);
    EXPECT_EQ(got.bools, want.bools);
    EXPECT_EQ(got.verbatim, want.verbatim);
    EXPECT_EQ(got.check != nullptr, want.hasCheck);
    EXPECT_EQ(got.egress, want.egress);
    EXPECT_EQ(got.inProject, want.inProject);
    EXPECT_EQ(got.projectArg, want.projectArg);
    // Only status files nothing and so builds no body.
    EXPECT_EQ(static_cast<bool>(got.params), !want.op.empty());
  }
}

// Collects the indexes for which worksOnProject is false: "project init", "domain add", "domain
// remove", "accounts" and "status". The result is not simply the inProject column: "domain
// onboard", "domain settings", "machines" and "paseo list" have false there, yet they take a
// project option and are absent from this list.
TEST(InfraTable, RowsWithoutAProjectAreTheFiveKnownOnes) {
  std::vector<std::size_t> without;
  const auto rows = infraCommands();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!worksOnProject(rows[i])) without.push_back(i);
  EXPECT_EQ(without, (std::vector<std::size_t>{0, 27, 28, 35, 75}));
}

// An operation reads when its rows say so; every row of it agrees.
bool isRead(std::string_view op) {
  // Keeps an unknown name from counting as a read: with no matching row, reads would stay true and
  // the function would answer yes for "DNS.LIST".
  bool found = false;
  bool reads = true;
  for (const infraCmd& row : infraCommands()) {
    if (row.op != op) continue;
    found = true;
    // Several rows can share an operation, so the answers are joined with "and". For ses.creds
    // both "ses creds" and "ses env" must be marked; one unmarked row turns the whole operation
    // into a write.
    reads = reads && row.reads;
  }
  return found && reads;
}

// Proves set equality in two halves: each listed operation reads, and the table marks no more
// distinct operations than the list holds. An operation that becomes a read needs its name in the
// list and both counts raised.
TEST(InfraTable, ReadOperationsAreTheKnownOnes) {
  int reads = 0;
  for (auto op : {"s3.list",
                  "dns.list",
                  "s3.creds",
                  "port.list",
                  "s3.status",
                  "ses.creds",
                  "paseo.list",
                  "ses.status",
                  "server.list",
                  "account.list",
                  "machine.list",
                  "domain.search",
                  "domain.status",
                  "paseo.password",
                  "project.status",
                  "rekognition.list",
                  "cloudfront.status",
                  "rekognition.creds",
                  "rekognition.status",
                  "domain.token.status",
                  "paseo.provider.list"})
    reads += isRead(op);
  // Each true adds 1, so 21 is reached only when all the names pass. A failure shows the sum, not
  // which name fell out.
  EXPECT_EQ(reads, 21);
  // The empty name does match a row, "status", so it is that row's own flag that makes the answer
  // false; "DNS.LIST" fails because it matches no row.
  for (auto op : {"", "project.init", "paseo.provider.check", "dns.add", "DNS.LIST"}) EXPECT_FALSE(isRead(op)) << op;
  // A set, because rows sharing an operation must count once: the three "env" rows and
  // "paseo-provider login" repeat operations of other rows.
  std::set<std::string_view> readOps;
  for (const infraCmd& row : infraCommands())
    if (row.reads) readOps.insert(row.op);
  EXPECT_EQ(readOps.size(), 21u);
}

TEST(InfraTable, GroupWordsReachTheHandler) {
  // These are the 14 distinct first words of the table. A command with a new first word has to be
  // added here by hand, since nothing in this test derives the list from the rows.
  for (std::string_view g : {"project", "server", "cloudfront", "dns", "port", "domain", "accounts", "machines",
                             "paseo", "paseo-provider", "ses", "s3", "rekognition", "status"})
    EXPECT_TRUE(isInfraGroup(g)) << g;
  // The match is on the whole first word and its exact case: "Project" and the cut-off "paseo-"
  // are refused, and so is "domain token", which is two words of a name rather than a group.
  for (std::string_view w : {"", "whoami", "Project", "domain token", "paseo-", "ssh"})
    EXPECT_FALSE(isInfraGroup(w)) << w;
}

TEST(InfraTable, SubcommandsOfAGroupInTableOrder) {
  // "token" comes from the two-word row "domain token" and "status" from "domain status". The rows
  // "domain token status", "domain token rotate" and the like add nothing, so neither word shows
  // up twice.
  EXPECT_EQ(infraSubcommands("domain"),
            (words{"search", "buy", "onboard", "status", "add", "remove", "settings", "token"}));
  EXPECT_EQ(infraSubcommands("dns"), (words{"add", "remove", "list"}));
  // A command of a single word forms a group without sub-words, which gives an empty list rather
  // than its own name.
  EXPECT_EQ(infraSubcommands("accounts"), words{});
  // Every group against the words of its rows, split the long way: the
  // group "paseo" takes nothing from "paseo-provider", three-word rows give
  // no sub-word.
  for (const infraCmd& any : infraCommands()) {
    // The outer loop runs over rows, not over distinct groups, so a group such as "domain" is
    // checked once for each of its rows. That costs repeated work but leaves no group out.
    const std::string_view group = groupOf(any.name);
    words want;
    for (const infraCmd& row : infraCommands()) {
      auto w = fields(row.name);
      // Exactly two words are needed: one word has no sub-word, and three words would offer their
      // middle one. The search in want keeps the first occurrence and thereby table order.
      if (w.size() == 2 && w[0] == group && std::ranges::find(want, w[1]) == want.end()) want.push_back(w[1]);
    }
    EXPECT_EQ(infraSubcommands(group), want) << group;
  }
  // The group is the first word however many follow, and a name without a blank is its own group.
  EXPECT_EQ(groupOf("domain token status"), "domain");
  EXPECT_EQ(groupOf("accounts"), "accounts");
}

}  // namespace
}  // namespace tovi::cli
