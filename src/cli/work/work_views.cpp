// The text views of work items: one item (with its handoffs for work get)
// and the lines of work list. Text from people passes through printable.
#include <span>

#include "base/format.h"
#include "cli/frame/view_text.h"
#include "cli/work/work.h"

namespace tovi::cli {
namespace {

using apiwire::WorkItem;

constexpr valueLabel kWorkSources[] = {{"cli", "CLI"}, {"web", "后台"}, {"github", "GitHub"}};

// The label of a value; a value the table does not hold as it came.
std::string labelOf(std::span<const valueLabel> table, std::string_view value) {
  for (const auto& l : table)
    if (l.value == value) return std::string(l.text);
  return std::string(value);
}

bool inTable(std::span<const valueLabel> table, std::string_view value) {
  for (const auto& l : table)
    if (l.value == value) return true;
  return false;
}

// "%s（%s）" of the raw status and its label, and the pending handoffs.
std::string statusLine(const WorkItem& item) {
  // A known status shows as "merged（已合入）". One outside the table shows twice, as "x（x）", because
  // labelOf hands it back as it came.
  std::string s = format("%s（%s）", item.status, labelOf(kWorkStates, item.status));
  if (item.pendingHandoffCount >= 1) s += format(" · 待人工处理 %d 条", item.pendingHandoffCount);
  return s;
}

// Adds at most one line, chosen by which of number and link is present: both give "PR：#12（link）",
// one alone gives its own shorter form, neither gives nothing. A number below 1 counts as absent.
void addPRLine(std::string& b, const WorkItem& item) {
  const std::string link = printable(item.prURL);
  if (item.prNumber >= 1 && !item.prURL.empty())
    b += format("PR：#%d（%s）\n", item.prNumber, link);
  else if (item.prNumber >= 1)
    b += format("PR：#%d\n", item.prNumber);
  else if (!item.prURL.empty())
    b += format("PR：%s\n", link);
}

// A missing time and a default-constructed one both count as not set and add no line. The format
// must take exactly one text argument.
void addTimeLine(std::string& b, std::string_view fmt, const std::optional<apiwire::timestamp>& t) {
  if (t && *t != apiwire::timestamp{}) b += format(fmt, secondUTCText(*t));
}

// Splits the summary into lines before printable sees them, so that every line gets its own
// indent. "a\r\n\r\nb\n" becomes "a\n\nb" and prints as three indented lines, the middle one
// empty. A summary of line feeds alone still prints the heading and one empty indented line.
void addSummary(std::string& b, std::string_view summary) {
  if (summary.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < summary.size(); ++i) {
    // Drops a carriage return only in front of a line feed; a lone one stays in the text and goes
    // through printable.
    if (summary[i] == '\r' && i + 1 < summary.size() && summary[i + 1] == '\n') continue;
    text += summary[i];
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  b += "摘要：\n";
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    // On the last line end is npos, and end - start is still larger than what is left, so substr
    // cuts it to the rest of the text.
    b += format("  %s\n", printable(std::string_view(text).substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// The bracketed notes hold only the parts that are present, so no empty brackets appear. The
// result ends its own lines, with the link on a second line when there is one.
std::string handoffLine(const apiwire::Handoff& h) {
  std::string line = format("  - %s [%s/%s] %s", h.id, apiwire::handoffStatusLabel(h.status),
                            apiwire::handoffKindLabel(h.kind), printable(h.title));
  std::vector<std::string> notes;
  if (!h.decidedBy.empty()) notes.push_back("处理人:" + printable(h.decidedBy));
  if (!h.resolutionNote.empty()) notes.push_back("说明:" + printable(h.resolutionNote));
  if (!h.attachments.empty()) notes.push_back(format("附件:%d", h.attachments.size()));
  if (!notes.empty()) line += "（" + joinTexts(notes, "，") + "）";
  line += "\n";
  if (!h.url.empty()) line += format("    链接：%s\n", printable(h.url));
  return line;
}

void addHandoffs(std::string& b, const std::vector<apiwire::Handoff>& handoffs) {
  if (handoffs.empty()) {
    b += "关联人工待办：无\n";
    return;
  }
  b += format("关联人工待办（%d 条）：\n", handoffs.size());
  for (const auto& h : handoffs) b += handoffLine(h);
}

std::string listLine(const WorkItem& item) {
  std::string status = labelOf(kWorkStates, item.status);
  // The pending count joins the status before the line is laid out, so both share the 14-wide
  // column.
  if (item.pendingHandoffCount > 0) status = format("%s[待人工:%d]", status, item.pendingHandoffCount);
  std::string line = format("%s  %-14s  %-4s  %s  %s", item.id, status, labelOf(kWorkKinds, item.kind), item.project,
                            printable(item.title));
  std::vector<std::string> tags;
  if (item.prNumber > 0) tags.push_back(format("PR #%d", item.prNumber));
  if (!item.branch.empty()) tags.push_back(printable(item.branch));
  // With number 12 and branch "main" the line ends in "  (PR #12, main)"; with neither there are
  // no brackets.
  if (!tags.empty()) line += "  (" + joinTexts(tags, ", ") + ")";
  return line + "\n";
}

}  // namespace

// Both checks read the tables that also supply the labels, so an entry added there is accepted and
// labelled at once.
bool validWorkKind(std::string_view kind) { return inTable(kWorkKinds, kind); }
bool validWorkStatus(std::string_view status) { return inTable(kWorkStates, status); }

// The first five lines are written even when their values are empty; the later fields appear only
// when set.
std::string renderWorkItem(const WorkItem& item, const std::vector<apiwire::Handoff>* handoffs) {
  std::string b;
  b += format("交付记录：%s\n", item.id);
  b += format("项目：%s\n", item.project);
  b += format("类型：%s（%s）\n", item.kind, labelOf(kWorkKinds, item.kind));
  b += format("状态：%s\n", statusLine(item));
  b += format("标题：%s\n", printable(item.title));
  if (!item.branch.empty()) b += format("分支：%s\n", printable(item.branch));
  if (!item.commitSHA.empty()) b += format("提交：%s\n", printable(item.commitSHA));
  addPRLine(b, item);
  if (!item.source.empty()) b += format("来源：%s\n", labelOf(kWorkSources, item.source));
  if (!item.createdBy.empty()) b += format("创建人：%s\n", printable(item.createdBy));
  // The updater is left out when it is the creator, since the line above already names that
  // person.
  if (!item.updatedBy.empty() && item.updatedBy != item.createdBy)
    b += format("更新人：%s\n", printable(item.updatedBy));
  addTimeLine(b, "创建时间：%s\n", item.createdAt);
  addTimeLine(b, "合入时间：%s\n", item.mergedAt);
  addTimeLine(b, "上线时间：%s\n", item.deployedAt);
  if (!item.url.empty()) b += format("链接：%s\n", printable(item.url));
  addSummary(b, item.summary);
  // A null pointer leaves the section out, while an empty list still prints a line saying there
  // are none.
  if (handoffs) addHandoffs(b, *handoffs);
  return b;
}

std::string renderWorkList(const std::vector<WorkItem>& items) {
  if (items.empty()) return "没有交付记录\n";
  std::string b;
  for (const auto& item : items) b += listLine(item);
  return b;
}

}  // namespace tovi::cli
