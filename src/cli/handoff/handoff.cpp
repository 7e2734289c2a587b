// The handoff command word and handoff create: local checks first, then one
// create request, the image uploads, and the output or the wait.
#include "cli/handoff/handoff.h"

#include <filesystem>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"

namespace tovi::cli {
namespace {

// A variable holding only white space ends up the same as an empty one.
std::string envTrimmed(const app& a, std::string_view name) { return std::string(trimSpace(a.getenv(name))); }

// Project and instructions are handed over by value and moved in; the fields of args are copied
// because the uploads and the wait still need args afterwards.
apiwire::CreateHandoffRequest createRequest(const app& a, const handoffCreateArgs& args, std::string project,
                                            std::string instructions) {
  apiwire::CreateHandoffRequest r;
  r.project = std::move(project);
  r.workID = args.workID;
  r.parentID = args.parentID;
  r.kind = args.kind;
  r.title = args.title;
  r.instructions = std::move(instructions);
  r.schema = args.schema;
  r.suggestedAssignee = args.assignee;
  r.paseoHostID = envTrimmed(a, "TOVI_PASEO_HOST_ID");
  r.paseoWorkspaceID = envTrimmed(a, "TOVI_PASEO_WORKSPACE_ID");
  r.paseoAgentID = envTrimmed(a, "TOVI_PASEO_AGENT_ID");
  r.resumeContext = args.resume;
  return r;
}

// Uploads in the order given and stops at the first failure. The handoff exists by then and
// earlier uploads are not undone, so the message carries its ID: if the second of three fails, the
// first stays and the third is not tried. Each result is added to h, which handoffCreate later
// prints.
outcome uploadAll(const client& c, const handoffCreateArgs& args, apiwire::Handoff& h) {
  for (const auto& path : args.attachments) {
    auto meta = uploadHandoffAttachment(c, h.id, path);
    if (!meta)
      return err(fail(exitCode::failed, format("已创建人工待办 %s，但上传附件 %s 失败：%v", h.id, path, meta.error())));
    h.attachments.push_back(std::move(*meta));
  }
  return {};
}

outcome waitAfterCreate(app& a, const client& c, const handoffCreateArgs& args, const apiwire::Handoff& h) {
  // Written before the wait begins, so the user has the ID and link while the command blocks. It
  // goes to standard error, and is left out for JSON output.
  if (!args.p.asJSON) {
    if (h.url.empty())
      (void)a.eprint(format("tovi: 已创建人工待办 %s，最多等待 %s\n", h.id, args.waitText));
    else
      (void)a.eprint(
          format("tovi: 已创建人工待办 %s，最多等待 %s；处理链接：%s\n", h.id, args.waitText, printable(h.url)));
  }
  auto last = awaitHandoff(a, c, h.id, args.waitFor);
  if (!last) return err(last.error());
  return finishHandoffWait(a, c, *last, "", args.p.asJSON);
}

}  // namespace

// Both texts are constants at namespace scope, so the view that handoffSubcommands puts in its
// table stays valid after it returns. The kinds come from the wire vocabulary, so a new kind
// appears in the synopsis by itself.
constexpr vocabularyText kKindWords = joinValues(apiwire::kHandoffKinds, "|", "|");
constexpr vocabularyText kCreateSynopsis =
    joinText({"tovi handoff create --title <标题> [--kind ", kKindWords.view(), "] [选项...]"});

std::vector<subcommandEntry> handoffSubcommands() {
  // Only create has a brief, because its synopsis spells out every kind.
  return {{.word = "create",
           .run = handoffCreate,
           .options = handoffCreateOptions(),
           .synopsis = kCreateSynopsis.view(),
           .brief = "tovi handoff create --title <标题> [--kind 类型] [选项...]"},
          {"list", handoffList, handoffListOptions(),
           "tovi handoff list [--project 项目|--all] [--status 状态] [--kind 类型] [--work ID] [--q 关键词] "
           "[--limit N] [--json]"},
          {"get", handoffGet, handoffGetOptions(), "tovi handoff get <ID> [--download-attachments 目录] [--json]"},
          {"wait", handoffWait, handoffWaitOptions(),
           "tovi handoff wait <ID> [--timeout 时长] [--download-attachments 目录] [--json]"},
          {"cancel", handoffCancel, handoffCancelOptions(), "tovi handoff cancel <ID> [--reason 原因] [--json]"}};
}

// Runs before the create request, so a bad path leaves no handoff behind. A file can still change
// before its upload, which is why uploadAll reports failures of its own.
outcome validateAttachFiles(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  for (const auto& path : paths) {
    std::error_code ec;
    // Follows symbolic links, so a link to a regular file is accepted.
    const auto st = fs::status(path, ec);
    if (ec) return err(fail(exitCode::failed, format("无法访问附件 %s：%v", path, ec.message())));
    if (st.type() != fs::file_type::regular) return err(usageError(format("附件 %s 必须是普通图片文件", path)));
    const auto size = fs::file_size(path, ec);
    if (ec) return err(fail(exitCode::failed, format("无法访问附件 %s：%v", path, ec.message())));
    if (size == 0) return err(usageError(format("附件 %s 不能为空文件", path)));
    // A file of exactly kMaxAttachmentBytes passes. The cast matches the unsigned type file_size
    // returns.
    if (size > static_cast<std::uintmax_t>(kMaxAttachmentBytes))
      return err(usageError(format("附件 %s 超过 %d MiB 上限", path, kMaxAttachmentBytes / 1048576)));
  }
  return {};
}

// Arguments, instruction text and attachments are all checked before openWithProject, so a local
// mistake is reported without contacting the broker. From the post onwards the handoff may exist,
// and a later failure does not remove it.
outcome handoffCreate(app& a, std::string_view, std::span<const std::string> argv) {
  auto args = parseHandoffCreateArgs(argv);
  if (!args) return err(args.error());
  auto instructions = readTextArg(a, args->instructions, args->instructionsSet, args->instructionsFile,
                                  args->instructionsFileSet, "--instructions", "--instructions-file");
  if (!instructions) return err(instructions.error());
  if (auto ok = validateAttachFiles(args->attachments); !ok) return ok;
  auto pc = openWithProject(a, openOptions{.required = true, .all = false, .notice = true}, args->p);
  if (!pc) return err(pc.error());
  const client& c = pc->c;

  auto body = apiwire::encodeCreateHandoff(createRequest(a, *args, pc->choice.project, std::move(*instructions)));
  if (!body) return err(fail(exitCode::failed, format("无法编码请求：%v", body.error())));
  auto reply = c.post("/v1/handoffs", *body, kHandoffWriteTimeout);
  if (!reply) return err(reply.error());
  auto h = decodeHandoffBody(*reply);
  if (!h) return err(h.error());

  // A failed upload ends the command here, so neither the wait nor the normal output follows.
  if (auto ok = uploadAll(c, *args, *h); !ok) return ok;
  // The wait path produces its own output, so the printing below is only for a plain create.
  if (args->wait) return waitAfterCreate(a, c, *args, *h);
  if (args->p.asJSON) {
    // Without attachments the reply is complete and is printed with its tokens as sent. With them
    // it predates the uploads, so h, which now lists them, is encoded afresh.
    if (args->attachments.empty()) return printJSON(a, *reply);
    auto again = apiwire::encodeHandoff(*h);
    if (!again) return err(fail(exitCode::failed, format("无法编码输出：%v", again.error())));
    return printJSON(a, *again);
  }
  return renderHandoff(a, {}, true, *h);
}

// Only builds the refusal, from the accepted kinds and the word as typed; testing the kind is up
// to the caller.
failure unknownHandoffKind(std::string_view kind) {
  return usageError(format("--kind 只能是 %s，不是 %q", kHandoffKindList.view(), kind));
}

failure unknownHandoffStatus(std::string_view status) {
  return usageError(format("--status 只能是 %s，不是 %q", kHandoffStatusList.view(), status));
}

}  // namespace tovi::cli
