// whoami, list, get and env: one GET to the broker each, then the reply as
// text, JSON, shell exports or dotenv lines.
#include "cli/credentials/credentials.h"

#include <algorithm>

#include "apiwire/raw_object.h"
#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/view_text.h"
#include "envname/envname.h"

namespace tovi::cli {
namespace {

// Turns one broker reply per command into text, shell exports or dotenv lines, decoding it first
// even when the raw JSON is what gets printed. credentialCommand settles the project, checks the
// positionals, opens the connection and stores the project on the client before it calls whoami,
// list, get or env. The list view takes its first line from listHeader and its rows from listRows,
// where layerTexts supplies the layer label and the shadow notes. Export and dotenv output goes
// through checkNames before anything is printed, so a refused name leaves no partial output.
struct layerLabel {
  std::string_view source;
  std::string_view label;
};
constexpr layerLabel kLayers[] = {
    {"base", "基础环境"}, {"project", "项目环境"}, {"personal", "个人环境"}, {"project_own", "项目自有"}};

// Stands in for a label when overrider finds no earlier provider, or one whose source is not in
// kLayers.
constexpr std::string_view kEarlierLayer = "前面的环境";

// The field followed by spaces up to width, counted in code points.
void appendPadded(std::string& row, std::string_view field, std::size_t width) {
  row += field;
  const std::size_t runes = runeCount(field);
  if (runes < width) row.append(width - runes, ' ');
}

// Rejoins the words with single spaces, so "a   b" becomes "a b". Notes without words give an
// empty string, which listRows leaves out along with its two-space gap.
std::string collapsedNotes(std::string_view notes) {
  std::string out;
  for (auto word : fields(notes)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The refusal of a name the broker sent.
failure nameRefused(std::string_view name, const envname::nameError& e) {
  if (e.reserved) return fail(exitCode::failed, format("broker 返回了系统保留的环境变量名 %s，已拒绝使用", name));
  return fail(exitCode::failed, format("broker 返回了格式不对的环境变量名 %q，已拒绝使用", name));
}

// The names of a row joined by commas, as the env column shows them.
std::size_t envColumnSize(const apiwire::CredentialMeta& c) {
  std::size_t n = c.env.empty() ? 0 : c.env.size() - 1;
  for (const auto& name : c.env) n += name.size();
  return n;
}

// Has to put a comma between names exactly as envColumnSize counts them: for A and BC both start
// from 1 comma and reach 4. Padding here counts code points while the width is in bytes; since a
// name never has more code points than bytes, every row still fills the same width.
void appendEnvColumn(std::string& out, const apiwire::CredentialMeta& c, std::size_t width) {
  std::size_t runes = c.env.empty() ? 0 : c.env.size() - 1;
  for (std::size_t k = 0; k < c.env.size(); ++k) {
    if (k > 0) out += ',';
    out += c.env[k];
    runes += runeCount(c.env[k]);
  }
  if (runes < width) out.append(width - runes, ' ');
}

// The rows written straight into one string: a list of many credentials
// costs the same per row as a short one.
std::string listRows(const apiwire::CredentialList& list) {
  const auto& creds = list.credentials;
  // A first pass over all rows, because the padding of the first row already depends on the
  // longest name and the longest env column.
  std::size_t nameWidth = 0, envWidth = 0;
  for (const auto& c : creds) {
    nameWidth = std::max(nameWidth, c.name.size());
    envWidth = std::max(envWidth, envColumnSize(c));
  }
  // Keeps a reference to creds and is asked by row index, so it must see the same vector, in the
  // same order, as the loop below.
  const layerTexts layers(creds);
  std::string out;
  for (std::size_t i = 0; i < creds.size(); ++i) {
    const auto& c = creds[i];
    // Where this row begins. The trimming of trailing spaces below stops here, so it cannot eat
    // into the rows already written.
    const std::size_t start = out.size();
    appendPadded(out, c.name, nameWidth);
    out += "  ";
    appendEnvColumn(out, c, envWidth);
    for (const auto& extra : {collapsedNotes(c.notes), layers.of(i)})
      if (!extra.empty()) out.append("  ").append(extra);
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}

}  // namespace

result<std::string> markRepoProject(std::string_view body, const projectChoice& choice) {
  auto members = apiwire::rawMembers(body);
  if (!members) return err(undecodable(members.error()));
  // The members hold raw JSON text, so each value stored below must already be encoded. The
  // constant carries its own quotes, and the remote goes through jsonString for its quoting and
  // escapes.
  auto remote = apiwire::jsonString(choice.remote);
  if (!remote) return err(fail(exitCode::failed, format("无法编码输出：%v", remote.error())));
  (*members)["project_source"] = "\"repo\"";
  (*members)["project_remote"] = *remote;
  auto encoded = apiwire::encodeRaw(*members);
  if (!encoded) return err(fail(exitCode::failed, format("无法编码输出：%v", encoded.error())));
  return *encoded;
}

namespace {

outcome whoami(const app& a, const client& c, bool asJSON) {
  auto body = c.get("/v1/whoami");
  if (!body) return err(body.error());
  auto who = apiwire::decodeWhoAmI(*body);
  // Decoding comes before the JSON branch, so a reply that does not decode fails in both output
  // modes instead of being passed through.
  if (!who) return err(undecodable(who.error()));
  if (asJSON) return printJSON(a, *body);
  return a.print(format("身份: %s\n类型: %s\n状态: %s\n", who->identity, who->kind, who->frozen ? "已冻结" : "正常"));
}

outcome list(const app& a, const client& c, bool asJSON, const projectChoice& choice) {
  auto body = c.get("/v1/credentials");
  if (!body) return err(body.error());
  auto creds = apiwire::decodeCredentialList(*body);
  if (!creds) return err(undecodable(creds.error()));
  if (asJSON) {
    // Only a project recognised from the repository is marked; otherwise the body goes to
    // printJSON as received.
    if (!choice.fromRepo) return printJSON(a, *body);
    auto marked = markRepoProject(*body, choice);
    if (!marked) return err(marked.error());
    return printJSON(a, *marked);
  }
  return a.print(listHeader(*creds, choice) + "\n" + listRows(*creds));
}

// Reads pos[0] unchecked and relies on checkPositionals having run. JSON output is the whole reply
// whether or not a variable was named. In text mode a named variable prints its bare value, a lone
// field does the same, and any other number of fields becomes export lines.
outcome get(const app& a, const client& c, const std::vector<std::string>& pos, bool asJSON) {
  auto body = c.get("/v1/credentials/" + pathEscape(pos[0]));
  if (!body) return err(body.error());
  auto cred = apiwire::decodeCredentialValue(*body);
  if (!cred) return err(undecodable(cred.error()));
  if (asJSON) return printJSON(a, *body);
  if (pos.size() == 2) {
    const std::string& var = pos[1];
    auto field = std::ranges::find(cred->fields, var, &apiwire::FieldValue::env);
    if (field != cred->fields.end()) return printLine(a, field->value);
    // Lists the variables the credential does have, so the not-found message shows what could be
    // asked for instead.
    std::vector<std::string> names;
    for (const auto& f : cred->fields) names.push_back(f.env);
    return err(
        fail(exitCode::notFound, format("凭证 %s 没有变量 %s（有：%s）", cred->name, var, joinTexts(names, "、"))));
  }
  if (cred->fields.size() == 1) return printLine(a, cred->fields[0].value);
  // Assigning by name means that if two fields share a variable, the later value is the one
  // exported.
  envMap vars;
  for (const auto& f : cred->fields) vars[f.env] = f.value;
  return printExports(a, vars);
}

outcome env(const app& a, const client& c, bool asJSON, std::string_view fmt) {
  auto body = c.get("/v1/env");
  if (!body) return err(body.error());
  auto reply = apiwire::decodeEnvResponse(*body);
  if (!reply) return err(undecodable(reply.error()));
  if (asJSON) return printJSON(a, *body);
  if (fmt == "dotenv") return printDotenv(a, reply->env);
  return printExports(a, reply->env);
}

// Positional arguments: get takes NAME and optionally VAR, the others none.
outcome checkPositionals(std::string_view word, const parsedArgs& p) {
  if (word == "get") {
    if (p.pos.empty() || p.pos.size() > 2 || p.pos[0].empty())
      return err(usageError("get 需要凭证名字，可以再跟一个变量名"));
    return {};
  }
  if (!p.pos.empty()) return err(usageError(format("%s 不接受参数 %q", word, p.pos[0])));
  return {};
}

}  // namespace

// The returned view points into the constant table, so callers may keep it after source is gone.
// overrider and the groups in of depend on that.
std::string_view environmentOf(std::string_view source) {
  for (const auto& l : kLayers)
    if (l.source == source) return l.label;
  return {};
}

// Keeps a reference to the rows, and the map keys are views into their env strings, so the vector
// must outlive this object and stay unchanged.
layerTexts::layerTexts(const std::vector<apiwire::CredentialMeta>& rows) : rows_(rows) {
  // Without a shadowed name, overrider is never called, so the map is not built at all.
  const bool shadows = std::ranges::any_of(rows, [](const auto& r) { return !r.shadowed.empty(); });
  if (!shadows) return;
  // Rows go in ascending order and try_emplace leaves an existing entry alone, so each name stays
  // with the lowest row index that provides it.
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (const auto& name : rows[i].env) firstProvider_.try_emplace(name, i);
}

// Who overrides a shadowed name of row i: the label of the first earlier
// row that provides it.
std::string_view layerTexts::overrider(std::size_t i, std::string_view name) const {
  const auto first = firstProvider_.find(name);
  // A provider at or after row i cannot be an earlier layer. Say DB_URL is first provided by row 0
  // with source project: for row 2 the answer is 项目环境, while for row 0 itself it is the general
  // text.
  if (first == firstProvider_.end() || first->second >= i) return kEarlierLayer;
  const auto label = environmentOf(rows_[first->second].source);
  return label.empty() ? kEarlierLayer : label;
}

// For a base row with environment dev whose names A and B are both provided first by an earlier
// personal row, the result is "［基础环境 dev］（A、B 被个人环境覆盖）". An unknown source gives an empty string,
// without shadow notes.
std::string layerTexts::of(std::size_t i) const {
  const auto& row = rows_[i];
  std::string label(environmentOf(row.source));
  if (label.empty()) return {};
  if (row.source != "personal" && !row.environment.empty()) label += " " + row.environment;
  std::string out = "［" + label + "］";
  // A vector rather than a map, so the notes appear in the order in which each overrider first
  // turns up among the shadowed names.
  std::vector<std::pair<std::string_view, std::vector<std::string>>> groups;  // overrider, names
  for (const auto& name : row.shadowed) {
    const auto by = overrider(i, name);
    auto g = std::ranges::find(groups, by, &std::pair<std::string_view, std::vector<std::string>>::first);
    if (g == groups.end()) g = groups.insert(groups.end(), {by, {}});
    g->second.push_back(name);
  }
  for (const auto& [by, names] : groups) out += format("（%s 被%s覆盖）", joinTexts(names, "、"), by);
  return out;
}

// The order of the tests decides the text, as several can hold at once. Repository recognition
// comes first, and a refusal there has its own wording. A project named by the broker beats an
// ambiguous choice, an ambiguous choice beats a refusal, and only when nothing applies is the
// caller told there is no project.
std::string listHeader(const apiwire::CredentialList& list, const projectChoice& choice) {
  // True for a project that was settled without the repository; it selects between the two refusal
  // texts further down.
  const bool chosen = !choice.project.empty() && !choice.fromRepo;
  if (choice.fromRepo && !list.refused.empty())
    return format("按仓库 %s 认出项目 %s，但这台主机不能用它；只有基础环境的凭证", choice.remote, choice.project);
  if (choice.fromRepo) return format("按仓库 %s 认出项目 %s", choice.remote, choice.project);
  if (!list.project.empty() && choice.project.empty() && !choice.ambiguous.empty()) return "当前项目：" + list.project;
  if (!choice.ambiguous.empty()) return msgAmbiguous(choice.ambiguous);
  if (!list.refused.empty() && chosen) return format("项目 %s 不能用；只有基础环境的凭证", list.refused);
  if (!list.refused.empty()) return format("当前目录属于项目 %s，但你不能用它；只有基础环境的凭证", list.refused);
  if (!list.project.empty()) return "当前项目：" + list.project;
  return "不在项目里";
}

// The map holds its names in ascending byte order: every pass below walks
// it once, in that order.
outcome checkNames(const envMap& vars) {
  for (const auto& [name, value] : vars) {
    auto ok = envname::Validate(name);
    if (!ok) return err(nameRefused(name, ok.error()));
  }
  return {};
}

result<std::string> exportLines(const envMap& vars) {
  // The whole map is checked before the first line is built. ExportLine can still refuse a name,
  // and then the partly built text is dropped.
  if (auto ok = checkNames(vars); !ok) return err(ok.error());
  std::size_t size = 0;
  // Only an estimate for the reservation: if a line turns out longer, the string simply grows.
  for (const auto& [name, value] : vars) size += name.size() + value.size() + 12;
  std::string out;
  out.reserve(size);  // one block, not a copy at every doubling
  for (const auto& [name, value] : vars) {
    auto line = envname::ExportLine(name, value);
    if (!line) return err(nameRefused(name, line.error()));
    out += *line;
    out += '\n';
  }
  return out;
}

outcome printExports(const app& a, const envMap& vars) {
  auto lines = exportLines(vars);
  if (!lines) return err(lines.error());
  return a.print(*lines);
}

outcome printDotenv(const app& a, const envMap& vars) {
  if (auto ok = checkNames(vars); !ok) return ok;
  std::string out;
  for (const auto& [name, value] : vars) {
    out += name;
    out += '=';
    out += formatDotenvValue(value);
    out += '\n';
  }
  return a.print(out);
}

// Leaves a value bare only if every character is an ASCII letter, a digit or one of _ . / : -, and
// otherwise puts it in double quotes with escapes. So a/b:1 stays as it is, while a b$c becomes "a
// b\$c" with the quotes included. An empty value becomes a pair of quotes.
std::string formatDotenvValue(std::string_view value) {
  if (value.empty()) return "\"\"";
  const bool bare = std::ranges::all_of(value, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:-").find(c) != std::string_view::npos;
  });
  if (bare) return std::string(value);
  std::string out = "\"";
  // Goes rune by rune, so multi-byte characters are copied whole; the loop advances by the width
  // decodeRune reports. A negative rune is written as U+FFFD.
  while (!value.empty()) {
    const auto [r, width] = decodeRune(value);
    value.remove_prefix(width);
    switch (r) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '$':
        out += "\\$";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '`':  // a shell that sources the file would run what it encloses
        out += "\\`";
        break;
      default:
        appendRune(out, r < 0 ? 0xFFFD : r);
    }
  }
  return out + "\"";
}

outcome printLine(const app& a, std::string_view text) { return a.print(std::string(text) + "\n"); }

// The project is settled before the positionals are checked, so if both are wrong the project's
// error is the one reported. whoami skips the project steps and sends its request with an empty
// project.
outcome credentialCommand(app& a, std::string_view word, const parsedArgs& p) {
  const bool withProject = word != "whoami";
  std::string project;
  if (withProject) {
    auto chosen = projectFor(a, p);
    if (!chosen) return err(chosen.error());
    project = std::move(*chosen);
  }
  if (auto ok = checkPositionals(word, p); !ok) return ok;

  auto where = locate(a);
  if (!where) return err(where.error());
  auto c = open(a, *where);
  if (!c) return err(c.error());

  projectChoice choice{project, false, {}, {}};
  // Resolution needs the open client, so it waits until here, and it runs only if projectFor gave
  // nothing: an explicit project is never replaced by the repository's.
  if (withProject && project.empty()) {
    auto resolved = resolveProject(a, *c, where->socketPath.empty(), p);
    if (!resolved) return err(resolved.error());
    choice = std::move(*resolved);
  }
  // Must be set before the calls below, because the handlers take the client as const and pass no
  // project of their own.
  c->project = choice.project;
  c->projectFromRepo = choice.fromRepo;

  if (word == "whoami") return whoami(a, *c, p.asJSON);
  if (word == "list") return list(a, *c, p.asJSON, choice);
  if (word == "get") return get(a, *c, p.pos, p.asJSON);
  return env(a, *c, p.asJSON, p.format);
}

}  // namespace tovi::cli
