// Malformed infrastructure command lines: each gives its message with code 2
// and the usage text, and nothing reaches the broker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/frame/help.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

// Runs command lines through the test harness and pins where the client stops on its own and where
// it goes on to the broker. A table pairs each refused line with its message; one test walks it
// with a broker in reach and checks exit code, both output streams and, at the end, the broker's
// request log. A second test takes lines that sit close to refused ones, gives them no broker, and
// expects the connection error instead. The table and that list belong together: a rule that
// changes in one usually has a neighbour in the other.
struct usageCase {
  // The words after the program name, already split, so an empty string is a real argument and
  // spaces inside a word are kept.
  std::vector<std::string> line;
  // Only the text between the "tovi: " prefix and the line end; the test adds the rest. It views a
  // string literal, which lives as long as the program.
  std::string_view message;
};

// Some rows hold more than one fault, and these fix which is reported. With --bogus before
// --json=1 the unknown option is named, as it comes first. With an empty --to beside --mx the
// clash wins over the empty value. For --wait, a separate "-1s" counts as a missing value, while
// the attached "=-1s" is taken as the value and then fails as a duration. Range rows sit just
// outside the limit: 19 and 1001 for a disk of 20 to 1000, 65536 for a priority up to 65535.
// Reordering the checks breaks such rows even if each check stays right.
const usageCase kCases[] = {
    // The row for the words.
    {{"dns", "show", "x"}, "dns 没有子命令 \"show\"（有：add、remove、list）"},
    {{"dns"}, "dns 需要子命令：add、remove、list"},
    {{"domain", "Token", "x"},
     "domain 没有子命令 \"Token\"（有：search、buy、onboard、status、add、remove、settings、token）"},
    {{"paseo-provider"}, "paseo-provider 需要子命令：add、list、check、update、remove、login"},
    {{"ses", "bogus"},
     "ses 没有子命令 "
     "\"bogus\"（有：setup、status、creds、env、rotate、revoke-old、delete、production-access、events）"},
    {{"s3"}, "s3 需要子命令：create、list、status、update、creds、env、rotate、revoke-old、delete"},
    // Positional counts and empty positionals.
    {{"domain", "token"}, "domain token 需要 1 个参数，收到 0 个"},
    {{"accounts", "x"}, "accounts 不接受参数 \"x\""},
    {{"server", "list", "", "y"}, "server list 不接受参数 \"\""},
    {{"port", "open", "srv"}, "port open 需要 2 个参数，收到 1 个"},
    {{"project", "up", "a", "b"}, "project up 最多接受 1 个参数，收到 2 个"},
    {{"paseo-provider", "add", "--agent", "claude", "--host"}, "paseo-provider add 需要 1 个参数，收到 0 个"},
    {{"paseo-provider", "add", "a", "b", "c", "--agent", "claude"}, "paseo-provider add 最多接受 2 个参数，收到 3 个"},
    {{"server", "delete", ""}, "server delete 的参数不能是空的"},
    {{"project", "up", ""}, "project up 的参数不能是空的"},
    {{"status"}, "status 需要 1 个参数，收到 0 个"},
    // Required options.
    {{"cloudfront", "status", "site"}, "cloudfront status 需要 --project"},
    {{"cloudfront", "status", "site", "--project="}, "cloudfront status 需要 --project"},
    {{"cloudfront", "ensure", "site", "--project", "p"}, "cloudfront ensure 需要 --server"},
    {{"cloudfront", "prepare", "s", "--project", "p", "--revision", "1"}, "cloudfront prepare 需要 --domain"},
    {{"port", "open", "s", "80", "--note", "n"}, "port open 需要 --from"},
    {{"domain", "onboard", "d"}, "domain onboard 需要 --registrar"},
    {{"ses", "events", "--config-set", "c"}, "ses events 需要 --endpoint"},
    {{"rekognition", "setup", "--collection", ""}, "rekognition setup 需要 --collection"},
    // Options and their values.
    {{"port", "open", "srv", "8080", "--from", "-x", "--note", "n"}, "选项 --from 需要一个值"},
    {{"dns", "add", "h", "--txt"}, "选项 --txt 需要一个值"},
    {{"accounts", "--json=1"}, "选项 --json 不接受值"},
    {{"server", "list", "--no-wait="}, "选项 --no-wait 不接受值"},
    {{"accounts", "-json"}, "不认识的选项 \"-json\""},
    {{"accounts", "--"}, "不认识的选项 \"--\""},
    {{"accounts", "--=x"}, "不认识的选项 \"--=x\""},
    {{"accounts", "-"}, "不认识的选项 \"-\""},
    {{"accounts", "--bogus", "--json=1"}, "不认识的选项 \"--bogus\""},
    {{"accounts", "--zone=z"}, "不认识的选项 \"--zone=z\""},
    {{"domain", "add", "d", "--project", "p"}, "不认识的选项 \"--project\""},
    {{"status", "r1", "--no-wait"}, "不认识的选项 \"--no-wait\""},
    {{"server", "list", "--JSON"}, "不认识的选项 \"--JSON\""},
    {{"server", "list", "--wait", "-1s"}, "选项 --wait 需要一个值"},
    {{"server", "list", "--wait=-1s"}, "--wait 需要一个时长，比如 30s、10m，不是 \"-1s\""},
    {{"server", "list", "--wait", "10"}, "--wait 需要一个时长，比如 30s、10m，不是 \"10\""},
    {{"server", "list", "--wait="}, "--wait 需要一个时长，比如 30s、10m，不是 \"\""},
    {{"status", "r1", "--wait", "1e3s"}, "--wait 需要一个时长，比如 30s、10m，不是 \"1e3s\""},
    {{"server", "list", "--no-wait", "--wait", "30s"}, "--wait 和 --no-wait 不能一起用"},
    {{"server", "list", "--wait", "30s", "--no-wait"}, "--wait 和 --no-wait 不能一起用"},
    {{"project", "init", "p", "--up", "--up"}, "选项 --up 写了两次"},
    // The project named twice.
    {{"project", "up", "a", "--project", "b"}, "项目写了两次，而且不一样：\"a\" 和 --project \"b\""},
    // Row checks.
    {{"project", "init", "p", "--no-eip"}, "--no-eip 只在 --up 时有用：project init 本身不开服务器"},
    {{"server", "create", "--disk", "19"}, "--disk 要写 20 到 1000 的整数"},
    {{"server", "create", "--disk", "1001"}, "--disk 要写 20 到 1000 的整数"},
    {{"server", "create", "--disk="}, "--disk 要写 20 到 1000 的整数"},
    {{"server", "create", "--disk", "4O"}, "--disk 要写 20 到 1000 的整数"},
    {{"server", "resize", "web", "--type="}, "--type 的值不能是空的"},
    {{"server", "resize", "web", "--disk", "5000"}, "--disk 要写 20 到 1000 的整数"},
    {{"server", "resize", "web"}, "tovi server resize 需要指定 --type <机型> 或 --disk <GiB>"},
    {{"cloudfront", "prepare", "s", "--project", "p", "--domain", "d", "--revision", "0"},
     "--revision 需要 status 返回的正整数版本"},
    {{"cloudfront", "activate", "s", "--project", "p", "--change", "c", "--revision", "x"},
     "--revision 需要 status 返回的正整数版本"},
    {{"cloudfront", "unbind", "s", "--project", "p", "--revision=-2"}, "--revision 需要 status 返回的正整数版本"},
    {{"cloudfront", "prepare", "s", "--project", "p", "--domain", "d", "--revision", "1", "--dns-mode", "Managed"},
     "--dns-mode 仅支持 managed 或 external"},
    {{"dns", "add", "h", "--to", "", "--mx", "m"}, "dns add 的 --to、--txt 和 --mx 只能用一个"},
    {{"dns", "add", "h"}, "dns add 需要 --to（A/CNAME 记录）、--txt（TXT 记录）或者 --mx（MX 记录）"},
    {{"dns", "add", "h", "--to="}, "--to 的值不能是空的"},
    {{"dns", "add", "h", "--to", "s", "--priority", "5"}, "--priority 只用于 --mx"},
    {{"dns", "add", "h", "--mx", "m", "--priority=-1"}, "--priority 需要 0 到 65535 之间的整数，不是 \"-1\""},
    {{"dns", "add", "h", "--mx", "m", "--priority", "65536"}, "--priority 需要 0 到 65535 之间的整数，不是 \"65536\""},
    {{"dns", "add", "h", "--to", "s", "--ttl", "60"}, "--ttl 只用于 --txt 或 --mx"},
    {{"dns", "add", "h", "--txt", "t", "--ttl", "1m"}, "--ttl 需要秒数，比如 60，不是 \"1m\""},
    {{"dns", "remove", "h", "--txt="}, "--txt 的值不能是空的"},
    {{"port", "open", "s", "80a", "--from", "x", "--note", "n"},
     "端口要写一个端口或者起-止，比如 8080 或 8000-8100，不是 \"80a\""},
    {{"port", "open", "s", "8000-", "--from", "x", "--note", "n"},
     "端口要写一个端口或者起-止，比如 8080 或 8000-8100，不是 \"8000-\""},
    {{"port", "close", "s", "0"}, "规则 ID 要写数字（用 tovi port list <服务器> 查看），不是 \"0\""},
    {{"domain", "search", "q", "--limit", "21"}, "--limit 要写 1 到 20 的整数"},
    {{"domain", "buy", "d", "--years", "0"}, "--years 要写 1 到 10 的整数"},
    {{"domain", "buy", "d", "--registrar", "Cloudflare"}, "--registrar 要写 auto、cloudflare、godaddy 或 namecheap"},
    {{"domain", "buy", "d", "--registrar", " godaddy"}, "--registrar 要写 auto、cloudflare、godaddy 或 namecheap"},
    {{"domain", "onboard", "d", "--registrar", "cloudflare"}, "--registrar 要写 godaddy 或 namecheap"},
    {{"domain", "settings", "d", "--origin-pulls", "yes"}, "--origin-pulls 只能写 on 或 off，不是 \"yes\""},
    {{"domain", "settings", "d", "--visitor-location-headers", " Nope ", "--origin-pulls", "yes"},
     "--visitor-location-headers 只能写 on 或 off，不是 \" Nope \""},
    {{"domain", "settings", "d"},
     "domain settings 至少要指定 --visitor-location-headers on|off 或 --origin-pulls on|off"},
    {{"paseo", "create", "box", "--origins", " , "},
     "--origins 需要至少一个来源，比如 https://app.example.com，多个用逗号隔开"},
    {{"paseo", "create", "box", "--disk", "10"}, "--disk 要写 20 到 1000 的整数"},
    {{"paseo", "adopt", "web", "--host="}, "--host 的值不能是空的"},
    {{"paseo", "update", "web", "--version", ""}, "--version 的值不能是空的"},
    {{"paseo-provider", "add", "s1", "--agent", "Claude"}, "--agent 要写 claude、codex 或 agy，不是 \"Claude\""},
    {{"paseo-provider", "add", "s1", "--agent", "codex"},
     "paseo-provider add 需要容器的 id（装在服务器本机的用 --host，可以不写）"},
    {{"paseo-provider", "update", "s1", "p1", "--version="}, "--version 的值不能是空的"},
    {{"ses", "setup", "--mail-from="}, "--mail-from 的值不能是空的"},
    {{"ses", "production-access", "--mail-type="}, "--mail-type 的值不能是空的"},
    {{"ses", "production-access", "--mail-type", "bulk"},
     "--mail-type 只能是 TRANSACTIONAL 或 MARKETING，不是 \"bulk\""},
    {{"ses", "events", "--config-set", "c", "--endpoint", "e", "--types="}, "--types 的值不能是空的"},
    {{"s3", "create", "b", "--region="}, "--region 的值不能是空的"},
    {{"s3", "create", "b", "--cors", ","}, "--cors 需要至少一个来源，比如 https://app.example.com，多个用逗号隔开"},
    {{"s3", "update", "b", "--public-read", "--private"}, "--public-read 和 --private 不能一起用"},
    {{"s3", "update", "b", "--versioning", "--no-versioning"}, "--versioning 和 --no-versioning 不能一起用"},
    {{"s3", "update", "b", "--cors=", "--clear-cors"}, "--cors 和 --clear-cors 不能一起用"},
    {{"s3", "update", "b", "--cors", " , ,"}, "--cors 需要至少一个来源，清空请用 --clear-cors"},
    {{"s3", "update", "b", "--abort-incomplete-multipart-days", "0"},
     "--abort-incomplete-multipart-days 要写 1 到 3650 的整数"},
    {{"s3", "update", "b", "--expire-prefix", "p", "--days", "3651"}, "--days 要写 1 到 3650 的整数"},
    {{"s3", "update", "b", "--days", "3"}, "--expire-prefix 和 --days 必须同时提供"},
    {{"s3", "update", "b", "--expire-prefix", "  ", "--days", "3"}, "--expire-prefix 不能为空"},
    {{"s3", "update", "b", "--clear-lifecycle", "--expire-prefix", "p", "--days", "3"},
     "--clear-lifecycle 不能与生命周期规则参数同时使用"},
    {{"s3", "update", "b"},
     "s3 update 至少要指定一项改动：--public-read / --private / --versioning / --no-versioning / --cors / "
     "--clear-cors / --abort-incomplete-multipart-days / --expire-prefix --days / --clear-lifecycle / --sync-policy"},
    {{"rekognition", "setup", "--collection", "c", "--aws="}, "--aws 的值不能是空的"},
};

