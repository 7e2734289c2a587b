// Work items: the delivery checklist of a project on the broker. create,
// update, deploy, list and get, their option readers and the text views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/work.h"
#include "base/failure.h"
#include "base/vocabulary.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {

// The options and positionals of work create, update or list; a later
// occurrence of an option replaces the value.
using workArgs = parsedOptions;

// The option readers: every refusal is a usage error naming the first bad
// argument. A value option takes the next argument whatever it starts with.
result<workArgs> readWorkCreate(argList args);
result<workArgs> readWorkUpdate(argList args);
result<workArgs> readWorkList(argList args);

// The body of work create from its options, with the branch and commit the
// user did not give read from the work tree (unless --no-git); the project
// is set later.
result<apiwire::CreateWorkRequest> createRequestOf(const app& a, const workArgs& w);
// The body of work update from its options.
result<apiwire::UpdateWorkRequest> updateRequestOf(const app& a, const workArgs& w);

// "/v1/works", with the filters of work list as a query in sorted key order;
// project is the project of --project, empty when it was not given.
std::string workListPath(const workArgs& w, std::string_view project);

// The kinds and statuses of a work item with the labels the views show.
inline constexpr valueLabel kWorkKinds[] = {{"feat", "需求"}, {"opt", "优化"}, {"fix", "修复"}};
inline constexpr valueLabel kWorkStates[] = {{"in_progress", "进行中"}, {"merged", "已合入"}, {"deployed", "已上线"}};

// Whether a kind or a status is one the client may send.
bool validWorkKind(std::string_view kind);
bool validWorkStatus(std::string_view status);

// The item view; the handoff section only when handoffs is given.
std::string renderWorkItem(const apiwire::WorkItem& item, const std::vector<apiwire::Handoff>* handoffs);
// The lines of work list, or "没有交付记录".
std::string renderWorkList(const std::vector<apiwire::WorkItem>& items);

}  // namespace tovi::cli
