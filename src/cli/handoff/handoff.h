// Handoffs: to-do items for a person, raised from the command line and
// answered on the broker's web side. The parsers of the sub-words, the
// handoff long poll, the image transfers and the views.
#pragma once

#include <chrono>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiwire/handoff.h"
#include "apiwire/json.h"
#include "base/failure.h"
#include "base/vocabulary.h"
#include "cli/frame/app.h"
#include "cli/frame/args.h"
#include "cli/frame/connect.h"

namespace tovi::cli {

// The option choices of --kind and --status, and their refusals.
inline constexpr vocabularyText kHandoffKindChoices = joinValues(apiwire::kHandoffKinds, " ", " ");
inline constexpr vocabularyText kHandoffStatusChoices = joinValues(apiwire::kHandoffStatuses, " ", " ");
// The kinds and statuses as help and refusals list them: "a、b 或 c".
inline constexpr vocabularyText kHandoffKindList = joinValues(apiwire::kHandoffKinds, "、", " 或 ");
inline constexpr vocabularyText kHandoffStatusList = joinValues(apiwire::kHandoffStatuses, "、", " 或 ");
// "--kind 只能是 " and the kinds, "，不是 %q".
failure unknownHandoffKind(std::string_view kind);
// "--status 只能是 " and the statuses, "，不是 %q".
failure unknownHandoffStatus(std::string_view status);

inline constexpr std::int64_t kMaxAttachmentBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxHandoffFields = 30;
inline constexpr std::size_t kMaxHandoffAttachments = 6;
inline constexpr millis kHandoffWriteTimeout{30000};
inline constexpr millis kAttachmentTimeout{60000};

struct handoffCreateArgs {
  parsedArgs p;
  std::string kind = "general";
  std::string title;
  std::string instructions;
  bool instructionsSet = false;
  std::string instructionsFile;
  bool instructionsFileSet = false;
  std::string workID;
  std::string parentID;
  std::string assignee;
  std::vector<apiwire::HandoffField> schema;
  std::vector<std::string> attachments;
  std::string resume;
  bool wait = false;
  std::chrono::nanoseconds waitFor = std::chrono::minutes(3);
  std::string waitText = "3m";
};

result<handoffCreateArgs> parseHandoffCreateArgs(std::span<const std::string> args);

// The option tables of the sub-words.
optionTable handoffCreateOptions();
optionTable handoffListOptions();
optionTable handoffGetOptions();
optionTable handoffWaitOptions();
optionTable handoffCancelOptions();
result<apiwire::HandoffField> parseHandoffFieldFlag(std::string_view value);
std::pair<std::string, bool> splitRequiredSuffix(std::string_view text, bool required);
std::string makeSecretFieldKey(std::string_view env, const std::set<std::string>& used);
outcome validateAttachFiles(const std::vector<std::string>& paths);

struct handoffListArgs {
  parsedArgs p;
  bool all = false;
  std::string status, work, kind, q;
  int limit = 0;
};
result<handoffListArgs> parseHandoffListArgs(std::span<const std::string> args);
// The query of the list request ("" for none), keys in sorted order.
std::string handoffListQuery(const handoffListArgs& l);

// get, wait and cancel: one id and their options.
struct handoffIDArgs {
  std::string id;
  bool asJSON = false;
  std::string dir;  // --download-attachments
  std::chrono::nanoseconds timeout = std::chrono::minutes(5);
  std::string reason;
};
result<handoffIDArgs> parseHandoffGetArgs(std::span<const std::string> args);
result<handoffIDArgs> parseHandoffWaitArgs(std::span<const std::string> args);
result<handoffIDArgs> parseHandoffCancelArgs(std::span<const std::string> args);

outcome handoffCreate(app& a, std::string_view, std::span<const std::string> args);
outcome handoffList(app& a, std::string_view, std::span<const std::string> args);
outcome handoffGet(app& a, std::string_view, std::span<const std::string> args);
outcome handoffWait(app& a, std::string_view, std::span<const std::string> args);
outcome handoffCancel(app& a, std::string_view, std::span<const std::string> args);

// A reply body and the record read from it.
struct polledHandoff {
  std::string body;
  apiwire::Handoff h;
};

result<apiwire::Handoff> decodeHandoffBody(std::string_view body);
// Polls the handoff until it is no longer pending or the timeout is over.
result<polledHandoff> awaitHandoff(const app& a, const client& c, std::string_view id,
                                   std::chrono::nanoseconds timeout);
// Prints the end of a wait; code 6 while the handoff is still pending.
outcome finishHandoffWait(app& a, const client& c, const polledHandoff& last, const std::string& dir, bool asJSON);
failure handoffTimeoutErr(const apiwire::Handoff& h);

// Images.
result<apiwire::HandoffAttachmentMeta> uploadHandoffAttachment(const client& c, std::string_view handoffID,
                                                               const std::string& path);
std::string sanitizeHeaderFilename(std::string_view name);
result<std::vector<apiwire::downloadedAttachment>> downloadHandoffAttachments(const client& c, const std::string& dir,
                                                                              const apiwire::Handoff& h);
result<std::string> safeAttachmentDest(const std::string& absDir, std::set<std::string>& used,
                                       const apiwire::HandoffAttachmentMeta& m);
std::string sanitizeLocalFilename(std::string_view name, std::string_view id, std::string_view mime);
std::string sanitizeLocalToken(std::string_view s);
std::string extForImageMIME(std::string_view mime);

// Views.
outcome printHandoffJSON(const app& a, std::string_view body, const std::vector<apiwire::downloadedAttachment>& saved);
outcome renderHandoff(const app& a, const std::vector<apiwire::downloadedAttachment>& saved, bool creation,
                      const apiwire::Handoff& h);
std::string handoffText(const std::vector<apiwire::downloadedAttachment>& saved, bool creation,
                        const apiwire::Handoff& h);
std::string handoffListText(const std::vector<apiwire::Handoff>& items);
std::string formatByteSize(std::int64_t n);
// One answer as the text view shows it; f is the answer's form field or null.
std::string formatResponseValue(const apiwire::jsonValue& v, const apiwire::HandoffField* f);

}  // namespace tovi::cli
