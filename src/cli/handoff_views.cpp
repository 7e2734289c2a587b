// How a handoff reaches standard output: the broker's JSON (with the saved
// images added), the text view of one handoff, and the list rows.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "apiwire/json.h"
#include "apiwire/raw_object.h"
#include "base/format.h"
#include "cli/handoff.h"
#include "cli/repoproject.h"
#include "cli/view_text.h"

namespace tovi::cli {
namespace {

using apiwire::Handoff;
using apiwire::HandoffField;
using apiwire::json;

// Known states get a label and others are returned as they are, so a new state still shows up in
// the header, only without a translation.
std::string deliveryLabel(std::string_view state) {
  if (state == "pending") return "待投递";
  if (state == "delivered") return "已投递";
  if (state == "session_closed") return "原会话已关闭（待续跑）";
  return std::string(state);
}

// Compares with a default-constructed timestamp, which marks a time that was never filled in.
bool isSet(const apiwire::timestamp& t) { return t != apiwire::timestamp{}; }

// CR LF as LF, trailing LF characters removed.
std::string normalisedLines(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skips the CR of a CR LF pair and lets the next round copy the LF. The bound check comes
    // first, so a CR at the very end is kept and nothing past the end is read.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// There is one more element than there are line breaks, so even empty text yields one empty line.
// A trailing break would add a blank last line, which is why callers remove those beforehand.
std::vector<std::string> splitLines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

// printable sees one line at a time, and the breaks are added here together with the two-space
// indent.
void addIndented(std::string& b, std::string_view text) {
  for (const auto& line : splitLines(text)) b += format("  %s\n", printable(line));
}

// A number as Go's %v writes a float64: shortest digits, the exponent form
// outside 1e-4 to 1e6.
std::string numberText(double d) {
  char sci[64], fixed[400];
  auto s = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view sciText(sci, s.ptr - sci);
  // The scientific form is made first because its exponent decides which form is used.
  const auto e = sciText.find('e');
  int exp = 0;
  // The plus sign has to be skipped, since from_chars does not take one: "2.5e+03" is read from
  // "03" and gives 3, while "1e-07" is read with its minus and gives -7.
  std::from_chars(sciText.data() + e + 1 + (sciText[e + 1] == '+' ? 1 : 0), sciText.data() + sciText.size(), exp);
  // Exponents from -4 to 5 go on to the fixed form: 2500 prints as "2500" and 0.0001 as "0.0001",
  // but 1000000 stays "1e+06".
  if (exp < -4 || exp >= 6) return std::string(sciText);
  auto f = std::to_chars(fixed, fixed + sizeof fixed, d, std::chars_format::fixed);
  return std::string(fixed, f.ptr - fixed);
}

// The default text of a value, as Go's %v writes decoded JSON.
std::string defaultText(const json& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return numberText(v.get<double>());
  if (v.is_string()) return v.get<std::string>();
  std::vector<std::string> parts;
  if (v.is_array()) {
    for (const auto& e : v) parts.push_back(defaultText(e));
    std::string out = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
    return out + "]";
  }
  // Pointers to the values avoid copying whole subtrees and hold because v is not changed here.
  // Sorting by name fixes the order: {"b":1,"a":[2,3]} prints as "map[a:[2 3] b:1]".
  std::vector<std::pair<std::string, const json*>> members;
  for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::ranges::sort(members, {}, &std::pair<std::string, const json*>::first);
  std::string out = "map[";
  for (std::size_t i = 0; i < members.size(); ++i)
    out += (i ? " " : "") + members[i].first + ":" + defaultText(*members[i].second);
  return out + "]";
}

// Looks the key up among the field's options and adds the label of the first match. Without a
// field or a match the key itself is shown, so an answer outside the options is not lost.
std::string optionForm(const std::string& text, const HandoffField* f) {
  if (f)
    for (const auto& o : f->options)
      if (o.key == text) return format("%s（%s）", printable(text), printable(o.label));
  return printable(text);
}

// Writes names and a state only; a secret's value is not passed in.
std::string secretLine(std::string_view env, std::string_view cred, bool stored) {
  return format("  - %s（凭证：%s，状态：%s）", env, cred, stored ? "已写入" : "未填写");
}

// Returns null both for a value that is not an object and for a missing name, so callers need a
// single test. The pointer refers into obj, which must outlive it and stay unchanged.
const json* memberExact(const json& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A member of another type counts as missing. Empty text tells the caller to fall back on the
// schema's name.
std::string textMember(const json& obj, const char* key) {
  const json* m = memberExact(obj, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool storedMember(const json& obj) {
  const json* m = memberExact(obj, "stored");
  // Only a JSON true counts as stored; a missing member, the number 1 or the text "true" does not.
  return m && m->is_boolean() && m->get<bool>();
}

// Always gives an object, so the caller can look up names without further tests. A missing
// response, one that is not an object and one that does not parse all become an empty object; the
// parser's exception is caught here and goes no further.
json parsedResponse(const Handoff& h) {
  if (h.response.empty()) return json::object();
  try {
    json v = json::parse(h.response.text);
    return v.is_object() ? v : json::object();
  } catch (const json::exception&) {
    return json::object();
  }
}

// Sorts the answers into plain ones and secrets and writes each group under its own heading, if it
// has entries. Fields of the schema come first in schema order, then the other names
// alphabetically. resp stays alive throughout, because answer and env point into it.
void renderHandoffResponse(std::string& b, const Handoff& h) {
  const json resp = parsedResponse(h);
  // An empty response still goes on when the handoff has secret fields, since their lines also say
  // that a value is missing.
  if (resp.empty() && !h.hasSecretFields) return;
  std::vector<std::string> answers, secrets;
  std::set<std::string> seen;
  for (const auto& f : h.schema) {
    // Recorded before looking for an answer, so that the second pass skips each schema name,
    // answered or not.
    seen.insert(f.key);
    const json* answer = memberExact(resp, f.key);
    if (f.type == "secret") {
      // Starts from the schema's names and lets non-empty text in the answer override them. If the
      // answer is missing or no object, the line keeps these names and reads 未填写.
      std::string env = f.env, cred = f.credential;
      bool stored = false;
      if (answer && answer->is_object()) {
        if (auto v = textMember(*answer, "env"); !v.empty()) env = v;
        if (auto v = textMember(*answer, "credential"); !v.empty()) cred = v;
        stored = storedMember(*answer);
      }
      secrets.push_back(secretLine(env, cred, stored));
    } else if (answer && !answer->is_null()) {
      answers.push_back(format("  - %s (%s): %s", printable(f.label), f.key, formatResponseValue(*answer, &f)));
    }
  }
  // Names the schema does not have, without null answers. They are collected and sorted first, so
  // the output does not depend on the order in which the JSON object yields them.
  std::vector<std::string> rest;
  for (auto it = resp.begin(); it != resp.end(); ++it)
    if (!seen.contains(it.key()) && !it.value().is_null()) rest.push_back(it.key());
  std::ranges::sort(rest);
  for (const auto& key : rest) {
    // at cannot throw here, because each key was taken from resp itself.
    const json& v = resp.at(key);
    // With no schema field to give a type, a text member "env" marks the answer as a secret.
    // {"env":"DB_PASS","credential":"db"} becomes a secret line marked 未填写, as it has no stored
    // member.
    const json* env = v.is_object() ? memberExact(v, "env") : nullptr;
    if (env && env->is_string())
      secrets.push_back(secretLine(env->get<std::string>(), textMember(v, "credential"), storedMember(v)));
    else
      answers.push_back(format("  - %s: %s", key, formatResponseValue(v, nullptr)));
  }
  if (!answers.empty()) {
    b += "回传结果：\n";
    for (const auto& l : answers) b += l + "\n";
  }
  if (!secrets.empty()) {
    b += "已入库密钥（无明文，使用 tovi run 注入）：\n";
    for (const auto& l : secrets) b += l + "\n";
  }
}

void addHeader(std::string& b, const Handoff& h) {
  b += format("人工待办：%s\n", h.id);
  b += format("项目：%s\n", h.project);
  b += format("类型：%s（%s）\n", h.kind, apiwire::handoffKindLabel(h.kind));
  b += format("状态：%s（%s）\n", h.status, apiwire::handoffStatusLabel(h.status));
  b += format("标题：%s\n", printable(h.title));
  if (!h.workID.empty()) b += format("关联交付：%s\n", printable(h.workID));
  if (!h.parentID.empty()) b += format("上一轮待办：%s\n", printable(h.parentID));
  if (!h.suggestedAssignee.empty()) b += format("建议处理人：%s\n", printable(h.suggestedAssignee));
  if (!h.submittedBy.empty()) b += format("发起人：%s\n", printable(h.submittedBy));
  if (isSet(h.createdAt)) b += format("创建时间：%s\n", secondUTCText(h.createdAt));
  if (!h.decidedBy.empty()) {
    // Two tests are needed, as decidedAt can be absent or present but unset; the time is printed
    // only when it passes both.
    if (h.decidedAt && isSet(*h.decidedAt))
      b += format("处理人：%s（%s）\n", printable(h.decidedBy), secondUTCText(*h.decidedAt));
    else
      b += format("处理人：%s\n", printable(h.decidedBy));
  }
  if (!h.resolutionNote.empty()) {
    const std::string note = normalisedLines(h.resolutionNote);
    // A note that is one line after normalising follows its label directly; a longer one is put
    // below and indented, so its lines cannot be taken for header lines.
    if (note.find('\n') == std::string::npos) {
      b += format("处理说明：%s\n", printable(note));
    } else {
      b += "处理说明：\n";
      addIndented(b, note);
    }
  }
  if (!h.url.empty()) b += format("处理链接：%s\n", printable(h.url));
  // Both an empty state and "none" leave the line out.
  if (!h.deliveryState.empty() && h.deliveryState != "none")
    b += format("回调状态：%s（%s）\n", h.deliveryState, deliveryLabel(h.deliveryState));
}

// Plain fields show key and type, secret ones the variable and the credential they fill. Who may
// fill a secret is set once for the handoff, not for each field.
void addPendingFields(std::string& b, const Handoff& h) {
  b += "待填字段：\n";
  for (const auto& f : h.schema) {
    const std::string req = f.required ? " [必填]" : "";
    if (f.type == "secret")
      b += format("  - %s -> 凭证 %s（%s）%s [密钥回填，%s]\n", f.env, f.credential, printable(f.label), req,
                  h.adminOnlySecret ? "仅管理员可填" : "需管理员或项目组长");
    else
      b += format("  - %s (%s): %s%s\n", f.key, f.type, printable(f.label), req);
  }
}

void addAttachments(std::string& b, const Handoff& h, const std::vector<apiwire::downloadedAttachment>& saved) {
  b += "附件：\n";
  for (const auto& m : h.attachments) {
    std::string ending;
    // The purge mark takes precedence over a saved path. Otherwise saved is searched by attachment
    // ID, and the ending stays empty when that ID was not downloaded.
    if (m.purgedAt) {
      ending = " [已过期清理]";
    } else {
      auto it = std::ranges::find(saved, m.id, &apiwire::downloadedAttachment::id);
      if (it != saved.end()) ending = " -> " + it->path;
    }
    b += format("  - [%s] %s (%s, %s)%s\n", m.direction, printable(m.filename), formatByteSize(m.sizeBytes), m.id,
                ending);
  }
}

std::string padRight(const std::string& s, std::size_t width) {
  std::size_t n = 0;
  // Each round removes one decoded character, so n counts characters and not bytes: "含密钥" counts
  // as 3 and gets five spaces at width 8. The loop ends only if each decoded width is above zero.
  for (std::string_view rest = s; !rest.empty(); ++n) rest.remove_prefix(decodeRune(rest).width);
  return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

// Formats one answer for reading: true becomes 是, and the list ["a","b"] becomes "a、b". A null f
// leaves type empty, so no option labels are looked up.
std::string formatResponseValue(const json& v, const HandoffField* f) {
  const std::string type = f ? f->type : std::string();
  if (v.is_boolean()) return v.get<bool>() ? "是" : "否";
  if (v.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += "、";
      first = false;
      if (e.is_string())
        out += type == "multi_choice" ? optionForm(e.get<std::string>(), f) : printable(e.get<std::string>());
      else
        out += printable(defaultText(e));
    }
    return out;
  }
  if (v.is_string()) {
    if (type == "choice") return optionForm(v.get<std::string>(), f);
    // Free text is normalised first, so a trailing line break alone does not push a short answer
    // onto lines of its own. With inner breaks, each line starts with a break and four spaces.
    const std::string text = normalisedLines(v.get<std::string>());
    if (text.find('\n') == std::string::npos) return printable(text);
    std::string out;
    for (const auto& line : splitLines(text)) out += "\n    " + printable(line);
    return out;
  }
  return printable(defaultText(v));
}

// Below 1024 the count is exact, including 0; above that it has one decimal: 2560 gives "2.5 KiB"
// and 5242880 gives "5.0 MiB".
std::string formatByteSize(std::int64_t n) {
  char buf[32];
  if (n < 1024) return format("%d B", n);
  if (n < 1048576)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / 1048576);
  return buf;
}

// Puts the sections together in a fixed order: header, instructions, fields or answers,
// attachments, hint. It only builds the string; renderHandoff prints it.
std::string handoffText(const std::vector<apiwire::downloadedAttachment>& saved, bool creation, const Handoff& h) {
  std::string b;
  addHeader(b, h);
  if (!h.instructions.empty() && !creation) {
    b += "操作说明：\n";
    std::string text = h.instructions;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    addIndented(b, text);
  }
  if (h.status == "pending" && !h.schema.empty()) addPendingFields(b, h);
  // Complements the line above: the answers are shown only once the status has left "pending".
  if (h.status != "pending") renderHandoffResponse(b, h);
  if (!h.attachments.empty()) addAttachments(b, h, saved);
  if (creation) {
    if (!h.paseoHostID.empty() && !h.paseoAgentID.empty())
      b += "提示：已绑定当前 Paseo 会话，人工处理完成后结果将自动回传；也可运行 tovi handoff wait " + h.id +
           " 同步等待。\n";
    else
      b += format("提示：可用 tovi handoff wait %s 等待结果，或用 tovi handoff get %s 查询。\n", h.id, h.id);
  }
  return b;
}

outcome renderHandoff(const app& a, const std::vector<apiwire::downloadedAttachment>& saved, bool creation,
                      const Handoff& h) {
  return a.print(handoffText(saved, creation, h));
}

std::string handoffListText(const std::vector<Handoff>& items) {
  if (items.empty()) return "没有人工待办\n";
  std::string b;
  for (const auto& h : items) {
    // Padding applies to the translated labels. The ID, the project and the title keep their own
    // length.
    b += format("%s  %s  %s  %s  %s", h.id, padRight(apiwire::handoffStatusLabel(h.status), 6),
                padRight(apiwire::handoffKindLabel(h.kind), 8), h.project, printable(h.title));
    std::vector<std::string> tags;
    if (!h.workID.empty()) tags.push_back("交付:" + printable(h.workID));
    if (h.hasSecretFields) tags.push_back("含密钥");
    if (!h.attachments.empty()) tags.push_back(format("附件:%d", h.attachments.size()));
    if (!h.decidedBy.empty()) tags.push_back("处理人:" + printable(h.decidedBy));
    if (!tags.empty()) {
      // The separator goes before each tag except the first, as in "[含密钥 · 附件:2]".
      b += "  [";
      for (std::size_t i = 0; i < tags.size(); ++i) b += (i ? " · " : "") + tags[i];
      b += "]";
    }
    b += "\n";
  }
  return b;
}

// Adds the saved files to the broker's JSON without going through the decoded handoff, so members
// that Handoff does not model are not dropped on that account. Without saved files the body is
// passed on as received, and a body that cannot be split into members is reported as undecodable.
outcome printHandoffJSON(const app& a, std::string_view body, const std::vector<apiwire::downloadedAttachment>& saved) {
  if (saved.empty()) return printJSON(a, body);
  auto members = apiwire::rawMembers(body);
  if (!members) return err(undecodable(members.error()));
  auto list = apiwire::encodeDownloaded(saved);
  if (!list) return err(fail(1, format("无法编码输出：%v", list.error())));
  (*members)["downloaded_attachments"] = *list;
  auto again = apiwire::encodeRaw(*members);
  if (!again) return err(fail(1, format("无法编码输出：%v", again.error())));
  return printJSON(a, *again);
}

}  // namespace tovi::cli