// The expectations do not stop the loop, so one run lists every row that is off, each labelled
// with its command line.
TEST(InfraUsage, EachMalformedLineGivesItsMessageAndSendsNothing) {
  // One broker serves the whole table, so its request log adds up over all rows and can be checked
  // once after the loop.
  testing::broker b;
  for (const usageCase& c : kCases) {
    // A new harness for each row keeps settings and output of one command line away from the next.
    testing::harness h;
    // The broker has to be reachable here: without it a wrongly accepted line would fail to
    // connect, and the empty request log would prove nothing.
    b.pointAt(h);
    auto r = h.run(c.line);
    std::string line;
    // Appending returns the string itself, which lets the space be chained on. An empty argument
    // shows up in the label as two spaces in a row: "server", "list", "", "y" becomes "server list
    // y ".
    for (const auto& w : c.line) (line += w) += ' ';
    EXPECT_EQ(r.code, 2) << line;
    // The usage text belongs on the error stream, so a script that captures standard output gets
    // nothing from a refused line.
    EXPECT_EQ(r.out, "") << line;
    // The comparison is exact: prefix, message, one line break, then the usage text with nothing
    // after it. The usage text is fetched by a call, so rewording the help needs no change in the
    // table, while rewording a message does.
    EXPECT_EQ(r.err, "tovi: " + std::string(c.message) + "\n" + std::string(usageText())) << line;
  }
  // A request from any row fails this, but the failure does not say which row sent it; the exit
  // code check above is the one that names rows.
  EXPECT_TRUE(b.requests().empty());
}

