// The text views of project records: the summary after `record set`, the
// list and the detail view. Secret fields appear by name only; broker free
// text goes through printable.
#include "base/format.h"
#include "cli/frame/view_text.h"
#include "cli/record/record.h"

namespace tovi::cli {
namespace {

using apiwire::RecordPlainField;
using apiwire::RecordSecretMeta;
using apiwire::RecordView;

struct label {
  std::string_view value, text;
};

constexpr label kCategoryLabels[] = {{"account", "账号密码"},
                                     {"endpoint", "地址与域名"},
                                     {"database", "数据库"},
                                     {"secret", "项目凭证"},
                                     {"config", "配置与标识"}};
constexpr label kVisibilityLabels[] = {{"member", "全员可见"}, {"leader", "仅组长与管理员"}, {"admin", "仅管理员"}};
constexpr label kVisibilityTags[] = {{"member", "全员"}, {"leader", "组长+超管"}, {"admin", "仅超管"}};
constexpr label kSourceLabels[] = {{"agent", "Agent 自动收录"}, {"human", "人工"}, {"handoff", "待办归档"}};

constexpr std::size_t kPreviewFields = 4;
constexpr std::size_t kPreviewMaxRunes = 48;
constexpr std::size_t kPreviewKeptRunes = 45;

template <std::size_t N>
std::string_view labelOf(const label (&table)[N], std::string_view value) {
  for (const auto& l : table)
    if (l.value == value) return l.text;
  return value;
}

// s with line feeds at its end removed, after CR LF became LF.
std::string withoutTrailingLF(std::string_view s) {
  std::string out = crlfToLF(s);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (std::size_t at; (at = s.find('\n')) != std::string_view::npos; s.remove_prefix(at + 1))
    lines.push_back(s.substr(0, at));
  lines.push_back(s);
  return lines;
}

// The first n code points of s, and whether s holds more than max of them.
std::string previewValue(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); i += decodeRune(s.substr(i)).width) starts.push_back(i);
  if (starts.size() <= kPreviewMaxRunes) return std::string(s);
  return std::string(s.substr(0, starts[kPreviewKeptRunes])) + "...";
}

void addIdentity(std::string& b, const RecordView& r) {
  addLine(b, format("项目资料：%s", r.id));
  if (!r.project.empty()) addLine(b, format("项目：%s", r.project));
  addLine(b, format("标识：%s/%s（v%d）", r.env, r.slug, r.version));
}

void addVisibility(std::string& b, const RecordView& r) {
  if (!r.visibility.empty())
    addLine(b, format("可见性：%s（%s）", r.visibility, labelOf(kVisibilityLabels, r.visibility)));
}

void addCategory(std::string& b, const RecordView& r) {
  if (!r.category.empty()) addLine(b, format("分类：%s（%s）", r.category, labelOf(kCategoryLabels, r.category)));
}

void addExpiry(std::string& b, const RecordView& r) {
  if (!apiwire::isZeroTime(r.expiresAt)) addLine(b, format("过期时间：%s", secondUTCText(*r.expiresAt)));
}

std::vector<std::string> listTags(const RecordView& r) {
  std::vector<std::string> tags;
  if (!r.visibility.empty()) tags.emplace_back(labelOf(kVisibilityTags, r.visibility));
  if (r.locked) tags.emplace_back("已锁定");
  if (r.version > 0) tags.push_back(format("v%d", r.version));
  if (!apiwire::isZeroTime(r.updatedAt)) tags.push_back(minuteUTCText(*r.updatedAt) + "Z");
  if (!r.id.empty()) tags.push_back(r.id);
  return tags;
}

void addListItem(std::string& b, const RecordView& r) {
  std::string line = format("%s/%s  [%s]  %s", r.env, r.slug, r.category, printable(r.title));
  if (const auto tags = listTags(r); !tags.empty()) line += format("  (%s)", joinTexts(tags, " · "));
  addLine(b, line);
  if (!r.plainFields.empty())
    addLine(b, format("  普通字段: %s", formatPlainFieldPreview(r.plainFields, kPreviewFields)));
  if (!r.secretFields.empty())
    addLine(b, format("  敏感字段(%d): %s", r.secretFields.size(), joinTexts(secretMetaNames(r.secretFields), ", ")));
}

void addSource(std::string& b, const RecordView& r) {
  if (r.source.empty()) return;
  std::string line = format("来源：%s", labelOf(kSourceLabels, r.source));
  if (!r.sourceRef.empty()) line += "（" + printable(r.sourceRef) + "）";
  addLine(b, line);
}

