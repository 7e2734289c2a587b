// The enroll command: its arguments, the token, the exchange with the broker
// over the pinned-CA client, and the identity files written once the issued
// certificate checks out.

#include "apiwire/json.h"
#include "apiwire/remote.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/enrolment.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "platform/private_files.h"

namespace tovi::cli {

using broker::brokerURL;
using broker::checkIssued;
using broker::enrollDir;
using broker::kEnrollPath;
using broker::kEnrollTimeout;
using broker::makeCSR;
using broker::newClientKey;
using broker::pinnedClient;
using broker::saveEnrolled;

namespace {

// Applies to "-" alone. A token read from a named path goes through platform::readFile, which is
// not given this limit.
constexpr std::size_t kTokenStdinLimit = 4096;

// ---- arguments ----

constexpr std::string_view kUnknownOption =
    "有一个不认识的选项（enroll 支持 --force、--token-file）；以 - 开头的参数要写在 -- 后面：tovi enroll -- <地址> "
    "<主机名> <token> <CA指纹>";
constexpr std::string_view kBadPin =
    "第四个参数 CA 指纹应该是 64 位十六进制数（照后台给的接入命令复制，顺序是地址、主机名、token、CA 指纹）";

// The meaning of pos depends on tokenFile. With a token file it must hold address, host and pin;
// without one the token sits between host and pin, so the pin moves from index 2 to index 3.
struct enrollArgs {
  bool force = false;
  std::string tokenFile;  // empty: the token is the third positional
  std::vector<std::string> pos;
};

// An empty --token-file value acts like no option at all, because enroll tests the string and not
// whether the option was given.
constexpr optionDef kOptions[] = {
    {.name = "--force", .kind = optionKind::flag},
    {.name = "--token-file",
     .emptyOK = true,
     .missing = "--token-file 后面需要文件路径或 -（标准输入）",
     .valueIs = valueKind::file},
};

// The unknown-option text has no placeholder, so an argument that starts with "-", which may be a
// token typed in the wrong place, is not repeated in the error. After "--" such a token can be
// passed as a positional.
constexpr optionGrammar kGrammar{.options = kOptions,
                                 .dashValues = true,
                                 .unknown = kUnknownOption,
                                 .unknownShows = unknownNames::nothing,
                                 .flagValue = "",
                                 .dashDashEnds = true};

result<enrollArgs> parseEnrollArgs(argList args) {
  auto parsed = parseOptions(kGrammar, args);
  if (!parsed) return err(parsed.error());
  return enrollArgs{.force = parsed->has("--force"), .tokenFile = parsed->value("--token-file"), .pos = parsed->pos};
}

// Standard input up to its end, but never more than limit bytes.
result<std::string> readAtMost(reader& in, std::size_t limit) {
  std::string out;
  char buf[1024];
  // A short read just goes round again; only a zero read or a full buffer ends the loop. With a
  // limit of 4096 and full reads, four rounds of 1024 fill it and the rest of the input stays
  // unread.
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - out.size());
    auto n = in.read(std::span<char>(buf, want));
    if (!n) return err(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

// Trimming removes the newline that usually ends a token file. A source with nothing but white
// space gives an empty token here, and enroll refuses it later together with an empty host.
result<std::string> readToken(const app& a, const std::string& file) {
  auto content = file == "-" ? readAtMost(*a.in, kTokenStdinLimit) : platform::readFile(file);
  if (!content) return err(fail(exitCode::failed, format("读取接入 token 失败：%v", content.error())));
  return std::string(trimSpace(*content));
}

// ---- the exchange ----

result<std::string> enrollBody(std::string_view host, std::string_view token, std::string_view csr) {
  apiwire::json body = apiwire::json::object();
  body["host"] = std::string(host);
  body["token"] = std::string(token);
  body["csr"] = base64Encode(csr);
  try {
    // The replace handler turns invalid UTF-8 in the host or token into U+FFFD, where the default
    // handler would throw.
    return body.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码请求：%v", e.what())));
  }
}

// Rebuilds the failure from its code and message alone, so other fields such as apiCode and status
// are not carried over.
failure asRecord(const failure& f) { return fail(f.code, f.msg); }

}  // namespace

optionTable enrollOptions() { return kOptions; }

// Arguments, directory, key, CSR and body are all settled before the post, so a failure in any of
// them leaves the token unspent. The private key stays in memory until saveEnrolled.
outcome enroll(app& a, std::string_view, argList args) {
  auto parsed = parseEnrollArgs(args);
  if (!parsed) return err(parsed.error());
  auto& pos = parsed->pos;
  std::string token;
  std::string pin;
  if (!parsed->tokenFile.empty()) {
    if (pos.size() != 3) return err(usageError("使用 --token-file 时 enroll 需要三个参数：地址、主机名、CA 指纹"));
    auto t = readToken(a, parsed->tokenFile);
    if (!t) return err(t.error());
    token = std::move(*t);
    // Lower-casing comes before validPin and the later comparisons, so a fingerprint copied in
    // capitals is treated as the same pin.
    pin = asciiLower(pos[2]);
  } else {
    if (pos.size() != 4)
      return err(usageError("enroll 需要四个参数：地址、主机名、token、CA 指纹（照后台给的接入命令复制）"));
    token = pos[2];
    pin = asciiLower(pos[3]);
  }
  auto address = brokerURL(pos[0]);
  if (!address) return err(address.error());
  const std::string& host = pos[1];
  if (host.empty() || token.empty()) return err(usageError("主机名和 token 不能为空"));
  if (!broker::validPin(pin)) return err(usageError(std::string(kBadPin)));

  const broker::clientEnv env = brokerEnv(a);
  auto dir = enrollDir(env, parsed->force);
  if (!dir) return err(dir.error());
  auto key = newClientKey();
  if (!key) return err(key.error());
  auto csr = makeCSR(key->key.get(), host);
  if (!csr) return err(asRecord(csr.error()));
  auto body = enrollBody(host, token, *csr);
  if (!body) return err(body.error());
  // The token is good once: the identity must have somewhere to go first.
  if (auto ready = broker::canSaveEnrolled(*dir); !ready) return ready;

  // Declared outside the block because the reply is still needed after the client has been
  // destroyed.
  apiwire::EnrollResponse reply;
  {
    // The client, and with it every idle connection, ends with this block.
    const client c = pinnedClient(env, address->base, address->host, pin);
    auto answer = c.post(kEnrollPath, *body, kEnrollTimeout);
    if (!answer) return err(answer.error());
    auto decoded = apiwire::decodeEnrollResponse(*answer);
    if (!decoded) return err(undecodable(decoded.error()));
    reply = std::move(*decoded);
  }
  auto ca = checkIssued(env.clock(), reply.caPEM, reply.certPEM, key->pem, pin);
  if (!ca) return err(ca.error());
  // The host saved and printed is the one in the broker's reply, not the one typed on the command
  // line.
  if (auto saved = saveEnrolled(*dir, key->pem, reply.certPEM, ca->get(), address->base, reply.host); !saved)
    return saved;
  if (auto printed = a.print(format("已接入，主机名 %s\n", printable(reply.host))); !printed) return printed;
  installSkillsAfter(a);
  return {};
}

}  // namespace tovi::cli
