// The built-in skill's documents teach commands: every command line they
// show must be one the client accepts, and every document they send an
// agent to must be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "base/embedded.h"
#include "base/text.h"
#include "cli/frame/commands.h"
#include "content/skillfiles.h"
#include "skill/builtin.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"

namespace tovi::skill {
namespace {

// A loopback origin on a closed port: a command that does reach out (join)
// is refused at once, never sent anywhere else.
constexpr std::string_view kOrigin = "https://127.0.0.1:1";

struct document {
  std::string name;
  std::string text;
};

// Every document an agent reads, rendered as a machine would get it.
std::vector<document> renderedDocuments() {
  std::vector<document> docs;
  for (const auto& e : embedded::kSkillTree)
    if (!e.dir) docs.push_back({std::string(e.path), Render(e.data, kOrigin)});
  return docs;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = std::min(text.find('\n', at), text.size());
    out.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

bool isFence(std::string_view line) {
  const auto first = line.find_first_not_of(' ');
  return first != std::string_view::npos && line.substr(first).starts_with("```");
}

// The lines inside fenced code blocks, continuation lines joined.
std::vector<std::string> codeLines(std::string_view text) {
  std::vector<std::string> out;
  bool inside = false;
  std::string pending;
  for (const auto& line : lines(text)) {
    if (isFence(line)) {
      inside = !inside;
      continue;
    }
    if (!inside) continue;
    pending += line;
    if (pending.ends_with('\\')) {
      pending.pop_back();
      continue;
    }
    out.push_back(std::move(pending));
    pending.clear();
  }
  return out;
}

// The words of one shell command that starts at text[0], up to the first
// unquoted operator or comment.
std::vector<std::string> shellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
      continue;
    }
    if (quote == '"') {
      if (c == '"')
        quote = 0;
      else if (c == '\\' && i + 1 < text.size() &&
               std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos)
        word += text[++i];
      else
        word += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    if (std::string_view("|;&)<>").find(c) != std::string_view::npos) break;
    if (c == '#' && !inWord) break;
    inWord = true;
    if (c == '\'' || c == '"')
      quote = c;
    else if (c == '\\' && i + 1 < text.size())
      word += text[++i];
    else
      word += c;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Every tovi command line of the code blocks, without the program name.
std::vector<std::vector<std::string>> commandLines(std::string_view text) {
  static const std::regex start(R"((^|[\s(|;&`])tovi\s)");
  std::vector<std::vector<std::string>> out;
  for (const auto& line : codeLines(text)) {
    for (std::sregex_iterator m(line.begin(), line.end(), start), end; m != end; ++m) {
      const std::size_t at = static_cast<std::size_t>(m->position(0) + m->length(1));
      auto words = shellWords(std::string_view(line).substr(at));
      words.erase(words.begin());
      out.push_back(std::move(words));
    }
  }
  return out;
}

// The inline code spans outside code blocks.
std::vector<std::string> inlineSpans(std::string_view text) {
  std::vector<std::string> spans;
  bool inside = false;
  for (const auto& line : lines(text)) {
    if (isFence(line)) inside = !inside;
    if (inside || isFence(line)) continue;
    for (std::size_t at = line.find('`'); at != std::string::npos;) {
      const std::size_t close = line.find('`', at + 1);
      if (close == std::string::npos) break;
      spans.push_back(line.substr(at + 1, close - at - 1));
      at = line.find('`', close + 1);
    }
  }
  return spans;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s = "tovi";
  for (const auto& w : words) s += " " + w;
  return s;
}

// Runs cmd in dir and goes back, so that commands that look at the working
// tree see an empty directory rather than this checkout.
class inDirectory {
 public:
  explicit inDirectory(const std::string& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~inDirectory() { std::filesystem::current_path(back_); }
  inDirectory(const inDirectory&) = delete;
  inDirectory& operator=(const inDirectory&) = delete;

 private:
  std::filesystem::path back_;
};

// Whether the command table has the word and, for a word with sub-words,
// the sub-word.
bool namesTableEntry(const std::vector<std::string>& words) {
  const cli::commandEntry* entry = words.empty() ? nullptr : cli::findCommand(words[0]);
  if (!entry) return false;
  const auto subs = cli::subWords(*entry);
  if (subs.empty()) return true;
  return words.size() > 1 && std::ranges::find(subs, words[1]) != subs.end();
}

// The variables an example expects its shell to have: those that
// --secret-env names.
void exampleEnvironment(testing::harness& h, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--secret-env") continue;
    const std::string& v = args[i + 1];
    const auto eq = v.find('=');
    std::string name = eq == std::string::npos ? asciiUpper(v.substr(0, v.find(':'))) : v.substr(eq + 1);
    h.env[name] = "example";
  }
}

// A machine that reaches its broker through a socket that is not there, or
// one enrolled with a broker on a closed loopback port: nothing is sent
// anywhere.
enum class machine { local, employee };

testing::runResult runOn(machine m, const std::vector<std::string>& args) {
  static const testing::testCA ca{"tovi documents CA"};
  static const testing::issued cert = ca.client("host-1", testing::inDays(200));
  testing::harness h;
  h.clock = std::chrono::system_clock::now();
  if (m == machine::local) {
    h.env["TOVI_SOCKET"] = h.home().file("no-broker.sock");
  } else {
    const std::string dir = h.env["TOVI_CONFIG_DIR"];
    testing::writeEnrolment(dir, kOrigin, ca, cert);
    h.realFiles = false;
    h.files.insert(dir + "/remote.json");
  }
  exampleEnvironment(h, args);
  h.stdinData = "A=b\n";
  h.terminal = true;  // the person's own terminal, as join wants
  // A project's work tree, as the commands that propose to it want.
  h.home().write(".git/HEAD", "ref: refs/heads/main\n");
  const inDirectory here(h.home().path());
  return h.run(args);
}

TEST(SkillDocuments, EveryCommandLineParses) {
  std::size_t seen = 0;
  for (const auto& doc : renderedDocuments()) {
    for (const auto& args : commandLines(doc.text)) {
      ++seen;
      ASSERT_FALSE(args.empty()) << doc.name << ": a bare tovi";
      EXPECT_TRUE(namesTableEntry(args)) << doc.name << ": " << joined(args);
      // A usage error on both kinds of machine is a line the client refuses.
      const auto local = runOn(machine::local, args);
      if (local.code != 2) continue;
      const auto employee = runOn(machine::employee, args);
      EXPECT_NE(employee.code, 2) << doc.name << ": " << joined(args) << "\n"
                                  << employee.err.substr(0, employee.err.find('\n'));
    }
  }
  EXPECT_GT(seen, 0u);
}

TEST(SkillDocuments, InlineCommandsNameRealCommands) {
  for (const auto& doc : renderedDocuments()) {
    for (const auto& span : inlineSpans(doc.text)) {
      if (!span.starts_with("tovi ")) continue;
      const auto words = shellWords(span);
      ASSERT_GE(words.size(), 2u) << doc.name << ": " << span;
      EXPECT_NE(cli::findCommand(words[1]), nullptr) << doc.name << ": " << span;
    }
  }
}

TEST(SkillDocuments, ReferencedDocumentsExist) {
  std::set<std::string> references;
  for (const auto& e : embedded::kSkillTree)
    if (!e.dir && e.path.starts_with("tovi/references/")) references.insert(std::string(e.path.substr(5)));
  static const std::regex mention(R"(references/[A-Za-z0-9._-]+)");
  for (const auto& doc : renderedDocuments()) {
    std::set<std::string> named;
    for (std::sregex_iterator m(doc.text.begin(), doc.text.end(), mention), end; m != end; ++m) {
      EXPECT_TRUE(references.contains(m->str())) << doc.name << " names " << m->str();
      named.insert(m->str());
    }
    if (doc.name.starts_with("tovi/SKILL.")) {
      EXPECT_EQ(named, references) << doc.name << " lists every reference";
    }
  }
}

TEST(SkillDocuments, FrontMatterNamesEachSkill) {
  struct row {
    std::string_view page;
    std::string name;
  };
  const row rows[] = {
      {skillTemplate(variant::employee), "tovi"},
      {skillTemplate(variant::container), "tovi"},
      {wikiSkillPage(), "wiki"},
  };
  for (const auto& r : rows) {
    const auto fm = content::Frontmatter(r.page);
    ASSERT_TRUE(fm.found) << r.name;
    EXPECT_EQ(fm.fields.at("name"), r.name);
    EXPECT_FALSE(fm.fields.at("description").empty()) << r.name;
    EXPECT_TRUE(fm.body.starts_with("\n# ")) << r.name << ": a title after the block";
  }
}

TEST(SkillDocuments, PlainUTF8TextWithLineFeeds) {
  for (const auto& e : embedded::kSkillTree) {
    if (e.dir) continue;
    EXPECT_FALSE(e.data.starts_with("\xEF\xBB\xBF")) << e.path << " starts with a byte-order mark";
    EXPECT_EQ(e.data.find('\r'), std::string_view::npos) << e.path << " has a carriage return";
    EXPECT_TRUE(e.data.ends_with("\n")) << e.path;
  }
}

}  // namespace
}  // namespace tovi::skill
