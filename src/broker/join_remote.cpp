/*
 * Finds a broker through an admin site and keeps a join request alive across runs. joinBootstrap
 * fetches the addresses and the CA fingerprint over ordinary web trust, and newJoinRemote turns
 * them into clients that trust that fingerprint instead. In joinRemote, pick and post both move
 * cur_, the index that url and urls read, so pick comes first if the opening request is to go to
 * an address that has been probed. saveJoin, loadJoin and forgetJoin handle the request on disk;
 * loadJoin needs the key file beside join.json, which saveJoin does not write.
 */
#include "broker/join_remote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apiwire/decode.h"
#include "apiwire/join.h"
#include "apiwire/members.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/enrolment.h"
#include "broker/remote.h"
#include "platform/private_files.h"

namespace tovi::broker {
namespace {

// Serves twice: as the message shown and as the text a 404 body is compared with in joinBootstrap.
// Rewording it would make a closed site be reported as an unsupported one.
constexpr std::string_view kJoinClosed = "这台 broker 没有开放自助接入";
constexpr std::string_view kJoinUnsupported = "这台 broker 还不支持 tovi join，请用后台给的接入命令（tovi enroll）";
// The limit holds per address, so pick over three silent addresses may take about 45 seconds.
constexpr millis kProbeTimeout{15000};

std::string inDir(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name); }

// The separator is added once out has text, so empty items at the front leave no trace: "", "a",
// "b" gives a and b with one separator.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// The public web's roots: OpenSSL's $SSL_CERT_FILE when set, otherwise the
// library's own bundle (an empty text).
result<std::string> systemRoots(const clientEnv& env) {
  const std::string file = env.getenv("SSL_CERT_FILE");
  if (file.empty()) return std::string();
  auto pem = platform::readFile(file);
  if (!pem) return err(fail(exitCode::failed, format("无法读取 %s（%s）：%v", "SSL_CERT_FILE", file, pem.error())));
  return *pem;
}

// The probe of one address: a pinned handshake on a new connection.
outcome handshake(const clientEnv& env, const joinAddr& addr, const std::string& fp) {
  auto done = tlsHandshake(pinnedSettings(env, addr.host, fp), proxyenv::fromEnv(env.getenv), addr.base, kProbeTimeout);
  // Goes through the client's transportFailure to get a failure with an exit code, which pick
  // tests to decide whether to try the next address.
  if (!done) return err(addr.c.transportFailure(done.error(), kProbeTimeout));
  return {};
}

using apiwire::emptyMember;

// join.json's members; the request's own are there once it was submitted.
constexpr auto kJoinStateMembers = [](auto& s, auto&& each) {
  // One list serves both directions: s is a mutable joinState in readValue and a const one in
  // toJSON. Renaming a key here also changes what is looked for in a join.json written earlier.
  each("site", s.site);
  each("urls", s.urls);
  each("fingerprint", s.fingerprint);
  each("employee", s.employee);
  each("host", s.host);
  each("secret", s.secret);
  each("id", s.id, emptyMember::leftOut);
  each("code", s.code, emptyMember::leftOut);
  each("kind", s.kind, emptyMember::leftOut);
  each("confirm_path", s.confirmPath, emptyMember::leftOut);
};

apiwire::decoded readValue(const apiwire::jsonValue& v, joinState& s) {
  return apiwire::readMembers(v, "joinState", s, kJoinStateMembers);
}

apiwire::json toJSON(const joinState& s) { return apiwire::writeMembers(s, kJoinStateMembers); }

}  // namespace

result<joinBootstrapDoc> joinBootstrap(const clientEnv& env, const std::string& site) {
  auto roots = systemRoots(env);
  if (!roots) return err(roots.error());
  // No pin is possible yet, since this reply is what delivers it; trust rests on the web roots.
  tlsSettings settings;
  settings.rootsPEM = std::move(*roots);
  settings.tls13 = false;
  const client c = newTLSClient(site, "", std::move(settings), env.getenv);

  const httpRequest req{"GET", site + "/client/join.json", {{"Accept", "application/json"}}, std::nullopt};
  std::string body;
  responseSink sink;
  // Keeps at most 65536 bytes. With 65000 held, a chunk of 1000 adds 536 and the sink returns
  // false. As body never exceeds the cap, the subtraction cannot wrap.
  sink.onBody = [&](std::string_view chunk) {
    body.append(chunk.substr(0, kJoinBootstrapCap - body.size()));
    return body.size() < kJoinBootstrapCap;
  };
  requestTrace trace;
  auto status = c.http->roundTrip(req, requestLimits{kJoinBootstrapTimeout, millis{0}}, nullptr, trace, sink);
  if (!status) return err(c.transportFailure(status.error(), kJoinBootstrapTimeout));
  // Two kinds of 404 are told apart by the body: the exact closed text, ignoring space around it,
  // or anything else, which is taken as a broker without this feature.
  if (*status == 404)
    return err(fail(exitCode::failed, std::string(trimSpace(body) == kJoinClosed ? kJoinClosed : kJoinUnsupported)));
  if (*status != 200) return err(errorFor(*status, body));
  return readJoinBootstrap(body);
}