void addNotes(std::string& b, const RecordView& r) {
  if (r.notes.empty()) return;
  addLine(b, "备注：");
  const std::string notes = withoutTrailingLF(r.notes);
  for (auto line : splitLines(notes)) addLine(b, format("  %s", printable(line)));
}

void addPlainFields(std::string& b, const RecordView& r) {
  if (r.plainFields.empty()) return;
  addLine(b, "普通字段：");
  for (const auto& f : r.plainFields) {
    const std::string name =
        f.label.empty() ? printable(f.key) : format("%s (%s)", printable(f.key), printable(f.label));
    const std::string value = withoutTrailingLF(f.value);
    if (value.find('\n') == std::string::npos) {
      addLine(b, format("  %s: %s", name, printable(value)));
      continue;
    }
    addLine(b, format("  %s:", name));
    for (auto line : splitLines(value)) addLine(b, format("    %s", printable(line)));
  }
}

void addSecretFields(std::string& b, const RecordView& r, std::string_view link) {
  if (r.secretFields.empty()) return;
  addLine(b, "敏感字段：");
  for (const auto& s : r.secretFields) {
    std::string line = format("  %s: [已加密保存，请在 Web 端查看：%s]", printable(s.key), link);
    if (!s.label.empty()) line += "（" + printable(s.label) + "）";
    addLine(b, line);
  }
}

}  // namespace

std::vector<std::string> secretMetaNames(const std::vector<RecordSecretMeta>& secrets) {
  std::vector<std::string> names;
  for (const auto& s : secrets) names.push_back(printable(s.key));
  return names;
}

std::string formatPlainFieldPreview(const std::vector<RecordPlainField>& fields, std::size_t n) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < fields.size() && i < n; ++i) {
    std::string value = fields[i].value;
    std::ranges::replace(value, '\n', ' ');
    items.push_back(format("%s=%s", printable(fields[i].key), previewValue(printable(value))));
  }
  if (fields.size() > n) items.push_back(format("(+%d)", fields.size() - n));
  return joinTexts(items, "  ");
}

std::string renderRecordSetSummary(const RecordView& r) {
  std::string b;
  if (r.dropBoxed) {
    addLine(b, "已投递到生产环境资料库（仅项目组长与管理员可见）");
    addIdentity(b, r);
    addVisibility(b, r);
    if (!r.url.empty()) addLine(b, format("链接：%s", printable(r.url)));
    return b;
  }
  addIdentity(b, r);
  addCategory(b, r);
  if (!r.title.empty()) addLine(b, format("标题：%s", printable(r.title)));
  addVisibility(b, r);
  addLine(b, format("普通字段：%d 项", r.plainFields.size()));
  if (r.secretFields.empty())
    addLine(b, "敏感字段：无");
  else
    addLine(b, format("敏感字段：%s（已加密保存，CLI 不输出明文）", joinTexts(secretMetaNames(r.secretFields), "、")));
  addExpiry(b, r);
  if (!r.url.empty()) addLine(b, format("链接：%s", printable(r.url)));
  return b;
}

std::string renderRecordList(const apiwire::RecordListResponse& list) {
  if (list.items.empty()) return "没有项目资料\n";
  std::string b;
  for (const auto& r : list.items) addListItem(b, r);
  return b;
}

std::string renderRecordDetail(const RecordView& r) {
  std::string b;
  addLine(b, format("项目资料：%s", r.id));
  if (!r.project.empty()) addLine(b, format("项目：%s", r.project));
  addLine(b, format("标识：%s/%s（v%d）", r.env, r.slug, r.version));
  addCategory(b, r);
  addLine(b, format("标题：%s", printable(r.title)));
  addVisibility(b, r);
  if (r.locked) addLine(b, "状态：已锁定（CLI 不可覆盖，请前往 Web 端修改）");
  addSource(b, r);
  addExpiry(b, r);
  if (!r.createdBy.empty()) addLine(b, format("创建人：%s", printable(r.createdBy)));
  if (!r.updatedBy.empty() && r.updatedBy != r.createdBy) addLine(b, format("更新人：%s", printable(r.updatedBy)));
  if (!apiwire::isZeroTime(r.updatedAt)) addLine(b, format("更新时间：%s", secondUTCText(*r.updatedAt)));
  std::string link = printable(r.url);
  if (link.empty() && !r.project.empty() && !r.id.empty()) link = "/projects/" + r.project + "/records/" + r.id;
  if (!r.url.empty()) addLine(b, format("链接：%s", link));
  addNotes(b, r);
  addPlainFields(b, r);
  addSecretFields(b, r, link);
  return b;
}

}  // namespace tovi::cli
