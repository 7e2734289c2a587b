// The checks of the infrastructure rows: values the broker would otherwise
// receive out of range, mutually exclusive options, empty values.

#include "base/format.h"
#include "base/text.h"
#include "cli/infra/infra_rules.h"

namespace tovi::cli {
namespace {

// An example origin for the messages that ask for one.
constexpr std::string_view kExampleOrigin = "https://app.example.com";

// Compares exactly, including case and blanks. Callers that want to be lenient normalise v first,
// as parseOnOff does.
bool oneOf(std::string_view v, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (v == w) return true;
  return false;
}

// Returns the bare failure, so the caller still has to wrap it in err().
failure needsOrigin(std::string_view option) {
  return usageError(format("--%s 需要至少一个来源，比如 %s，多个用逗号隔开", option, kExampleOrigin));
}

// A missing option passes. A given one must split into at least one item, so "--origins=" is
// refused instead of being sent as an empty list.
outcome checkOrigins(const options& o, std::string_view name) {
  if (o.given(name) && splitItems(o.value(name)).empty()) return err(needsOrigin(name));
  return {};
}

// Text that is not an integer, 0 and negative numbers all give nullopt, so callers need one test
// for every bad case.
std::optional<std::int64_t> positiveInt(std::string_view s) {
  auto n = parseInt64(s);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

}  // namespace

// Lets the body builders read numbers without a failure path. It hides the difference between
// missing, malformed and 0, so the checks call parseInt64 themselves.
std::int64_t intOrZero(std::string_view s) { return parseInt64(s).value_or(0); }

// Both bounds are included and a missing option passes. With 20 to 1000, "20" and "1000" pass,
// while "19", "1001" and "abc" fail.
outcome checkIntRange(const options& o, std::string_view name, std::int64_t low, std::int64_t high) {
  if (!o.given(name)) return {};
  auto n = parseInt64(o.value(name));
  if (!n || *n < low || *n > high) return err(usageError(format("--%s 要写 %d 到 %d 的整数", name, low, high)));
  return {};
}

// Tests the names in the order listed and reports the first one given with empty text. Missing
// options pass, so this does not make an option required.
outcome nonEmpty(const options& o, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (o.given(name) && o.value(name).empty()) return err(usageError(format("--%s 的值不能是空的", name)));
  return {};
}

// Splits at the first "-": "8000-8100" gives 8000 and 8100, and a lone "8080" gives 8080 for both
// ends. A leading "-" is therefore read as a range with an empty first end, not as a negative
// number.
std::optional<std::pair<std::int64_t, std::int64_t>> parsePortRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    auto n = parseInt64(text);
    if (!n) return std::nullopt;
    return std::pair{*n, *n};
  }
  auto a = parseInt64(text.substr(0, dash));
  // With the dash as the last character, substr starts exactly at the end of the text, which is
  // allowed and yields an empty view.
  auto b = parseInt64(text.substr(dash + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// Case and surrounding whitespace do not matter, so " ON " gives true. The message quotes the
// value as it was written, not the normalised form.
result<bool> parseOnOff(std::string_view name, std::string_view value) {
  const std::string v = asciiLower(trimSpace(value));
  if (oneOf(v, {"on", "true", "1"})) return true;
  if (oneOf(v, {"off", "false", "0"})) return false;
  return err(usageError(format("--%s 只能写 on 或 off，不是 %q", name, value)));
}

outcome checkProjectInit(const options& o) {
  if (o.flag("no-eip") && !o.flag("up"))
    return err(usageError("--no-eip 只在 --up 时有用：project init 本身不开服务器"));
  return {};
}

outcome checkServerDisk(const options& o) { return checkIntRange(o, "disk", 20, 1000); }

// The empty-value test has to come first: "--type=" counts as given, so on its own it would
// satisfy the final test that at least one change was asked for.
outcome checkServerResize(const options& o) {
  if (auto ok = nonEmpty(o, {"type"}); !ok) return ok;
  if (auto ok = checkIntRange(o, "disk", 20, 1000); !ok) return ok;
  if (!o.given("type") && !o.given("disk"))
    return err(usageError("tovi server resize 需要指定 --type <机型> 或 --disk <GiB>"));
  return {};
}

// Makes --revision mandatory, since a missing one reads as empty text and is no positive integer.
// The DNS mode is optional but must match exactly when it has text.
outcome checkRevision(const options& o) {
  if (!positiveInt(o.value("revision"))) return err(usageError("--revision 需要 status 返回的正整数版本"));
  std::string_view mode = o.value("dns-mode");
  if (!mode.empty() && mode != "managed" && mode != "external")
    return err(usageError("--dns-mode 仅支持 managed 或 external"));
  return {};
}

outcome checkDNSAdd(const options& o) {
  // Counts the options written, not their values: "--to" with "--txt" gives 2 and is refused, and
  // so is 0. After both tests exactly one record kind is left.
  const int kinds = int(o.given("to")) + int(o.given("txt")) + int(o.given("mx"));
  if (kinds > 1) return err(usageError("dns add 的 --to、--txt 和 --mx 只能用一个"));
  if (kinds == 0) return err(usageError("dns add 需要 --to（A/CNAME 记录）、--txt（TXT 记录）或者 --mx（MX 记录）"));
  if (auto ok = nonEmpty(o, {"to", "txt", "mx"}); !ok) return ok;
  if (o.given("priority")) {
    if (!o.given("mx")) return err(usageError("--priority 只用于 --mx"));
    // Parsed here rather than through intOrZero, so that malformed text is refused while a written
    // 0 is accepted.
    auto p = parseInt64(o.value("priority"));
    if (!p || *p < 0 || *p > 65535)
      return err(usageError(format("--priority 需要 0 到 65535 之间的整数，不是 %q", o.value("priority"))));
  }
  // Allowed with --txt or --mx, not with --to. 0 passes, and dnsAddParams also sends 0 when the
  // option is missing.
  if (o.given("ttl")) {
    if (!o.given("txt") && !o.given("mx")) return err(usageError("--ttl 只用于 --txt 或 --mx"));
    auto t = parseInt64(o.value("ttl"));
    if (!t || *t < 0) return err(usageError(format("--ttl 需要秒数，比如 60，不是 %q", o.value("ttl"))));
  }
  return {};
}

outcome checkDNSRemove(const options& o) { return nonEmpty(o, {"txt"}); }

// Indexing o.pos[1] relies on parseInfra having tested the positional count before it runs the
// row's check; checkPortClose relies on the same order.
outcome checkPortOpen(const options& o) {
  if (!parsePortRange(o.pos[1]))
    return err(usageError(format("端口要写一个端口或者起-止，比如 8080 或 8000-8100，不是 %q", o.pos[1])));
  return {};
}

outcome checkPortClose(const options& o) {
  if (!positiveInt(o.pos[1]))
    return err(usageError(format("规则 ID 要写数字（用 tovi port list <服务器> 查看），不是 %q", o.pos[1])));
  return {};
}

outcome checkDomainSearch(const options& o) { return checkIntRange(o, "limit", 1, 20); }

// The empty text in the list lets a missing --registrar through. The comparison is exact, so
// "GoDaddy" is refused here.
outcome checkDomainBuy(const options& o) {
  if (auto ok = checkIntRange(o, "years", 1, 10); !ok) return ok;
  if (!oneOf(o.value("registrar"), {"", "auto", "cloudflare", "godaddy", "namecheap"}))
    return err(usageError("--registrar 要写 auto、cloudflare、godaddy 或 namecheap"));
  return {};
}

// The list has no empty text, so --registrar is mandatory here. It is trimmed and lower-cased
// before the comparison, and domainOnboardParams must do the same.
outcome checkDomainOnboard(const options& o) {
  if (!oneOf(asciiLower(trimSpace(o.value("registrar"))), {"godaddy", "namecheap"}))
    return err(usageError("--registrar 要写 godaddy 或 namecheap"));
  return {};
}

// parseOnOff is called for its failure alone; domainSettingsParams parses the accepted text again.
// At least one of the two options has to be given.
outcome checkDomainSettings(const options& o) {
  if (o.given("visitor-location-headers")) {
    if (auto v = parseOnOff("visitor-location-headers", o.value("visitor-location-headers")); !v) return err(v.error());
  }
  if (!o.given("visitor-location-headers") && !o.given("origin-pulls"))
    return err(usageError("domain settings 至少要指定 --visitor-location-headers on|off 或 --origin-pulls on|off"));
  if (o.given("origin-pulls")) {
    if (auto v = parseOnOff("origin-pulls", o.value("origin-pulls")); !v) return err(v.error());
  }
  return {};
}

outcome checkPaseoCreate(const options& o) {
  if (auto ok = checkOrigins(o, "origins"); !ok) return ok;
  return checkIntRange(o, "disk", 20, 1000);
}

outcome checkPaseoAdopt(const options& o) { return nonEmpty(o, {"host"}); }

outcome checkVersion(const options& o) { return nonEmpty(o, {"version"}); }

// --agent is mandatory, as empty text is not in the list. The second positional may be absent only
// with --host, and providerAddParams then sends an empty ID.
outcome checkProviderAdd(const options& o) {
  std::string_view agent = o.value("agent");
  if (!oneOf(agent, {"claude", "codex", "agy"}))
    return err(usageError(format("--agent 要写 claude、codex 或 agy，不是 %q", agent)));
  if (o.pos.size() < 2 && !o.flag("host"))
    return err(usageError("paseo-provider add 需要容器的 id（装在服务器本机的用 --host，可以不写）"));
  return {};
}

outcome checkSESSetup(const options& o) { return nonEmpty(o, {"zone", "aws", "region", "mail-from"}); }

outcome checkSESProductionAccess(const options& o) {
  if (auto ok = nonEmpty(o, {"zone", "region", "website-url", "mail-type", "contact-email"}); !ok) return ok;
  // Runs after the empty-value test, so "--mail-type=" gets the message about empty values. A
  // missing mail type passes.
  if (o.given("mail-type") && !oneOf(asciiUpper(trimSpace(o.value("mail-type"))), {"TRANSACTIONAL", "MARKETING"}))
    return err(usageError(format("--mail-type 只能是 TRANSACTIONAL 或 MARKETING，不是 %q", o.value("mail-type"))));
  return {};
}

outcome checkSESEvents(const options& o) {
  return nonEmpty(o, {"config-set", "endpoint", "types", "topic", "aws", "region"});
}

outcome checkS3Create(const options& o) {
  if (auto ok = nonEmpty(o, {"aws", "region"}); !ok) return ok;
  return checkOrigins(o, "cors");
}

outcome checkS3Update(const options& o) {
  // Without this and the next test, flagPair would quietly pick the first flag of a contradictory
  // pair.
  if (o.flag("public-read") && o.flag("private")) return err(usageError("--public-read 和 --private 不能一起用"));
  if (o.flag("versioning") && o.flag("no-versioning"))
    return err(usageError("--versioning 和 --no-versioning 不能一起用"));
  if (o.given("cors") && o.flag("clear-cors")) return err(usageError("--cors 和 --clear-cors 不能一起用"));
  // Points to --clear-cors, so that emptying the list is always an explicit request and not the
  // result of an empty value.
  if (o.given("cors") && splitItems(o.value("cors")).empty())
    return err(usageError("--cors 需要至少一个来源，清空请用 --clear-cors"));
  if (auto ok = checkIntRange(o, "abort-incomplete-multipart-days", 1, 3650); !ok) return ok;
  if (auto ok = checkIntRange(o, "days", 1, 3650); !ok) return ok;
  // Comparing the two booleans with != is true when exactly one was given. From here on, testing
  // --expire-prefix covers --days as well.
  if (o.given("expire-prefix") != o.given("days")) return err(usageError("--expire-prefix 和 --days 必须同时提供"));
  if (o.given("expire-prefix") && trimSpace(o.value("expire-prefix")).empty())
    return err(usageError("--expire-prefix 不能为空"));
  if (o.flag("clear-lifecycle") && (o.given("abort-incomplete-multipart-days") || o.given("expire-prefix")))
    return err(usageError("--clear-lifecycle 不能与生命周期规则参数同时使用"));
  // Collects whether the command line asks for any change. --days needs no mention, since it
  // cannot appear without --expire-prefix. A new update option must be added here or to the flag
  // list below, or using it alone is refused.
  bool changes = o.given("cors") || o.given("abort-incomplete-multipart-days") || o.given("expire-prefix");
  for (std::string_view f :
       {"public-read", "private", "versioning", "no-versioning", "clear-cors", "clear-lifecycle", "sync-policy"})
    changes = changes || o.flag(f);
  if (!changes)
    return err(usageError(
        "s3 update 至少要指定一项改动：--public-read / --private / --versioning / --no-versioning / --cors / "
        "--clear-cors / --abort-incomplete-multipart-days / --expire-prefix --days / --clear-lifecycle / "
        "--sync-policy"));
  return {};
}

outcome checkRekognitionSetup(const options& o) { return nonEmpty(o, {"collection", "aws", "region"}); }

}  // namespace tovi::cli
