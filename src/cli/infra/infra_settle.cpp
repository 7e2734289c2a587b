/*
 * Takes a submitted request to its end and turns the outcome into output and an exit code.
 * awaitSubmitted announces a needed approval and then either ends the command at once or waits for
 * the latest state; settle hands that state to finish, while settleInitUp may go on to await a
 * second request. finish prints the result or the JSON body, and verdict maps the status to
 * success or a failure code. Results go to a.print, notices to a.eprint.
 */
#include "cli/infra/infra_settle.h"

#include "apiwire/json_indent.h"
#include "base/format.h"
#include "cli/frame/repoproject.h"
#include "cli/frame/view_text.h"
#include "cli/infra/infra_render.h"
#include "ops/paseo.h"
#include "ops/project_server.h"

namespace tovi::cli {
namespace {

// The client-installation note of a new server's record, or empty.
template <class R>
std::string noteOf(const R& server) {
  return server.Tovi ? server.Tovi->Note : std::string();
}

failure unreadableResult(std::string_view why) {
  return fail(exitCode::failed, format("broker 返回的结果无法解析：%v", why));
}

failure notUp(std::string_view name) {
  return fail(exitCode::failed, format("项目 %s 没有上线；要上线请运行 tovi project up %s", name, name));
}

// {"init": registration, "up": bring-up}, re-indented as one body.
outcome printInitUpJSON(app& a, std::string_view init, const std::string* up) {
  // Both bodies are pasted in unquoted, so each must already be a JSON value. An init of {} alone
  // gives {"init":{}}; a null up leaves its key out.
  std::string joinedBody = "{\"init\":" + std::string(init);
  if (up) joinedBody += ",\"up\":" + *up;
  joinedBody += "}";
  auto text = apiwire::indentJSON(joinedBody);
  if (!text) return err(fail(exitCode::failed, format("无法编码输出：%v", text.error())));
  return a.print(*text);
}

outcome upVerdict(app& a, std::string_view name, bool asJSON, const polledRequest& up) {
  // In JSON mode settleInitUp has printed the joined body already, so only the verdict is still
  // due; passing true also keeps a partial result from being printed.
  outcome o = asJSON ? verdict(a, true, up.req) : finish(a, up.body, false, up.req);
  // Success and an ended wait pass through unchanged; failed and refused keep their code but gain
  // advice on the next step.
  if (o || (!o.error().is(exitCode::failed) && !o.error().is(exitCode::refused))) return o;
  const std::string shown = printable(name);
  return err(fail(o.error().code, format("项目 %s 已登记，但没有上线：%s；tovi project status %s 看现状，修好后运行 "
                                         "tovi project up %s（受保护的项目要管理员批准）",
                                         shown, o.error().msg, shown, shown)));
}

}  // namespace

void printApproval(app& a, const ops::Request& r) {
  std::string text =
      r.Reasons.empty() ? std::string("tovi: 需要审批\n") : format("tovi: 需要审批：%s\n", joinTexts(r.Reasons, "；"));
  for (const auto& item : r.Plan) {
    if (r.Op == "domain.buy" && item.Kind == "zone")
      text += format("tovi: 申请内容：购买 %s\n", printable(item.Detail));
    else if (item.Kind == "port")
      text += format("tovi: 申请内容：%s %s\n", item.Action == "delete" ? "关闭" : "开放", printable(item.Detail));
  }
  if (r.Op == "project.init") {
    for (const auto& item : r.Plan) {
      // A new instance in the plan means the approval also covers going live and its cost; one
      // line is enough however many instances there are.
      if (item.Action != "create" || item.Kind != "instance") continue;
      text +=
          format("tovi: 申请内容：登记项目 %s，并上线（开服务器、配 DNS 和 HTTPS，产生费用）\n", printable(item.Name));
      break;
    }
  }
  if (!r.ApprovalURL.empty()) text += format("tovi: 请在后台批准：%s\n", r.ApprovalURL);
  (void)a.eprint(text);
}

std::string toviNote(std::string_view op, std::string_view raw) {
  if (op == "project.up") {
    // An unreadable record yields an empty note, not an error: finish has printed the result by
    // then.
    auto up = apiwire::decodeRecord<ops::UpResult>(raw);
    return up ? noteOf(up->Server) : std::string();
  }
  if (op == "server.create") {
    auto server = apiwire::decodeRecord<ops::Server>(raw);
    return server ? noteOf(*server) : std::string();
  }
  if (op == "paseo.create") {
    auto server = apiwire::decodeRecord<ops::PaseoServer>(raw);
    return server ? noteOf(*server) : std::string();
  }
  return {};
}

outcome printResult(app& a, const ops::Request& r) {
  if (r.Result.empty()) return {};
  std::string text;
  if (a.view) {
    auto got = a.view->text(r.Result.text, a.remoteCaller);
    if (!got) return err(got.error().kind == failureKind::record ? got.error() : unreadableResult(got.error().msg));
    text = std::move(*got);
  } else {
    auto got = formatResult(r.Op, r.Result.text, a.remoteCaller);
    if (!got) return err(unreadableResult(got.error()));
    text = std::move(*got);
  }
  // The view is made of the broker's texts: none may move the cursor.
  return a.print(printableLines(text));
}

outcome verdict(app& a, bool asJSON, const ops::Request& r) {
  const std::string because = r.Error.empty() ? std::string() : "：" + r.Error;
  if (r.Status == "succeeded") return {};
  if (r.Status == "failed") {
    // A print error is dropped here so that it cannot hide the request's own failure. In JSON mode
    // the body is already out.
    if (!asJSON) (void)printResult(a, r);  // a partial result is shown
    if (r.Error.empty()) return err(fail(exitCode::failed, format("请求 %s 失败了，broker 没有说明原因", r.ID)));
    return err(fail(exitCode::failed, format("请求 %s 失败：%s", r.ID, r.Error)));
  }
  if (r.Status == "denied") return err(fail(exitCode::refused, format("请求 %s 被拒绝了%s", r.ID, because)));
  if (r.Status == "expired")
    return err(fail(exitCode::refused, format("请求 %s 没有在期限内批准，已经过期%s", r.ID, because)));
  // The remaining statuses, pending among them, count as an ended wait, which has a code of its
  // own apart from failure and refusal.
  return err(fail(exitCode::waitEnded, format("请求 %s 还没有结束（%s）；之后用 tovi status %s 查看", r.ID,
                                              ops::statusText(r.Status), r.ID)));
}

outcome finish(app& a, std::string_view body, bool asJSON, const ops::Request& r) {
  if (asJSON) {
    std::string shown(body);
    if (a.view && a.view->asJSON && r.Status == "succeeded") {
      auto own = a.view->asJSON(r.Result.text);
      if (!own) return err(own.error());
      shown = std::move(*own);
    }
    if (auto ok = printJSON(a, shown); !ok) return ok;
  } else if (r.Status == "succeeded") {
    if (auto ok = printResult(a, r); !ok) return ok;
    if (const std::string note = toviNote(r.Op, r.Result.text); !note.empty())
      (void)a.eprint(format("tovi: %s\n", printable(note)));
    return {};
  }
  return verdict(a, asJSON, r);
}

awaited awaitSubmitted(app& a, const client& c, const options& opts, polledRequest submitted) {
  // r refers into submitted, so submitted may be moved only in a return that no longer reads r.
  const ops::Request& r = submitted.req;
  // A finished request goes straight back: no approval notice, no waiting, and --no-wait changes
  // nothing.
  if (ops::Final(r.Status)) return {false, {}, std::move(submitted)};
  if (r.ID.empty()) return {true, err(fail(exitCode::failed, "broker 返回的请求没有 ID")), {}};
  const bool pending = r.Status == "pending";
  if (pending) printApproval(a, r);
  if (opts.noWait) {
    outcome o = opts.asJSON ? printJSON(a, submitted.body)
                            : a.print(format("请求 %s：%s（%s）；之后用 tovi status %s 查看\n", r.ID, r.Status,
                                             ops::statusText(r.Status), r.ID));
    return {true, std::move(o), {}};
  }
  if (pending)
    (void)a.eprint(format("tovi: 最多等 %s；中断等待不会取消请求，之后用 tovi status %s 查看\n", opts.waitText, r.ID));
  auto latest = await(a, c, r.ID, opts.wait);
  if (!latest) return {true, err(latest.error()), {}};
  return {false, {}, std::move(*latest)};
}

outcome settle(app& a, const client& c, const options& opts, polledRequest submitted) {
  awaited w = awaitSubmitted(a, c, opts, std::move(submitted));
  if (w.done) return w.end;
  return finish(a, w.latest.body, opts.asJSON, w.latest.req);
}

outcome status(app& a, const client& c, std::string_view id, const options& opts) {
  auto got = await(a, c, id, opts.wait);
  if (!got) return err(got.error());
  const ops::Request& r = got->req;
  if (r.Status == "pending") printApproval(a, r);
  // Only a succeeded request gets past this line, since verdict returns an error for the other
  // statuses.
  if (auto ok = finish(a, got->body, opts.asJSON, r); !ok) return ok;
  if (r.Op == "project.init" && r.Status == "succeeded") {
    auto info = apiwire::decodeRecord<ops::ProjectInfo>(r.Result.text);
    // Registered but not brought up, with a reason given and no follow-up request, ends in an
    // error although the result was printed.
    if (info && info->UpRequest.empty() && !info->UpNote.empty()) return err(notUp(printable(info->Name)));
  }
  return {};
}

outcome settleInitUp(app& a, const client& c, const options& opts, polledRequest submitted) {
  awaited w = awaitSubmitted(a, c, opts, std::move(submitted));
  if (w.done) return w.end;
  const polledRequest& init = w.latest;
  // Stays at its defaults unless registration succeeded with a result, so a denied request falls
  // through to the end with no second request.
  ops::ProjectInfo info;
  if (init.req.Status == "succeeded" && !init.req.Result.empty()) {
    auto read = apiwire::decodeRecord<ops::ProjectInfo>(init.req.Result.text);
    if (!read) return err(unreadableResult(read.error()));
    info = std::move(*read);
  }
  if (!info.UpRequest.empty()) {
    (void)a.eprint(format("tovi: 项目已登记，正在上线（请求 %s）\n", info.UpRequest));
    // The view belongs to the registration; without it the second result is rendered by its own
    // operation name.
    a.view = nullptr;
    // The second wait gets the full limit again: with 10m, the two together may take 20m.
    auto up = await(a, c, info.UpRequest, opts.wait);
    if (!up) return err(up.error());
    if (opts.asJSON) {
      if (auto ok = printInitUpJSON(a, init.body, &up->body); !ok) return ok;
      return upVerdict(a, info.Name, true, *up);
    }
    if (up->req.Status == "succeeded") return finish(a, up->body, false, up->req);
    return upVerdict(a, info.Name, false, *up);
  }
  const std::string name = printable(opts.pos.empty() ? std::string() : opts.pos.front());
  std::string note;
  // A succeeded registration always leaves a note, so an empty note below means it did not
  // succeed.
  if (init.req.Status == "succeeded") {
    note = printable(info.UpNote);
    if (note.empty()) note = format("项目 %s 已经存在，这次没有上线", name);
  }
  if (auto ok = opts.asJSON ? printInitUpJSON(a, init.body, nullptr) : finish(a, init.body, false, init.req); !ok)
    return ok;
  // Reached in JSON mode only: in text mode finish has returned the error already. The body is
  // out, so true asks for the verdict alone.
  if (note.empty()) return verdict(a, true, init.req);
  (void)a.eprint(format("tovi: %s\n", note));
  return err(notUp(name));
}

}  // namespace tovi::cli
