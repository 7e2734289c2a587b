// tovi join: a person at a terminal asks to join a broker through its admin
// site, shows the verification code, waits (across runs) for the approval
// and saves the delivered identity as enrolment does.
#include "apiwire/join.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "apiwire/remote.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/enrolment.h"
#include "broker/join_remote.h"
#include "broker/remote.h"
#include "cli/enrolment/join.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/options.h"
#include "cli/frame/repoproject.h"
#include "platform/crypto_api.h"
#include "platform/private_files.h"

namespace tovi::cli {

using broker::joinRemote;
using broker::joinState;

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kJoinPath = "/v1/remote/join";
constexpr std::string_view kJoinStatusPath = "/v1/remote/join/status";
constexpr millis kJoinTimeout{15000};
constexpr millis kStatusTimeout{40000};
// Measured from the start of one status request to the start of the next, not from the end of the
// answer.
constexpr millis kPollEvery{2000};
constexpr millis kBackoffMin{2000};
constexpr millis kBackoffMax{30000};
// Limits one run, counted from the moment waitJoin starts. Running out of it leaves the saved
// request in place for the next run.
constexpr std::chrono::hours kWaitAtMost{24};
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kAnswerLimit = 4096;

constexpr std::string_view kNameHint = "名字只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符";
constexpr std::string_view kHostHint = "主机名只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符";
constexpr std::string_view kUnsupported = "这台 broker 还不支持 tovi join，请用后台给的接入命令（tovi enroll）";

// ---- the questions ----

class prompter {
 public:
  explicit prompter(app& a) : a_(a) {}

  // One answer, trimmed. The end of input before any character is the end
  // of the dialogue.
  result<std::string> ask(std::string_view prompt) {
    if (auto ok = a_.print(prompt); !ok) return err(ok.error());
    std::string line;
    bool any = false;
    // Reading one byte at a time means nothing after the newline is consumed, so the next question
    // finds its own answer still in the input.
    for (;;) {
      char c = 0;
      auto n = a_.in->read(std::span<char>(&c, 1));
      // A read error ends the dialogue even in the middle of a line. The end of input does so only
      // when nothing was typed: "ab" without a newline is still the answer "ab".
      if (!n || (*n == 0 && !any)) {
        (void)a_.print("\n");
        return err(fail(exitCode::failed, "没有读到输入，已退出"));
      }
      if (*n == 0 || c == '\n') break;
      any = true;
      // Characters past the limit are dropped but still read up to the newline. If the loop
      // stopped here, the tail of a long line would be taken as the answer to the next question.
      if (line.size() < kAnswerLimit) line += c;
    }
    return std::string(trimSpace(line));
  }

  // Asks again after each invalid name. The only other way out is a failed read or print, so
  // callers may rely on the name rule for any value they get.
  result<std::string> name() {
    for (;;) {
      auto answer = ask("你的名字（后台账号；新员工写想用的名字）：");
      if (!answer || validProjectName(*answer)) return answer;
      if (auto ok = hint(kNameHint); !ok) return err(ok.error());
    }
  }

  result<std::string> host(const std::string& suggested) {
    const std::string prompt =
        suggested.empty() ? std::string("这台电脑的主机名：") : format("这台电脑的主机名 [%s]：", suggested);
    return askHost(prompt, suggested);
  }

  // The former name, and whether the answer kept it.
  result<std::pair<std::string, bool>> formerHost(const std::string& former) {
    // Pressing Enter and typing the same name both count as keeping it. With "pc-1" as the former
    // host, an empty line or "pc-1" gives {"pc-1", true}, and "pc-2" gives {"pc-2", false}.
    auto answer = askHost(format("这台电脑原来的主机名 [%s]：", former), former);
    if (!answer) return err(answer.error());
    return std::pair{*answer, *answer == former};
  }

  // "y" keeps the taken name as a rejoin; a valid name replaces it.
  result<std::pair<std::string, bool>> takenOrRejoin(const std::string& taken) {
    for (;;) {
      auto answer = ask(format(
          "主机名 %s 已经有人用了。%s 是你原来的主机、要重新接入它，输入 y；否则输入另一个主机名：", taken, taken));
      if (!answer) return err(answer.error());
      const std::string lowered = asciiLower(*answer);
      // Tested before the name rule, since "y" would otherwise be taken as a host name. Neither
      // "y" nor "yes" can therefore be chosen as a new host at this question.
      if (lowered == "y" || lowered == "yes") return std::pair{taken, true};
      if (validProjectName(*answer)) return std::pair{*answer, false};
      if (auto ok = hint(kHostHint); !ok) return err(ok.error());
    }
  }