result<joinBootstrapDoc> readJoinBootstrap(std::string_view body) {
  auto doc = apiwire::decodeRecord<apiwire::JoinBootstrap>(body);
  if (!doc || doc->urls.empty()) return err(fail(exitCode::failed, "后台返回的接入信息无法解析"));
  // Lowered before the check, because validPin refuses upper-case digits and the pin is compared
  // as text from here on.
  std::string fp = asciiLower(doc->fingerprint);
  if (!validPin(fp)) return err(fail(exitCode::failed, "后台返回的 CA 指纹不对"));
  return joinBootstrapDoc{std::move(doc->urls), std::move(fp)};
}

joinRemote::joinRemote(const clientEnv& env, std::string fp, std::vector<joinAddr> addrs)
    : env_(env), fp_(std::move(fp)), addrs_(std::move(addrs)) {
  // close() rebuilds the clients from env_, so the working directory must be gone here too, not
  // just from the clients passed in.
  env_.cwd.clear();
}

result<joinRemote> newJoinRemote(const clientEnv& env, const std::vector<std::string>& urls, const std::string& fp) {
  clientEnv noCwd = env;
  noCwd.cwd.clear();
  std::vector<joinAddr> addrs;
  for (const auto& u : urls) {
    auto addr = brokerURL(u);
    // An unusable address is skipped, not fatal: an http address beside a good https one leaves a
    // single entry. The order of the rest is kept.
    if (!addr) continue;
    client c = pinnedClient(noCwd, addr->base, addr->host, fp);
    addrs.push_back(joinAddr{addr->base, addr->host, std::move(c)});
  }
  if (addrs.empty()) return err(fail(exitCode::failed, format("后台给出的远程地址都不能用：%s", joined(urls, "、"))));
  return joinRemote(env, fp, std::move(addrs));
}

// On failure cur_ stays as it was. The error returned is that of the first address, and first is
// set by then because the list is not empty and each pass either returns or fills it.
outcome joinRemote::pick() {
  if (addrs_.empty()) return err(fail(exitCode::failed, "后台给出的远程地址都不能用："));
  std::optional<failure> first;
  for (std::size_t i = 0; i < addrs_.size(); ++i) {
    auto ok = handshake(env_, addrs_[i], fp_);
    if (ok) {
      cur_ = i;
      return {};
    }
    // Any failure other than unreachable ends the probe at once, without trying the remaining
    // addresses.
    if (!ok.error().is(exitCode::unreachable)) return ok;
    if (!first) first = ok.error();
  }
  return err(*first);
}

result<std::string> joinRemote::post(std::string_view path, std::string_view body, millis timeout) {
  if (addrs_.empty()) return err(fail(exitCode::failed, "后台给出的远程地址都不能用："));
  std::optional<failure> first;
  for (std::size_t i = 0; i < addrs_.size(); ++i) {
    // With three addresses and cur_ at 2 the order is 2, 0, 1.
    const std::size_t at = (cur_ + i) % addrs_.size();
    auto answer = addrs_[at].c.post(path, body, timeout);
    // Moving on is allowed just when the broker was unreachable and the request cannot have
    // arrived; otherwise a second address might receive a request already taken by the first. cur_
    // follows even when the answer is an error, so the next request goes to the same place.
    if (answer || !answer.error().is(exitCode::unreachable) || answer.error().mayHaveArrived) {
      cur_ = at;
      return answer;
    }
    if (!first) first = answer.error();
  }
  return err(*first);
}

// cur_ is kept and the object stays usable; the next post connects anew.
void joinRemote::close() {
  // A fresh transport per address: the old one takes its idle connections with it.
  for (auto& addr : addrs_) addr.c = pinnedClient(env_, addr.base, addr.host, fp_);
}

std::string joinRemote::url() const { return addrs_.empty() ? std::string() : addrs_[cur_].base; }

std::vector<std::string> joinRemote::urls() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < addrs_.size(); ++i) out.push_back(addrs_[(cur_ + i) % addrs_.size()].base);
  return out;
}

outcome saveJoin(const std::string& dir, const joinState& s) {
  std::string text;
  try {
    text = toJSON(s).dump(-1, ' ', false, apiwire::json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码等待中的申请：%v", e.what())));
  }
  // The text holds the request's secret, hence writePrivate.
  if (auto ok = platform::writePrivate(inDir(dir, kJoinStateFile), text); !ok)
    return err(fail(exitCode::failed, ok.error().msg));
  return {};
}

std::optional<pendingJoin> loadJoin(const std::string& dir, const std::string& site) {
  auto text = platform::readFile(inDir(dir, kJoinStateFile));
  if (!text) return std::nullopt;
  auto parsed = apiwire::jsonDocument::parse(*text);
  if (!parsed) return std::nullopt;
  joinState s;
  // An empty id means the request was not submitted, so there is nothing to resume. The site must
  // match character for character.
  if (!readValue(parsed->root(), s) || s.id.empty() || s.secret.empty() || s.site != site) return std::nullopt;
  auto key = platform::readFile(inDir(dir, kJoinKeyFile));
  // The key is parsed merely to prove it readable; the PEM text itself is returned.
  if (!key || !readClientKey(*key)) return std::nullopt;
  return pendingJoin{std::move(*key), std::move(s)};
}

void forgetJoin(const clientEnv& env, const std::string& dir) {
  for (auto name : {kJoinStateFile, kJoinKeyFile}) {
    const std::string path = inDir(dir, name);
    // A file that is already gone is no trouble, and a failure on the first name does not stop the
    // second. With join.json removed first, an interruption leaves a lone key, which loadJoin does
    // not accept.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
      if (env.warn) env.warn(format("tovi: 无法删除 %s：%v\n", path, std::strerror(errno)));
  }
}

}  // namespace tovi::broker
