// Filing one infrastructure command: the project and the connection, the
// result view, the questions of the SES production-access request, the
// public address, the post with its compatibility resends, then the wait.
#include <chrono>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/repoproject.h"
#include "cli/infra/infra.h"
#include "cli/infra/infra_render.h"
#include "cli/infra/infra_settle.h"
#include "egress/egress.h"
#include "ops/request.h"

namespace tovi::cli {
namespace {

// Files one infrastructure command as a post to the broker and hands the decoded request to the
// wait. submitInfra drives the steps: settleProject picks the connection and the project, the SES
// questions fill in missing options, row.params turns the options into a body, and submit posts
// it. Both settleProject and the questions write into opts, so they have to run before the body is
// built. A row without an op posts nothing here and goes to status instead.
constexpr millis kSubmitTimeout{30000};
// Bounds the address lookup, which submitInfra waits for before it posts.
constexpr std::chrono::milliseconds kDetectLimit{3000};
constexpr std::size_t kPromptBuffer = 4096;

// Clears the app's result view when the command is over.
struct viewScope {
  app& a;
  resultView view;
  viewScope(app& owner, const infraCmd& row, argList pos) : a(owner) {
    if (row.view) {
      view = row.view(pos);
      a.view = &view;
    }
  }
  ~viewScope() { a.view = nullptr; }
  // a.view points at the member of this very object. A copy would clear the pointer at its own end
  // while the original is still in use.
  viewScope(const viewScope&) = delete;
  viewScope& operator=(const viewScope&) = delete;
};

// The connection and the project a command goes with.
struct settled {
  client c;
  projectChoice choice;
  // True when locate gave a socket path. submitInfra looks up the public address only in that
  // case.
  bool overSocket = false;
};

// projectFor is asked first. Only if it gives an empty name, the connection is remote and the row
// is inProject does resolveProject look further, and then a project must come out of it. Over a
// socket an empty name passes through here without an error.
result<settled> settleProject(app& a, const infraCmd& row, options& opts) {
  auto where = locate(a);
  if (!where) return err(where.error());
  const bool remote = where->socketPath.empty();
  settled s;
  s.overSocket = !remote;
  bool opened = false;
  if (worksOnProject(row)) {
    parsedArgs p;
    p.project = std::string(opts.value("project"));
    p.projectSet = !p.project.empty();
    auto project = projectFor(a, p);
    if (!project) return err(project.error());
    s.choice.project = *project;
    if (remote) {
      a.remoteCaller = true;
      // resolveProject needs an open client, so the remote case connects early. The opened flag
      // keeps the shared open below from connecting a second time.
      auto c = open(a, *where);
      if (!c) return err(c.error());
      s.c = std::move(*c);
      opened = true;
      if (s.choice.project.empty() && row.inProject) {
        auto choice = resolveProject(a, s.c, true, p);
        if (!choice) return err(choice.error());
        // Tested before the empty name, so that the user sees the candidates rather than the bare
        // demand for --project.
        if (!choice->ambiguous.empty()) return err(usageError(msgAmbiguous(choice->ambiguous)));
        if (choice->project.empty()) return err(usageError("远程主机要用 --project 指定项目"));
        s.choice = std::move(*choice);
      }
    }
    // row.params is given opts and not the choice, so the name found is stored as if --project had
    // been typed. An empty name leaves opts as it is.
    if (!s.choice.project.empty()) opts.values["project"] = s.choice.project;
  } else {
    a.remoteCaller = remote;
  }
  if (!opened) {
    auto c = open(a, *where);
    if (!c) return err(c.error());
    s.c = std::move(*c);
  }
  if (s.choice.fromRepo) {
    s.c.project = s.choice.project;
    s.c.projectFromRepo = true;
  }
  return s;
}

// Lines of standard input through one buffer shared by all questions; a
// last line without its line feed counts.
class lineReader {
 public:
  explicit lineReader(reader& in) : in_(in) {}

  // The line is returned with its line feed. One read may bring in several answers, so what is
  // left over has to stay in buf_ for the next call: if "a\nb\n" arrives at once, the first call
  // returns "a\n" with pos_ at 2, and the second returns "b\n" without reading.
  result<std::string> next() {
    std::string line;
    while (true) {
      if (pos_ == len_) {
        auto n = in_.read(std::span<char>(buf_, kPromptBuffer));
        if (!n || *n == 0) {
          // A partial line goes out first, even after a read error. The next call starts with an
          // empty line, reads again and reports the end or the error.
          if (!line.empty()) return line;
          return err(n ? plainError("EOF") : n.error());
        }
        pos_ = 0;
        len_ = *n;
      }
      const char c = buf_[pos_++];
      line += c;
      if (c == '\n') return line;
    }
  }