 private:
  result<std::string> askHost(const std::string& prompt, const std::string& fallback) {
    for (;;) {
      auto answer = ask(prompt);
      if (!answer) return answer;
      // The fallback goes through the same check as a typed name, so a former or suggested host
      // gets no exemption from the rule.
      if (answer->empty()) *answer = fallback;
      if (validProjectName(*answer)) return answer;
      if (auto ok = hint(kHostHint); !ok) return err(ok.error());
    }
  }

  outcome hint(std::string_view text) { return a_.print(std::string(text) + "\n"); }

  app& a_;
};

// ---- the request ----

result<std::string> newJoinSecret() {
  auto lib = platform::loadCrypto();
  if (!lib) return err(fail(exitCode::failed, format("无法生成随机数：%v", lib.error())));
  unsigned char bytes[kSecretBytes];
  // RAND_bytes reports success with exactly 1; any other result must stop here, because the buffer
  // then holds no usable random data.
  if ((*lib)->RAND_bytes(bytes, sizeof bytes) != 1)
    return err(fail(exitCode::failed, format("无法生成随机数：%v", platform::lastError(**lib, "RAND_bytes failed"))));
  std::string text = base64Encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // Turns standard base64 into the URL alphabet without padding. The 32 bytes encode to 44
  // characters, the last of them "=", so the secret is 43 characters long.
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

result<std::string> encoded(const apiwire::json& body) {
  try {
    return body.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码请求：%v", e.what())));
  }
}

// Sends one submission. The CSR is made anew on each call because it names the host, which may
// have changed since the last refusal, while the key stays the same.
result<apiwire::JoinSubmitResponse> postJoin(const app& a, joinRemote& remote, EVP_PKEY* key, bool rejoin,
                                             const joinState& s) {
  auto csr = broker::makeCSR(key, s.host);
  if (!csr) return err(fail(exitCode::failed, csr.error().msg));
  const apiwire::JoinSubmitRequest req{s.employee, s.host, a.platform, a.version, *csr, s.secret, rejoin};
  auto body = encoded(apiwire::toJSON(req));
  if (!body) return err(body.error());
  auto answer = remote.post(kJoinPath, *body, kJoinTimeout);
  if (!answer) return err(answer.error());
  auto accepted = apiwire::decodeRecord<apiwire::JoinSubmitResponse>(*answer);
  // An answer without an id or a code is useless even if it decodes: the id goes into every status
  // request, and the code is what the person has to compare.
  if (!accepted || accepted->id.empty() || accepted->code.empty())
    return err(fail(exitCode::failed, "broker 返回的内容无法解析"));
  return *accepted;
}

// Holds what the wait needs, whether the request was just submitted or loaded from an earlier run.
// It owns the remote, so whoever receives it must close it.
struct filedJoin {
  std::string keyPEM;
  joinRemote remote;
  joinState state;
};

// The submission loop: the answers go to the broker until it accepts, with
// a new question for each name it refuses.
result<filedJoin> submitLoop(app& a, prompter& ask, joinRemote& remote, const std::string& dir, broker::clientKey& key,
                             joinState& s, bool rejoin) {
  for (;;) {
    // Saved before every post, so the names and the secret on disk match what the broker is about
    // to receive, including a name changed in the previous round.
    if (auto saved = broker::saveJoin(dir, s); !saved) return err(saved.error());
    auto accepted = postJoin(a, remote, key.key.get(), rejoin, s);
    if (accepted) {
      s.id = accepted->id;
      s.code = accepted->code;
      s.kind = accepted->kind;
      s.confirmPath = accepted->confirmPath;
      // The second save adds the id and code from the broker. A later run has to send that id with
      // the secret to ask about the same request.
      if (auto saved = broker::saveJoin(dir, s); !saved) return err(saved.error());
      // Moves the remote out, so the caller's object must not be used or closed after a success.
      return filedJoin{key.pem, std::move(remote), s};
    }
    const failure& f = accepted.error();
    if (f.apiCode == "join_host_taken") {
      // The broker has refused the rejoin itself, so asking "y or another name" again would lead
      // nowhere. A new host is asked for without a suggestion, and clearing rejoin makes the next
      // round an ordinary submission.
      if (rejoin) {
        if (auto ok = a.print(f.msg + "\n"); !ok) return err(ok.error());
        const std::string why = format(
            "主机名 %s 不能重新接入：它不是 %s 的主机，或者这台 broker "
            "还不支持重新接入。换一个主机名，或者在后台主机页用‘重新接入’生成接入命令\n",
            s.host, s.employee);
        if (auto ok = a.print(why); !ok) return err(ok.error());
        auto h = ask.host("");
        if (!h) return err(h.error());
        s.host = *h;
        rejoin = false;
      } else {
        auto choice = ask.takenOrRejoin(s.host);
        if (!choice) return err(choice.error());
        // Answering "y" keeps the host and sets rejoin, so the next round posts the same name with
        // the flag on. Another name replaces the host and leaves the flag off.
        std::tie(s.host, rejoin) = *choice;
      }
      continue;
    }
    if (f.apiCode == "join_no_login")
      return err(fail(
          exitCode::failed,
          format("%s 还没有后台登录方式，没法自己确认重新接入；请管理员在主机页用‘重新接入’给你接入命令", s.employee)));
    if (f.apiCode == "join_name") {
      if (auto ok = a.print(f.msg + "\n"); !ok) return err(ok.error());
      auto n = ask.name();
      if (!n) return err(n.error());
      // Only the account name changes; the host and the rejoin flag go into the next round as they
      // were.
      s.employee = *n;
      continue;
    }
    // Either answer is reported as a broker that lacks the join endpoint, and the person is
    // pointed to the enroll command instead.
    if (f.status == 404 || f.apiCode == "identity_rejected")
      return err(fail(exitCode::failed, std::string(kUnsupported)));
    return err(f);
  }
}

// The host of remote.json when it follows the name rule, else empty.
std::string enrolledHost(const std::string& dir) {
  // An unreadable file, undecodable text and an invalid host all give an empty string. submitJoin
  // then asks for a host as on a new computer, so none of these stops the join.
  auto text = platform::readFile(dir + "/" + std::string(broker::kRemoteJSON));
  if (!text) return {};
  auto cfg = apiwire::decodeRemoteConfig(*text);
  return cfg && validProjectName(cfg->host) ? cfg->host : std::string();
}

// Reaches the broker before asking anything, so nobody answers questions for a site that cannot be
// used. Key, secret and files come after the last of the opening questions.
result<filedJoin> submitJoin(app& a, const broker::clientEnv& env, const std::string& dir, const std::string& site,
                             bool force) {
  auto boot = broker::joinBootstrap(env, site);
  if (!boot) return err(boot.error());
  auto remote = broker::newJoinRemote(env, boot->urls, boot->fingerprint);
  if (!remote) return err(remote.error());
  // Closes the remote on each early return below. It points at the local object, whose contents
  // move into the result on success, so it has to be disarmed before the normal return.
  struct closer {
    joinRemote* r;
    bool armed = true;
    ~closer() {
      if (armed) r->close();
    }
  } closeOnFailure{&*remote};
  if (auto picked = remote->pick(); !picked) return err(picked.error());

  prompter ask(a);
  auto employee = ask.name();
  if (!employee) return err(employee.error());
  std::string computer;
  // The computer name only feeds the suggestion. If the hook is not set or fails, the name stays
  // empty and the prompt appears without a default.
  if (a.hostname)
    if (auto h = a.hostname(); h) computer = *h;
  const std::string former = enrolledHost(dir);
  std::string host;
  bool rejoin = false;
  // Only --force together with a readable former host can start as a rejoin. In the other cases
  // the flag stays false until the broker reports the name as taken and the person answers "y".
  if (force && !former.empty()) {
    auto answer = ask.formerHost(former);
    if (!answer) return err(answer.error());
    std::tie(host, rejoin) = *answer;
  } else {
    auto answer = ask.host(defaultHostName(computer));
    if (!answer) return err(answer.error());
    host = *answer;
  }

  auto key = broker::newClientKey();
  if (!key) return err(key.error());
  auto secret = newJoinSecret();
  if (!secret) return err(secret.error());
  joinState s;
  s.site = site;
  // The URLs and fingerprint are stored with the request so that a later run can rebuild the
  // remote from them without repeating joinBootstrap.
  s.urls = remote->urls();
  s.fingerprint = remote->fingerprint();
  s.employee = *employee;
  s.host = host;
  s.secret = *secret;

  if (auto made = broker::makeConfigDir(dir); !made) return err(made.error());
  // The lambda gathers the failures of writing the key and of submitting into one result, so a
  // single forgetJoin below covers both.
  auto filed = [&]() -> result<filedJoin> {
    if (auto ok = platform::writePrivate(dir + "/" + std::string(broker::kJoinKeyFile), key->pem); !ok)
      return err(fail(exitCode::failed, ok.error().msg));
    return submitLoop(a, ask, *remote, dir, *key, s, rejoin);
  }();
  if (!filed) {
    broker::forgetJoin(env, dir);
    return err(filed.error());
  }
  closeOnFailure.armed = false;
  return filed;
}

// ---- the wait ----

}  // namespace

// Accepts a leading slash followed by ASCII letters, digits, "/", "-" and "_". For example
// "/hosts/ab_1" passes, while "/a?x=1", "/a.b" and an empty string do not. Since the text is put
// after the site address and printed, escape sequences and spaces are refused as well.
bool safeConfirmPath(std::string_view p) {
  if (!p.starts_with("/")) return false;
  for (unsigned char c : p)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

namespace {

// The kind decides which instructions appear; one that is not known here falls back to the plain
// line asking for an administrator's approval.
outcome showJoinWait(const app& a, const joinState& s) {
  std::vector<std::string> lines;
  // The code comes from the broker: nothing in it may steer the terminal.
  const std::string code = printable(s.code);
  const std::string waiting = format("已提交接入申请，核对码 %s。把核对码告诉管理员，等他批准……", code);
  if (s.kind == "rejoin") {
    lines.push_back(
        format("%s 的主机 %s 重新接入。请登录 %s，在“主机”页确认核对码 %s……", s.employee, s.host, s.site, code));
  } else if (s.kind == "new_host") {
    lines.push_back(format("%s 已有账号。请登录 %s，在“主机”页确认核对码 %s……", s.employee, s.site, code));
  } else if (s.kind == "first_login") {
    lines.push_back(format("%s 的账号还没有登录方式。", s.employee));
    lines.push_back(waiting);
  } else {
    lines.push_back(waiting);
  }
  // A path that fails the check is left out without an error, as the lines above already tell the
  // person where to confirm.
  if ((s.kind == "rejoin" || s.kind == "new_host") && safeConfirmPath(s.confirmPath))
    lines.push_back(format("也可以直接打开：%s", s.site + s.confirmPath));
  lines.push_back("中途退出不会撤回申请，再运行 tovi join 会接着等。");
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return a.print(text);
}

}  // namespace

// The kinds of trouble the wait sits out; empty for a failure that ends it.
std::string joinTrouble(const failure& f) {
  // Tested first, so a plain failure ends the wait whatever its other fields say. The returned
  // word is not shown to the user; waitJoin uses it to tell which kinds it has already reported.
  if (f.kind == failureKind::plain) return {};
  if (f.apiCode == "frozen" || f.status == 423) return "frozen";
  if (f.apiCode == "too_many" || f.status == 429) return "too many";
  // Comes after the apiCode tests, so a 503 marked "too_many" counts as "too many" and an unmarked
  // one as "broker". An unmarked 404 matches nothing and ends the wait.
  if (f.status >= 500) return "broker";
  if (f.status == 0 && f.is(exitCode::unreachable)) return "unreachable";
  return {};
}

// Turns a computer name into a suggestion that fits the name rule: "Desk_PC 01.local" loses
// everything from the first dot and becomes "desk-pc-01". An empty result means there is nothing
// to suggest.
std::string defaultHostName(std::string_view computer) {
  computer = computer.substr(0, computer.find('.'));
  std::string out;
  bool gap = false;
  for (unsigned char c : asciiLower(computer)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // A hyphen is written only once a later letter or digit arrives, so runs of separators
      // shrink to one and none appears at either end. Other characters vanish without leaving a
      // gap: "a'b" becomes "ab".
      if (gap && !out.empty()) out += '-';
      gap = false;
      out += static_cast<char>(c);
    } else if (c == '-' || c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      gap = true;
    }
  }
  // The cut can fall right after a hyphen, which is why trailing hyphens are removed afterwards
  // and not before.
  if (out.size() > 63) out.resize(63);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return validProjectName(out) ? out : std::string();
}

namespace {

result<apiwire::JoinStatusResponse> waitJoin(app& a, joinRemote& remote, const joinState& s) {
  // Built once, because the id and secret do not change while waiting and every poll sends the
  // same body.
  auto body = encoded(apiwire::toJSON(apiwire::JoinStatusRequest{s.id, s.secret}));
  if (!body) return err(body.error());
  const auto deadline = a.now() + kWaitAtMost;
  millis backoff{0};
  std::set<std::string> reported;
  for (;;) {
    const auto started = a.now();
    auto answer = remote.post(kJoinStatusPath, *body, kStatusTimeout);
    // The time spent on the request counts towards the interval. An answer after 500 ms leaves a
    // pause of 1500 ms; one that took 30 seconds gives a negative pause, and the next poll starts
    // at once.
    millis pause = kPollEvery - std::chrono::duration_cast<millis>(a.now() - started);
    if (!answer) {
      const std::string trouble = joinTrouble(answer.error());
      if (trouble.empty()) return err(answer.error());
      // Each kind of trouble is reported once per run, even if it goes away and returns, so a long
      // outage does not fill the terminal.
      if (reported.insert(trouble).second) (void)a.eprint(format("tovi: %s，继续等待……\n", answer.error().msg));
      // The lower bound lifts the initial zero, which doubling alone would never change.
      // Consecutive failures give 2, 4, 8, 16 and then 30 seconds, and a pending answer resets the
      // series.
      backoff = std::clamp(backoff * 2, kBackoffMin, kBackoffMax);
      pause = std::max(pause, backoff);
    } else {
      auto status = apiwire::decodeRecord<apiwire::JoinStatusResponse>(*answer);
      if (!status) return err(undecodable(status.error()));
      if (status->state != "pending") return *status;
      backoff = millis{0};
    }
    // Looks ahead, so a sleep that would end after the deadline is never begun.
    if (a.now() + pause > deadline)
      return err(fail(exitCode::waitEnded, "还没有结果，先不等了；申请没有撤回，再运行 tovi join 会接着等"));
    if (pause > millis{0}) a.sleep(pause);
  }
}

outcome printLines(const app& a, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return a.print(text);
}

outcome joined(app& a, const broker::clientEnv& env, const std::string& dir, const std::string& keyPEM,
               const std::string& base, const joinState& s, const apiwire::JoinStatusResponse& r) {
  // Expired and denied are final, so the saved request is forgotten and the next run submits a new
  // one. An unknown state, further down, leaves it in place.
  if (r.state == "expired") {
    broker::forgetJoin(env, dir);
    return err(fail(exitCode::failed, "申请已过期，重新运行 tovi join"));
  }
  if (r.state == "denied") {
    broker::forgetJoin(env, dir);
    return err(fail(exitCode::refused,
                    r.reason.empty() ? std::string("申请被拒绝") : format("申请被拒绝：%s", printable(r.reason))));
  }
  if (r.state != "delivered") return err(fail(exitCode::failed, format("broker 返回了不认识的申请状态 %q", r.state)));

  // Both names are printed below without printable, and the host is also saved, so they must pass
  // the name rule first.
  if (!validProjectName(r.host) || !validProjectName(r.employee))
    return err(fail(exitCode::failed, "broker 返回的内容无法解析：主机名或账号不对"));
  // The fingerprint is the one stored with the request, so the CA in the reply is checked against
  // a value that the reply itself cannot supply.
  auto ca = broker::checkIssued(env.clock(), r.caPEM, r.certPEM, keyPEM, s.fingerprint);
  if (!ca) return err(ca.error());
  const std::vector<std::string> passwordLines{
      format("后台账号 %s，初始密码 %s（只显示这一次）", r.employee, printable(r.password)),
      format("登录 %s 后，建议注册 passkey 或修改密码", s.site)};
  if (auto saved = broker::saveEnrolled(dir, keyPEM, r.certPEM, ca->get(), base, r.host); !saved) {
    // The password is shown only once: it must not be lost with the failure.
    if (!r.password.empty()) (void)printLines(a, passwordLines);
    return saved;
  }
  // Comes only after the identity is saved. When a check or the save fails, the pending request is
  // kept, and another run can ask for the result again.
  broker::forgetJoin(env, dir);

  const std::string done = format("已接入，主机名 %s", r.host);
  std::vector<std::string> lines;
  // The order matters: a rejoin mentions no password, and a password in this reply takes
  // precedence over the passwordSent and hasLogin flags.
  if (s.kind == "rejoin") {
    lines = {format("已重新接入，主机名 %s。旧证书已作废；基础环境、项目和凭证选择不变", r.host)};
  } else if (!r.password.empty()) {
    lines = {done, passwordLines[0], passwordLines[1]};
  } else if (r.passwordSent) {
    lines = {done, format("后台账号 %s", r.employee), "初始密码已经发过一次。没有记下的话，找管理员要注册链接"};
  } else if (r.hasLogin) {
    lines = {done, format("后台账号 %s", r.employee), "账号已经有登录方式，用你自己的 passkey 或密码登录"};
  } else {
    lines = {done, "账号和密码不变"};
  }
  if (auto printed = printLines(a, lines); !printed) return printed;
  installSkillsAfter(a);
  return {};
}

constexpr optionDef kJoinOptions[] = {
    {.name = "--force", .kind = optionKind::flag, .describe = "重新接入已经接入过的电脑"},
};

// "--" and "--force=x" are unknown options too: join takes no other.
constexpr optionGrammar kJoinGrammar{
    .options = kJoinOptions, .unknown = "不认识的选项 %q（join 只有 --force）", .flagValue = {}};

// The site is the base that brokerURL returns, not the raw argument. The same form is stored in
// the request and handed to loadJoin.
struct joinArgs {
  bool force = false;
  std::string site;
};

result<joinArgs> parseJoinArgs(argList args) {
  auto parsed = parseOptions(kJoinGrammar, args);
  if (!parsed) return err(parsed.error());
  if (parsed->pos.size() != 1)
    return err(usageError("join 需要一个参数：后台地址，例如 tovi join https://admin.example.com"));
  auto site = broker::brokerURL(parsed->pos[0]);
  if (!site) return err(site.error());
  return joinArgs{parsed->has("--force"), site->base};
}

}  // namespace

optionTable joinOptions() { return kJoinOptions; }

outcome join(app& a, std::string_view, argList args) {
  // A missing isTerminal hook counts as no terminal. The test precedes argument parsing, so a run
  // without a terminal gets this message even when its arguments are wrong.
  if (!a.isTerminal || !a.isTerminal()) {
    failure f = fail(exitCode::usage, "tovi join 要你自己在终端里运行，不能由 agent 代跑");
    f.noUsage = true;
    return err(std::move(f));
  }
  auto parsed = parseJoinArgs(args);
  if (!parsed) return err(parsed.error());
  const broker::clientEnv env = brokerEnv(a);
  auto dir = broker::enrollDir(env, parsed->force);
  if (!dir) return err(dir.error());

  // Optional because one of two branches fills it: a request loaded from disk or one just
  // submitted.
  std::optional<filedJoin> request;
  // A pending request for this site is resumed without any questions, keeping its names, key and
  // secret. Here --force affects only enrollDir, and does not start a new request.
  if (auto pending = broker::loadJoin(*dir, parsed->site)) {
    auto remote = broker::newJoinRemote(env, pending->state.urls, pending->state.fingerprint);
    if (!remote) return err(remote.error());
    request.emplace(filedJoin{std::move(pending->keyPEM), std::move(*remote), std::move(pending->state)});
    if (auto ok = a.print("接着等上次提交的接入申请。\n"); !ok) return ok;
  } else {
    auto filed = submitJoin(a, env, *dir, parsed->site, parsed->force);
    if (!filed) return err(filed.error());
    request.emplace(std::move(*filed));
  }
  // Declared after request, so it is destroyed first and its reference is still valid when it
  // closes the remote. It covers each return below.
  struct closer {
    joinRemote& r;
    ~closer() { r.close(); }
  } closeAtEnd{request->remote};

  if (auto shown = showJoinWait(a, request->state); !shown) return shown;
  auto final = waitJoin(a, request->remote, request->state);
  if (!final) {
    // The broker no longer knows the request, so keeping it would make every later run fail in the
    // same way. Other failures, the 24-hour limit among them, leave it saved to be resumed.
    if (final.error().apiCode == "join_gone") {
      broker::forgetJoin(env, *dir);
      return err(fail(exitCode::failed, "申请不存在或已失效，重新运行 tovi join"));
    }
    return err(final.error());
  }
  return joined(a, env, *dir, request->keyPEM, request->remote.url(), request->state, *final);
}

}  // namespace tovi::cli
