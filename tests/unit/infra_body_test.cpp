// Command lines of the infrastructure rows and the exact bodies they build:
// member names, order, what is left out, what is sent even when empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/infra/infra.h"

namespace tovi::cli {
namespace {

// Pairs one command line with the JSON text it must produce. The two are compared as strings, not
// as parsed JSON, so swapping two members of a body fails the case even though the JSON would mean
// the same.
struct bodyCase {
  // Words as a shell would hand them over, already split and unquoted: `--project=shop` is one
  // word and ` GoDaddy ` keeps its blanks. Must not be empty, because the tests take `front()` and
  // then skip one word.
  std::vector<std::string> line;  // the group word first
  // A view, so it has to point at text that outlives the table; string literals do.
  std::string_view body;
};

// The bodies assume the context of the first test, one address and one remote. Near-identical rows
// pin down small differences: `--priority 0` is sent as `"priority":0`, while `--ttl 0` leaves
// `ttl` out. A `--type` of blanks is trimmed to nothing and dropped, and so is `--dns-mode=`, yet
// `port open` without `--project` sends `"project":""`, and `domain onboard` without `--account`
// sends `"account":""`. `8100-8000` goes out as from 8100 to 8000, not swapped. The coverage test
// below walks this same table, so deleting a row can fail there too.
const bodyCase kCases[] = {
    // project
    {{"project", "init", "shop"}, R"({"name":"shop","remotes":["github.com/acme/shop"]})"},
    {{"project", "init", "shop", "--up", "--no-eip"},
     R"({"name":"shop","remotes":["github.com/acme/shop"],"up":true,"eip":false})"},
    {{"project", "up", "shop"}, R"({"project":"shop","egress_ip":"198.51.100.7"})"},
    {{"project", "up", "--project", "shop", "--zone", "shop.example", "--no-eip", "--no-tovi"},
     R"({"project":"shop","egress_ip":"198.51.100.7","zone":"shop.example","eip":false,"no_tovi":true})"},
    {{"project", "up", "shop", "--project", "shop"}, R"({"project":"shop","egress_ip":"198.51.100.7"})"},
    {{"project", "down", "shop"}, R"({"project":"shop"})"},
    {{"project", "status"}, R"({})"},
    {{"project", "status", "--project=shop"}, R"({"project":"shop"})"},
    // server
    {{"server", "create"}, R"({"egress_ip":"198.51.100.7"})"},
    {{"server", "create", "--project", "p", "--aws", "main", "--region", "eu-west-1", "--type", "t3.small", "--name",
      "web", "--disk", "40", "--no-eip", "--no-tovi"},
     R"({"project":"p","region":"eu-west-1","type":"t3.small","name":"web","egress_ip":"198.51.100.7","aws":"main","eip":false,"disk_gib":40,"no_tovi":true})"},
    {{"server", "create", "--disk", "+20"}, R"({"egress_ip":"198.51.100.7","disk_gib":20})"},
    {{"server", "create", "--disk", "1000"}, R"({"egress_ip":"198.51.100.7","disk_gib":1000})"},
    {{"server", "resize", "web", "--type", " t3.large ", "--project", "p"},
     R"({"project":"p","server":"web","type":"t3.large"})"},
    {{"server", "resize", "web", "--type", "   "}, R"({"server":"web"})"},
    {{"server", "resize", "web", "--disk", "100"}, R"({"server":"web","disk_gib":100})"},
    {{"server", "delete", "web", "--project", "p"}, R"({"project":"p","server":"web"})"},
    {{"server", "list", "--project", "p"}, R"({"project":"p"})"},
    {{"server", "stop", "web"}, R"({"server":"web"})"},
    {{"server", "start", "web"}, R"({"server":"web"})"},
    {{"server", "reboot", "web"}, R"({"server":"web"})"},
    {{"server", "re-enroll", "web", "--project", "p"}, R"({"project":"p","server":"web"})"},
    // cloudfront
    {{"cloudfront", "ensure", "site", "--project", "p", "--server", "web"},
     R"({"project":"p","site_key":"site","server":"web"})"},
    {{"cloudfront", "status", "site", "--project", "p"}, R"({"project":"p","site_key":"site"})"},
    {{"cloudfront", "prepare", "site", "--project", "p", "--domain", "shop.example", "--revision", "3"},
     R"({"project":"p","site_key":"site","domain":"shop.example","include_www":false,"expected_revision":3})"},
    {{"cloudfront", "prepare", "site", "--project", "p", "--domain", "d", "--revision", "+7", "--www", "--dns-mode",
      "external"},
     R"({"project":"p","site_key":"site","domain":"d","include_www":true,"dns_mode":"external","expected_revision":7})"},
    {{"cloudfront", "prepare", "site", "--project", "p", "--domain", "d", "--revision", "1", "--dns-mode="},
     R"({"project":"p","site_key":"site","domain":"d","include_www":false,"expected_revision":1})"},
    {{"cloudfront", "activate", "site", "--project", "p", "--change", "c-1", "--revision", "9"},
     R"({"project":"p","site_key":"site","change_id":"c-1","expected_revision":9})"},
    {{"cloudfront", "unbind", "site", "--project", "p", "--revision", "2", "--cancel-pending"},
     R"({"project":"p","site_key":"site","expected_revision":2,"cancel_pending":true})"},
    // dns
    {{"dns", "add", "h", "--to", "s"}, R"({"host":"h","to":"s"})"},
    {{"dns", "add", "h", "--mx", "m", "--priority", "0"}, R"({"host":"h","mx":"m","priority":0})"},
    {{"dns", "add", "h", "--txt", "t", "--ttl", "0"}, R"({"host":"h","txt":"t"})"},
    {{"dns", "add", "h", "--mx", "m", "--priority", "65535", "--ttl", "+300"},
     R"({"host":"h","mx":"m","priority":65535,"ttl":300})"},
    {{"dns", "add", "h", "--txt", "-v", "--ttl", "60", "--project", "p", "--zone", "z", "--no-proxy"},
     R"({"project":"p","host":"h","no_proxy":true,"zone":"z","txt":"-v","ttl":60})"},
    {{"dns", "remove", "www", "--txt", "v=spf1 -all"}, R"({"record":"www","txt":"v=spf1 -all"})"},
    {{"dns", "remove", "1234", "--project", "p"}, R"({"project":"p","record":"1234"})"},
    {{"dns", "list"}, R"({})"},
    // port
    {{"port", "open", "s", "8080", "--from", "x", "--note", "y"},
     R"({"project":"","server":"s","protocol":"tcp","from":8080,"to":8080,"cidr":"x","note":"y"})"},
    {{"port", "open", "s", "8100-8000", "--from", "10.0.0.0/8", "--note", "-", "--udp", "--project", "p"},
     R"({"project":"p","server":"s","protocol":"udp","from":8100,"to":8000,"cidr":"10.0.0.0/8","note":"-"})"},
    {{"port", "close", "s", "+7"}, R"({"project":"","server":"s","rule":7})"},
    {{"port", "list", "s"}, R"({"server":"s"})"},
    // domain
    {{"domain", "search", "shop"}, R"({"query":"shop"})"},
    {{"domain", "search", "shop", "--limit", "5", "--cf", "a", "--gd", "b", "--nc", "c", "--project", "p"},
     R"({"project":"p","query":"shop","limit":5,"cf":"a","gd":"b","nc":"c"})"},
    {{"domain", "buy", "shop.example"}, R"({"domain":"shop.example"})"},
    {{"domain", "buy", "shop.example", "--registrar="}, R"({"domain":"shop.example"})"},
    {{"domain", "buy", "shop.example", "--registrar", "namecheap", "--years", "10"},
     R"({"domain":"shop.example","years":10,"registrar":"namecheap"})"},
    {{"domain", "buy", "shop.example", "--years", "2", "--registrar", "auto", "--cf", "a", "--project", "p"},
     R"({"project":"p","domain":"shop.example","years":2,"cf":"a","registrar":"auto"})"},
    {{"domain", "onboard", "shop.example", "--registrar", " GoDaddy "},
     R"({"domain":"shop.example","registrar":"godaddy","account":""})"},
    {{"domain", "onboard", "d", "--registrar", "namecheap", "--account", " acct ", "--cf", " c ", "--project", " p ",
      "--disable-auto-renew"},
     R"({"domain":"d","registrar":"namecheap","account":"acct","cf":"c","project":"p","disable_auto_renew":true})"},
    {{"domain", "status", "d", "--project", "p"}, R"({"project":"p","domain":"d"})"},
    {{"domain", "add", "d"}, R"({"domain":"d"})"},
    {{"domain", "add", "d", "--cf", "main"}, R"({"domain":"d","cf":"main"})"},
    {{"domain", "remove", "d"}, R"({"domain":"d"})"},
    {{"domain", "settings", "d", "--origin-pulls", "TRUE"}, R"({"domain":"d","origin_pulls":true})"},
    {{"domain", "settings", "d", "--visitor-location-headers", " off ", "--origin-pulls", "1", "--project", "p"},
     R"({"project":"p","domain":"d","visitor_location_headers":false,"origin_pulls":true})"},
    {{"domain", "token", "d"}, R"({"domain":"d","read_only":true})"},
    {{"domain", "token", "d", "--read-only", "--project", "p"}, R"({"project":"p","domain":"d","read_only":true})"},
    {{"domain", "token", "status"}, R"({"read_only":true})"},
    {{"domain", "token", "rotate", "d"}, R"({"domain":"d","read_only":true})"},
    {{"domain", "token", "revoke-old"}, R"({"read_only":true})"},
    {{"domain", "token", "delete", "d", "--project", "p"}, R"({"project":"p","domain":"d","read_only":true})"},
    // accounts, machines
    {{"accounts"}, R"({})"},
    {{"machines"}, R"({})"},
    {{"machines", "--project", "p"}, R"({"project":"p"})"},
    // paseo
    {{"paseo", "create", "box"}, R"({"name":"box","egress_ip":"198.51.100.7"})"},
    {{"paseo", "create", "box", "--project", "p", "--zone", "z", "--type", "t", "--disk", "30", "--aws", "a",
      "--region", "r", "--origins", "https://a.example, ,https://b.example", "--no-eip", "--no-tovi"},
     R"({"project":"p","name":"box","zone":"z","aws":"a","region":"r","type":"t","disk_gib":30,"eip":false,"origins":["https://a.example","https://b.example"],"egress_ip":"198.51.100.7","no_tovi":true})"},
    {{"paseo", "adopt", "web", "--host", "h", "--restart"}, R"({"server":"web","host":"h","restart":true})"},
    {{"paseo", "list", "--project", "p"}, R"({"project":"p"})"},
    {{"paseo", "password", "web"}, R"({"server":"web"})"},
    {{"paseo", "rotate", "web", "--restart", "--restart"}, R"({"server":"web","restart":true})"},
    {{"paseo", "update", "web", "--version", "0.12.1", "--project", "p"},
     R"({"project":"p","server":"web","version":"0.12.1"})"},
    // paseo-provider
    {{"paseo-provider", "add", "s1", "--agent", "claude", "--host"}, R"({"server":"s1","agent":"claude","host":true})"},
    {{"paseo-provider", "add", "s1", "c9", "--agent", "codex", "--label", "L", "--version", "1", "--country", "DE",
      "--project", "p"},
     R"({"project":"p","server":"s1","id":"c9","agent":"codex","label":"L","version":"1","country":"DE"})"},
    {{"paseo-provider", "list", "s1"}, R"({"server":"s1"})"},
    {{"paseo-provider", "check", "s1", "--project", "p"}, R"({"project":"p","server":"s1"})"},
    {{"paseo-provider", "update", "s1", "p1", "--version", "2"}, R"({"server":"s1","id":"p1","version":"2"})"},
    {{"paseo-provider", "remove", "s1", "p1", "--purge", "--force"},
     R"({"server":"s1","id":"p1","purge":true,"force":true})"},
    {{"paseo-provider", "login", "s1", "p1", "--project", "p"}, R"({"project":"p","server":"s1"})"},
    // ses
    {{"ses", "setup"}, R"({})"},
    {{"ses", "setup", "--project", "p", "--zone", "z", "--aws", "a", "--region", "r", "--mail-from", "m", "--dmarc"},
     R"({"project":"p","zone":"z","aws":"a","region":"r","mail_from":"m","dmarc":true})"},
    {{"ses", "status", "--zone", "z", "--region", "r", "--project", "p"}, R"({"project":"p","zone":"z","region":"r"})"},
    {{"ses", "creds", "--zone", "z"}, R"({"zone":"z"})"},
    {{"ses", "env"}, R"({})"},
    {{"ses", "rotate", "--region", "r"}, R"({"region":"r"})"},
    {{"ses", "revoke-old"}, R"({})"},
    {{"ses", "delete", "--zone", "z"}, R"({"zone":"z"})"},
    {{"ses", "production-access"}, R"({"website_url":"","use_case_description":""})"},
    {{"ses", "production-access", "--project", "p", "--zone", "z", "--region", "r", "--website-url", "https://w",
      "--use-case", "-transactional mail-", "--mail-type", " marketing ", "--contact-email", "a@x, b@x,"},
     R"({"project":"p","zone":"z","region":"r","mail_type":"MARKETING","website_url":"https://w","use_case_description":"-transactional mail-","contact_emails":["a@x","b@x"]})"},
    {{"ses", "events", "--config-set", "cs", "--endpoint", "https://e"},
     R"({"config_set":"cs","endpoint":"https://e"})"},
    {{"ses", "events", "--project", "p", "--config-set", "cs", "--endpoint", "e", "--types", "send, bounce", "--topic",
      "t", "--aws", "a", "--region", "r"},
     R"({"project":"p","config_set":"cs","endpoint":"e","types":["send","bounce"],"topic":"t","aws":"a","region":"r"})"},
    // s3
    {{"s3", "create", "b"}, R"({"name":"b"})"},
    {{"s3", "create", "b", "--project", "p", "--aws", "a", "--region", "r", "--cors", "https://a, https://b",
      "--public-read", "--versioning"},
     R"({"project":"p","name":"b","aws":"a","region":"r","public_read":true,"versioning":true,"cors":["https://a","https://b"]})"},
    {{"s3", "list"}, R"({})"},
    {{"s3", "status", "b"}, R"({"name":"b"})"},
    {{"s3", "update", "b", "--private", "--no-versioning"}, R"({"name":"b","public_read":false,"versioning":false})"},
    {{"s3", "update", "b", "--sync-policy"}, R"({"name":"b","sync_policy":true})"},
    {{"s3", "update", "b", "--public-read", "--versioning", "--cors", "a, ,b", "--project", "p"},
     R"({"project":"p","name":"b","public_read":true,"versioning":true,"cors":["a","b"]})"},
    {{"s3", "update", "b", "--abort-incomplete-multipart-days", "7", "--expire-prefix", " tmp/ ", "--days", "30"},
     R"({"name":"b","abort_incomplete_multipart_days":7,"expire_prefix":"tmp/","expire_days":30})"},
    {{"s3", "update", "b", "--clear-cors", "--clear-lifecycle"},
     R"({"name":"b","clear_cors":true,"clear_lifecycle":true})"},
    {{"s3", "creds", "b"}, R"({"name":"b"})"},
    {{"s3", "env", "b", "--project", "p"}, R"({"project":"p","name":"b"})"},
    {{"s3", "rotate", "b"}, R"({"name":"b"})"},
    {{"s3", "revoke-old", "b"}, R"({"name":"b"})"},
    {{"s3", "delete", "b"}, R"({"name":"b"})"},
    {{"s3", "delete", "b", "--force"}, R"({"name":"b","force":true})"},
    // rekognition
    {{"rekognition", "setup", "--collection", "faces"}, R"({"collection":"faces"})"},
    {{"rekognition", "setup", "--collection", "faces", "--aws", "a", "--region", "r", "--project", "p"},
     R"({"project":"p","collection":"faces","aws":"a","region":"r"})"},
    {{"rekognition", "list", "--project", "p"}, R"({"project":"p"})"},
    {{"rekognition", "status", "--collection", "c", "--region", "r"}, R"({"collection":"c","region":"r"})"},
    {{"rekognition", "creds"}, R"({})"},
    {{"rekognition", "env", "--collection", "c"}, R"({"collection":"c"})"},
    {{"rekognition", "rotate", "--project", "p", "--collection", "c"}, R"({"project":"p","collection":"c"})"},
    {{"rekognition", "revoke-old"}, R"({})"},
    {{"rekognition", "delete", "--collection", "c"}, R"({"collection":"c"})"},
};

// Runs a line through parsing, the row's builder and the encoder, with nothing sent anywhere. The
// context is a parameter so that the same line can be built with and without an address or
// remotes.
result<std::string> bodyOf(const std::vector<std::string>& line, const bodyContext& ctx) {
  // `front()` is the group word and `subspan(1)` the words after it; both need at least one word
  // in `line`.
  auto prepared = prepareInfra(line.front(), argList(line).subspan(1));
  // Passes the refusal on, so a test can print its message; past this point `prepared` holds a
  // value and may be dereferenced.
  if (!prepared) return err(prepared.error());
  // The row that was picked supplies its own `params` function. It gets the positionals as a
  // separate argument besides the whole options record, and whatever it returns is encoded as the
  // JSON text the tests compare.
  return encodeBody(prepared->row->params(prepared->opts.pos, prepared->opts, ctx));
}

// Labels a failed check with its command line. Words are not quoted and a blank follows each one,
// so `dns list` comes out with a trailing blank, and a word with blanks of its own cannot be told
// from several words.
std::string joined(const std::vector<std::string>& line) {
  std::string s;
  // The parentheses matter: `+=` groups from the right, so without them the blank would be
  // appended to the const `w`, which does not compile.
  for (const auto& w : line) (s += w) += ' ';
  return s;
}

// Checks the whole table under one shared context. A refused line ends the test at once, whereas a
// wrong body is reported and the loop goes on.
TEST(InfraBodies, EachCommandLineBuildsItsBody) {
  // Fixed values stand in for the machine's real address and repository, which keeps the expected
  // bodies the same wherever the test runs. In the table the address shows up for `project up`,
  // `server create` and `paseo create`, and the remotes for `project init`. The remotes come from
  // a callable, not a stored list.
  const bodyContext ctx{.egressIP = "198.51.100.7",
                        .repoRemotes = [] { return std::vector<std::string>{"github.com/acme/shop"}; }};
  for (const bodyCase& c : kCases) {
    auto body = bodyOf(c.line, ctx);
    // ASSERT returns from the test on failure, which keeps the `*body` below from reading a result
    // that holds an error.
    ASSERT_TRUE(body) << joined(c.line) << ": " << body.error().msg;
    // EXPECT rather than ASSERT, so one run lists every accepted line whose body differs, for
    // instance after a member was moved in a builder used by several rows.
    EXPECT_EQ(*body, c.body) << joined(c.line);
  }
}

// Keeps the table complete as commands are added: a new row with a non-empty `op` fails here until
// some line in `kCases` picks it. One line per row is enough to pass, so a new option on an
// existing row is not noticed and needs its own case.
TEST(InfraBodies, EveryRowThatFilesAnOperationIsCovered) {
  // One mark per command row, at the same index as in `infraCommands()`, all false to begin with.
  // Sizing it from the command table means that new rows are counted without a change here.
  std::vector<bool> covered(infraCommands().size());
  for (const bodyCase& c : kCases) {
    // Prepares the line only to learn which row it picks; no body is built, so no context is
    // needed.
    auto prepared = prepareInfra(c.line.front(), argList(c.line).subspan(1));
    ASSERT_TRUE(prepared) << joined(c.line);
    // Turns the row pointer into its index by subtracting the start of the table, so a pointer to
    // the third row gives 2. This holds only while `row` points into the same contiguous storage
    // that `infraCommands()` returns; with a pointer to a copied row the subtraction would be
    // undefined. Several lines may mark the same row, which changes nothing.
    covered[static_cast<std::size_t>(prepared->row - infraCommands().data())] = true;
  }
  for (std::size_t i = 0; i < covered.size(); ++i) {
    // Fails only for a row that is unmarked and has an `op`; a row with an empty `op` may go
    // without a case. The loop continues after a failure, so all the uncovered names are printed
    // together.
    EXPECT_TRUE(covered[i] || infraCommands()[i].op.empty()) << infraCommands()[i].name;
  }
}

// Repeats lines from the table under an empty context. What can't be found out is dropped as a
// whole member, not sent as an empty string or an empty list.
TEST(InfraBodies, WithoutARepositoryOrAddressThoseMembersAreLeftOut) {
  // No address and no remotes callable are supplied, so each builder used below has to cope with
  // both missing.
  const bodyContext none{};
  // `up` still follows `name`, so leaving out `remotes` does not disturb the members around it.
  // `value()` is taken without a check first, so the lines here have to be ones the grammar
  // accepts.
  EXPECT_EQ(bodyOf({"project", "init", "shop", "--up"}, none).value(), R"({"name":"shop","up":true})");
  EXPECT_EQ(bodyOf({"project", "up", "shop"}, none).value(), R"({"project":"shop"})");
  EXPECT_EQ(bodyOf({"paseo", "create", "box"}, none).value(), R"({"name":"box"})");
}

// Covers what the encoder does with three kinds of bytes: valid non-ASCII text, a byte that is not
// UTF-8, and a double quote.
TEST(InfraBodies, TextIsSentAsTypedAndInvalidUTF8IsReplaced) {
  // An empty context is enough, since `domain add` puts neither the address nor the remotes in its
  // body.
  const bodyContext none{};
  EXPECT_EQ(bodyOf({"domain", "add", "b\u00FCcher.example"}, none).value(), "{\"domain\":\"b\u00FCcher.example\"}");
  // FF can't occur in UTF-8 and becomes EF BF BD, the encoding of U+FFFD, while the quote gains a
  // backslash: five bytes go in and eight come out between the quotes. The literals are split
  // because a hex escape takes in every hex digit that follows it, so the break keeps later text
  // out of it.
  EXPECT_EQ(bodyOf({"domain", "add",
                    "x\xFF"
                    "y\"z"},
                   none)
                .value(),
            "{\"domain\":\"x\xEF\xBF\xBD"
            "y\\\"z\"}");
}

}  // namespace
}  // namespace tovi::cli