 private:
  reader& in_;
  char buf_[kPromptBuffer];
  std::size_t pos_ = 0, len_ = 0;
};

// Stores the answers in opts, where row.params finds them. A --use-case with text in it ends this
// at once, so the website is not asked for either.
outcome promptSESProductionAccess(app& a, options& opts) {
  if (!trimSpace(opts.value("use-case")).empty()) return {};
  // isTerminal is a callable that may be unset, which counts as no terminal.
  if (!a.isTerminal || !a.isTerminal())
    return err(usageError("ses production-access 需要 --use-case 提供发信用途说明（或在交互终端中运行）"));
  lineReader lines(*a.in);
  if (trimSpace(opts.value("website-url")).empty()) {
    const std::string zone(trimSpace(opts.value("zone")));
    const std::string fallback = zone.empty() ? std::string() : "https://" + zone;
    (void)a.eprint(zone.empty() ? std::string("WebsiteURL（留空则默认 https://<SES域名>）: ")
                                : format("WebsiteURL [%s]: ", fallback));
    auto answer = lines.next();
    if (!answer) return err(usageError(format("读取 WebsiteURL 失败：%v", answer.error())));
    const std::string given(trimSpace(*answer));
    if (!given.empty())
      opts.values["website-url"] = given;
    else if (!fallback.empty())
      opts.values["website-url"] = fallback;
  }
  (void)a.eprint("UseCaseDescription（发信用途说明）: ");
  auto answer = lines.next();
  if (!answer) return err(usageError(format("读取发信用途说明失败：%v", answer.error())));
  const std::string useCase(trimSpace(*answer));
  if (useCase.empty()) return err(usageError("发信用途说明不能为空"));
  opts.values["use-case"] = useCase;
  return {};
}

// A failed lookup is no error: it gives an empty string and the command goes on without an
// address.
std::string detectEgress(const app& a) {
  std::string url = a.getenv("TOVI_EGRESS_TRACE_URL");
  if (url.empty()) url = egress::kDefaultTraceURL;
  netguard::context ctx;
  ctx.deadline = netguard::steadyClock::now() + kDetectLimit;
  auto ip = egress::Detect(ctx, nullptr, url);
  return ip ? *ip : std::string();
}

// The resends in submit depend on this test. A failure of another kind, whatever its status, does
// not lead to a second post.
bool isBadRequest(const result<std::string>& r) {
  return !r && r.error().kind == failureKind::record && r.error().status == 400;
}

bool mentions(const failure& f, std::string_view text) { return f.msg.find(text) != std::string::npos; }

result<std::string> postBody(const client& c, std::string_view path, const apiwire::json& body) {
  auto encoded = encodeBody(body);
  if (!encoded) return err(encoded.error());
  return c.post(path, *encoded, kSubmitTimeout);
}

// The post of the encoded body, and the resends older brokers need.
result<std::string> submit(app& a, const client& c, const infraCmd& row, options& opts, const bodyContext& ctx,
                           apiwire::json body, std::string_view encoded) {
  const std::string path = "/v1/ops/" + std::string(row.op);
  auto got = c.post(path, encoded, kSubmitTimeout);
  // With --up, an unknown-field refusal ends the command, since a resend without the field would
  // ask for registration alone. Without --up, a 400 on a body with a non-empty remotes array is
  // answered by one resend without remotes, whatever the message says.
  if (row.op == "project.init") {
    if (opts.flag("up")) {
      if (isBadRequest(got) && mentions(got.error(), "不认识的字段"))
        return err(fail(exitCode::failed, "这个 broker 还不支持 --up，请联系管理员升级；没有登记项目"));
    } else if (const auto remotes = body.find("remotes");
               isBadRequest(got) && remotes != body.end() && remotes->is_array() && !remotes->empty()) {
      body.erase("remotes");
      got = postBody(c, path, body);
    }
  }
  if (opts.flag("no-tovi") && isBadRequest(got) && mentions(got.error(), "不认识的字段") &&
      mentions(got.error(), "no_tovi")) {
    (void)a.eprint("tovi: 这个 broker 还不会给新服务器装 tovi，--no-tovi 没有作用，已按原样提交\n");
    // With the flag gone, row.params builds the body anew without it. ctx is reused, so the
    // address is not looked up again.
    opts.flags.erase("no-tovi");
    got = postBody(c, path, row.params(opts.pos, opts, ctx));
  }
  // got is the outcome of the last post, resends included. Rows marked as reads skip the warning,
  // because it is about filing a request twice.
  if (!got && got.error().mayHaveArrived && !row.reads) {
    failure f = got.error();
    f.msg += "。请求可能已经提交；先用 tovi project status 或后台审批页确认，不要重复提交";
    return err(std::move(f));
  }
  return got;
}

}  // namespace

outcome submitInfra(app& a, const infraCmd& row, options& opts) {
  auto s = settleProject(a, row, opts);
  if (!s) return err(s.error());
  // Set up before status and settle so that the view is in place while they print, and cleared on
  // each return below.
  viewScope view(a, row, opts.pos);
  if (row.op.empty()) return status(a, s->c, opts.pos.at(0), opts);
  if (row.op == "ses.production_access")
    if (auto ok = promptSESProductionAccess(a, opts); !ok) return ok;
  const std::string egressIP = row.egress && s->overSocket ? detectEgress(a) : std::string();
  // The remotes are passed as a function, so the repository is asked only if the row's params call
  // it.
  const bodyContext ctx{egressIP, [&a] { return repoRemotes(a); }};
  apiwire::json body = row.params(opts.pos, opts, ctx);
  auto encoded = encodeBody(body);
  if (!encoded) return err(encoded.error());
  // Comes after the encoding, so a body that cannot be encoded fails without the notice, and
  // before the post, so the user learns the project first.
  if (s->choice.fromRepo && !row.reads) repoNotice(a, s->choice);
  auto answer = submit(a, s->c, row, opts, ctx, std::move(body), *encoded);
  if (!answer) return err(answer.error());
  auto r = decodeRequest(*answer);
  if (!r) return err(r.error());
  polledRequest submitted{std::move(*answer), std::move(*r)};
  if (row.op == "project.init" && opts.flag("up")) return settleInitUp(a, s->c, opts, std::move(submitted));
  return settle(a, s->c, opts, std::move(submitted));
}

}  // namespace tovi::cli