// With no broker anywhere an accepted line ends at the connection (code 3).
TEST(InfraUsage, AnAcceptedLineGoesOnToTheBroker) {
  // Each line lies near a refused one. --txt takes "-v" although --from refuses "-x"; --wait takes
  // a bare 0 although 10 needs a unit; --restart may be repeated although --up may not; the mail
  // type may be lower case with spaces around it; and the descending range 8100-8000 gets past the
  // port check. The first element spells out its type because the type of the list is deduced from
  // it; the bare braces after it give the compiler nothing to deduce from.
  for (std::vector<std::string> line : {std::vector<std::string>{"dns", "add", "h", "--txt", "-v"},
                                        {"server", "list", "--wait", "0"},
                                        {"paseo", "rotate", "web", "--restart", "--restart"},
                                        {"ses", "production-access", "--mail-type", " marketing "},
                                        {"port", "open", "s", "8100-8000", "--from", "x", "--note", "n"},
                                        {"status", "r1", "--wait", "90s"}}) {
    // This harness is never pointed at a broker, unlike the one in the test above, which is what
    // makes the connection the next thing to fail.
    testing::harness h;
    h.realFiles = false;  // no socket, and no remote configuration either
    auto r = h.run(line);
    // A line refused by the grammar would give 2 here, and the printed error text then tells which
    // check refused it. The first word is enough as a label since the six lines start with six
    // different commands.
    EXPECT_EQ(r.code, 3) << line.front() << ": " << r.err;
  }
}

}  // namespace
}  // namespace tovi::cli
