// How a handoff reaches standard output: the broker's JSON (with the saved
// images added), the text view of one handoff, and the list rows.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "apiwire/json.h"
#include "apiwire/raw_object.h"
#include "base/format.h"
#include "cli/frame/repoproject.h"
#include "cli/frame/view_text.h"
#include "cli/handoff/handoff.h"

namespace tovi::cli {
namespace {

using apiwire::Handoff;
using apiwire::HandoffField;
using apiwire::jsonValue;

// A state without a label comes back unchanged, so the header then shows it twice, as in
// "queued（queued）".
std::string deliveryLabel(std::string_view state) {
  if (state == "pending") return "待投递";
  if (state == "delivered") return "已投递";
  if (state == "session_closed") return "原会话已关闭（待续跑）";
  return std::string(state);
}

// A default-constructed timestamp stands for a time that was not given, and addHeader then leaves
// the time out.
bool isSet(const apiwire::timestamp& t) { return t != apiwire::timestamp{}; }

// CR LF as LF, trailing LF characters removed.
std::string normalisedLines(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a CR directly before an LF is dropped, and the LF follows in the next round; a lone CR
    // stays. "a\r\nb\n\n" becomes "a\nb".
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The result has at least one element: empty text gives one empty line, and "a\n" gives "a" and an
// empty line. Callers therefore strip trailing line breaks first, or a blank line would end the
// output.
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

// Splitting comes before printable, so each line is cleaned on its own and the breaks between them
// are written here.
void addIndented(std::string& b, std::string_view text) {
  for (const auto& line : splitLines(text)) b += format("  %s\n", printable(line));
}

// A number in the shortest digits that read back as the same double:
// plainly when its exponent is from -4 to 5, else in the exponent form
// ("1e+06", "1.5e-05").
std::string numberText(double d) {
  char sci[64], fixed[400];
  auto s = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view sciText(sci, s.ptr - sci);
  const auto e = sciText.find('e');
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over. "1e+06" gives 6 and
  // "1.5e-05" gives -5.
  std::from_chars(sciText.data() + e + 1 + (sciText[e + 1] == '+' ? 1 : 0), sciText.data() + sciText.size(), exp);
  // 999999 has exponent 5 and is written plainly, 1000000 becomes "1e+06", and 0.0001 with
  // exponent -4 is still plain. Past this test the fixed form is short, far within its buffer.
  if (exp < -4 || exp >= 6) return std::string(sciText);
  auto f = std::to_chars(fixed, fixed + sizeof fixed, d, std::chars_format::fixed);
  return std::string(fixed, f.ptr - fixed);
}

// Text for a value that is neither list nor object. Strings come back without quotes.
std::string scalarText(const jsonValue& v) {
  if (v.isNull()) return "<nil>";
  if (v.isBool()) return v.truth() ? "true" : "false";
  if (v.isNumber()) {
    const auto d = v.float64();
    // A number that float64 gives no double for is shown with the digits it had in the JSON.
    return d ? numberText(*d) : std::string(v.raw());
  }
  return v.str();
}

// The default text of a value as %v writes decoded JSON: "[a b]" for a list,
// "map[k:v]" with the names in order for an object (a name given twice
// keeps its last value). Walked with a stack of its own, however deep.
std::string defaultText(const jsonValue& root) {
  if (!root.isArray() && !root.isObject()) return scalarText(root);
  // One list or object that is still open: at is the next child to visit, and parts holds the
  // children already turned into text.
  struct frame {
    jsonValue v;
    jsonValue::iterator at;
    std::vector<std::pair<std::string, std::string>> parts;  // name (objects only) and text
  };
  std::vector<frame> stack;
  stack.push_back({root, root.begin(), {}});
  for (;;) {
    frame& f = stack.back();
    if (f.at != f.v.end()) {
      const jsonValue child = *f.at;
      // Step on before pushing. push_back may move the frames and leave f dangling, and the parent
      // must not meet the same child again when its turn comes back.
      ++f.at;
      if (child.isArray() || child.isObject())
        stack.push_back({child, child.begin(), {}});
      else
        f.parts.emplace_back(child.key(), scalarText(child));
      continue;
    }
    std::string text;
    if (f.v.isArray()) {
      text = "[";
      for (std::size_t i = 0; i < f.parts.size(); ++i) text += (i ? " " : "") + f.parts[i].second;
      text += "]";
    } else {
      std::map<std::string, std::string> members;
      for (auto& [name, value] : f.parts) members.insert_or_assign(name, std::move(value));
      text = "map[";
      bool first = true;
      for (const auto& [name, value] : members) {
        text += (first ? "" : " ") + name + ":" + value;
        first = false;
      }
      text += "]";
    }
    // The name is copied before pop_back destroys the frame that f refers to. The finished text
    // then becomes a part of the parent. For {"b":1,"a":[2,3]} the list closes as "[2 3]" and the
    // root as "map[a:[2 3] b:1]".
    const std::string name = f.v.key();
    stack.pop_back();
    if (stack.empty()) return text;
    stack.back().parts.emplace_back(name, std::move(text));
  }
}

// Shows a chosen key with its label, as in "eu（Europe）". A key that is not among the options, or a
// null field, gives the key alone.
std::string optionForm(const std::string& text, const HandoffField* f) {
  if (f)
    for (const auto& o : f->options)
      if (o.key == text) return format("%s（%s）", printable(text), printable(o.label));
  return printable(text);
}

// Takes the variable name, the credential name and whether it was stored; the secret's value has
// no parameter here.
std::string secretLine(std::string_view env, std::string_view cred, bool stored) {
  return format("  - %s（凭证：%s，状态：%s）", env, cred, stored ? "已写入" : "未填写");
}

// Missing and non-text members both give empty text, which renderHandoffResponse reads as a reason
// to keep the schema's own value.
std::string textMember(const jsonValue& obj, const char* key) {
  const auto m = obj.find(key);
  return m && m->isString() ? m->str() : std::string();
}

bool storedMember(const jsonValue& obj) {
  const auto m = obj.find("stored");
  return m && m->truth();
}

// The answers, when they are an object.
std::optional<apiwire::jsonDocument> parsedResponse(const Handoff& h) {
  // No response, broken JSON and JSON that is not an object all give nullopt, so the caller shows
  // them alike, as no answers.
  if (h.response.empty()) return std::nullopt;
  auto doc = apiwire::jsonDocument::parse(h.response.text);
  if (!doc || !doc->root().isObject()) return std::nullopt;
  return std::move(*doc);
}

// Goes through the schema's fields in their order, then through the answers the schema does not
// name. Both passes fill the same two lists, so plain answers and secrets come out as separate
// sections, and an empty section has no heading.
void renderHandoffResponse(std::string& b, const Handoff& h) {
  const auto doc = parsedResponse(h);
  const bool empty = !doc || doc->root().begin() == doc->root().end();
  // With secret fields the work goes on even without answers, so that secrets nobody filled in are
  // listed as 未填写.
  if (empty && !h.hasSecretFields) return;
  std::vector<std::string> answers, secrets;
  std::set<std::string> seen;
  // Each answer by its name; a name given twice keeps its last value.
  std::map<std::string, jsonValue> byName;
  if (doc)
    for (const auto m : doc->root()) byName.insert_or_assign(m.key(), m);
  auto answerFor = [&](const std::string& key) -> std::optional<jsonValue> {
    const auto it = byName.find(key);
    return it == byName.end() ? std::nullopt : std::optional(it->second);
  };
  for (const auto& f : h.schema) {
    // Marked even when there is no answer, and for secrets too, so the second pass never repeats a
    // field of the schema.
    seen.insert(f.key);
    const auto answer = answerFor(f.key);
    if (f.type == "secret") {
      // The schema supplies the names, and the answer replaces them only where it has non-empty
      // text.
      std::string env = f.env, cred = f.credential;
      bool stored = false;
      if (answer && answer->isObject()) {
        if (auto v = textMember(*answer, "env"); !v.empty()) env = v;
        if (auto v = textMember(*answer, "credential"); !v.empty()) cred = v;
        stored = storedMember(*answer);
      }
      secrets.push_back(secretLine(env, cred, stored));
    } else if (answer && !answer->isNull()) {
      answers.push_back(format("  - %s (%s): %s", printable(f.label), f.key, formatResponseValue(*answer, &f)));
    }
  }
  // byName is a sorted map, so these extra answers come out in name order.
  for (const auto& [key, v] : byName) {
    if (seen.contains(key) || v.isNull()) continue;
    // An answer without a schema field counts as a secret when it has a text member "env".
    // {"env":"API_KEY","stored":true} goes to the secrets section, not among the plain answers.
    const auto env = v.find("env");
    if (env && env->isString())
      secrets.push_back(secretLine(env->str(), textMember(v, "credential"), storedMember(v)));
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

// The first five lines are always written; each later one appears only when its value is present.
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
    // The decision time may be absent or unset; either way the name is shown without it.
    if (h.decidedAt && isSet(*h.decidedAt))
      b += format("处理人：%s（%s）\n", printable(h.decidedBy), secondUTCText(*h.decidedAt));
    else
      b += format("处理人：%s\n", printable(h.decidedBy));
  }
  if (!h.resolutionNote.empty()) {
    const std::string note = normalisedLines(h.resolutionNote);
    // Normalising first matters here: "ok\r\n" becomes "ok" and stays on the label's line, while a
    // note with inner breaks goes below it, indented.
    if (note.find('\n') == std::string::npos) {
      b += format("处理说明：%s\n", printable(note));
    } else {
      b += "处理说明：\n";
      addIndented(b, note);
    }
  }
  if (!h.url.empty()) b += format("处理链接：%s\n", printable(h.url));
  if (!h.deliveryState.empty() && h.deliveryState != "none")
    b += format("回调状态：%s（%s）\n", h.deliveryState, deliveryLabel(h.deliveryState));
}

// For a secret field the line shows where the value will go and who may fill it in. That right is
// read from the handoff, so all its secret fields show the same one.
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
    // A purged attachment is marked as such even if a saved copy is in the list. Others are
    // matched by ID, and one without a match gets no ending.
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

// Pads by decoded characters, not bytes and not screen columns: "待处理" is nine bytes in UTF-8 but
// counts as 3, so width 6 adds three spaces. Longer text is returned uncut.
std::string padRight(const std::string& s, std::size_t width) {
  std::size_t n = 0;
  for (std::string_view rest = s; !rest.empty(); ++n) rest.remove_prefix(decodeRune(rest).width);
  return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

// Turns one answer into text for a person. The field's type only matters for choice and
// multi_choice, where keys get their labels; with a null f the value is shown by its JSON type
// alone.
std::string formatResponseValue(const jsonValue& v, const HandoffField* f) {
  const std::string type = f ? f->type : std::string();
  if (v.isBool()) return v.truth() ? "是" : "否";
  if (v.isArray()) {
    std::string out;
    bool first = true;
    for (const auto e : v) {
      if (!first) out += "、";
      first = false;
      if (e.isString())
        out += type == "multi_choice" ? optionForm(e.str(), f) : printable(e.str());
      else
        out += printable(defaultText(e));
    }
    return out;
  }
  if (v.isString()) {
    if (type == "choice") return optionForm(v.str(), f);
    const std::string text = normalisedLines(v.str());
    if (text.find('\n') == std::string::npos) return printable(text);
    std::string out;
    // Each line brings its own leading break, so the text starts below the "name:" it is appended
    // to: "a\nb" becomes "\n    a\n    b".
    for (const auto& line : splitLines(text)) out += "\n    " + printable(line);
    return out;
  }
  return printable(defaultText(v));
}

// Changes unit at 1024 and 1048576: 1023 gives "1023 B", 1536 gives "1.5 KiB" and 1048576 gives
// "1.0 MiB". MiB is the largest unit.
std::string formatByteSize(std::int64_t n) {
  char buf[32];
  if (n < 1024) return format("%d B", n);
  if (n < 1048576)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / 1048576);
  return buf;
}

// Builds the whole text view. With creation set, the instructions are left out and a closing hint
// on how to get the result is added.
std::string handoffText(const std::vector<apiwire::downloadedAttachment>& saved, bool creation, const Handoff& h) {
  std::string b;
  addHeader(b, h);
  if (!h.instructions.empty() && !creation) {
    b += "操作说明：\n";
    std::string text = h.instructions;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    addIndented(b, text);
  }
  // A pending handoff lists the fields to fill in, any other status the answers; the two never
  // appear together.
  if (h.status == "pending" && !h.schema.empty()) addPendingFields(b, h);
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

// One line per handoff, with status and kind padded to 6 and 8 characters. The bracketed tags are
// gathered first, so a handoff without any gets no empty brackets.
std::string handoffListText(const std::vector<Handoff>& items) {
  if (items.empty()) return "没有人工待办\n";
  std::string b;
  for (const auto& h : items) {
    b += format("%s  %s  %s  %s  %s", h.id, padRight(apiwire::handoffStatusLabel(h.status), 6),
                padRight(apiwire::handoffKindLabel(h.kind), 8), h.project, printable(h.title));
    std::vector<std::string> tags;
    if (!h.workID.empty()) tags.push_back("交付:" + printable(h.workID));
    if (h.hasSecretFields) tags.push_back("含密钥");
    if (!h.attachments.empty()) tags.push_back(format("附件:%d", h.attachments.size()));
    if (!h.decidedBy.empty()) tags.push_back("处理人:" + printable(h.decidedBy));
    if (!tags.empty()) {
      b += "  [";
      for (std::size_t i = 0; i < tags.size(); ++i) b += (i ? " · " : "") + tags[i];
      b += "]";
    }
    b += "\n";
  }
  return b;
}

// With nothing saved the body goes to printJSON as it came. Otherwise its top-level members are
// taken apart, downloaded_attachments is set, replacing a member of that name, and the object is
// encoded again.
outcome printHandoffJSON(const app& a, std::string_view body, const std::vector<apiwire::downloadedAttachment>& saved) {
  if (saved.empty()) return printJSON(a, body);
  auto members = apiwire::rawMembers(body);
  if (!members) return err(undecodable(members.error()));
  auto list = apiwire::encodeDownloaded(saved);
  if (!list) return err(fail(exitCode::failed, format("无法编码输出：%v", list.error())));
  (*members)["downloaded_attachments"] = *list;
  auto again = apiwire::encodeRaw(*members);
  if (!again) return err(fail(exitCode::failed, format("无法编码输出：%v", again.error())));
  return printJSON(a, *again);
}

}  // namespace tovi::cli
