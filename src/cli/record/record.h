// Project records: `record set` files one record (secret values go to the
// broker once and never to the output), `record list` and `record get` read
// them back. The pieces below are shared by the three files of the feature
// and by their tests.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiwire/record.h"
#include "base/failure.h"
#include "base/vocabulary.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {

inline constexpr std::string_view recordFieldKeyPattern = "^[a-zA-Z0-9][a-zA-Z0-9._-]{0,63}$";
inline constexpr std::string_view recordSlugPattern = "^[a-z0-9][a-z0-9._-]{0,63}$";

inline constexpr std::size_t kSecretValueLimit = 8192;
inline constexpr std::size_t kSecretFileReadLimit = kSecretValueLimit + 3;
inline constexpr std::size_t kSecretStdinLimit = 256 * 1024;

// The option choices of --env and --category.
using apiwire::kRecordCategories;
using apiwire::kRecordCategoryList;
using apiwire::kRecordEnvList;
using apiwire::kRecordEnvs;
inline constexpr vocabularyText kRecordEnvChoices = joinWords(kRecordEnvs, " ", " ");
inline constexpr vocabularyText kRecordCategoryChoices = joinWords(kRecordCategories, " ", " ");

bool validFieldKey(std::string_view key);
bool validSlug(std::string_view slug);
bool validRecordEnv(std::string_view env);
bool validRecordCategory(std::string_view category);
// "环境 %q 无效，可选：" and the environments.
failure unknownRecordEnv(std::string_view env);
// "--category 只能是 " and the categories, "，不是 %q".
failure unknownRecordCategory(std::string_view category);

// The text before and after the first c; without c the rest is nullopt.
std::pair<std::string_view, std::optional<std::string_view>> cutAt(std::string_view s, char c);

// Every "\r\n" as "\n".
std::string crlfToLF(std::string_view s);

// record_secrets.cpp: the readers of secret values. Their messages name
// keys, paths, variables and line numbers, never a value.
std::optional<std::string> lookupSecretEnv(const app& a, std::string_view name);
result<std::string> readRecordSecretFile(const app& a, std::string_view key, std::string_view path);
result<std::vector<apiwire::RecordSecretInput>> readRecordSecretsFromStdin(const app& a);
result<std::vector<apiwire::RecordSecretInput>> parseSecretStdinJSON(std::string_view input);
result<std::vector<apiwire::RecordSecretInput>> parseSecretStdinDotenv(std::string_view input);
// The only error is "dangling escape".
std::expected<std::string, std::string> parseDotenvSecretValue(std::string_view raw);

struct keyLabel {
  std::string key;
  std::string label;
};
result<keyLabel> parseRecordKeyLabel(std::string_view spec, std::string_view option);
result<std::pair<std::string, std::string>> splitEnvSlug(std::string_view text);

// record_set.cpp
struct secretEnvSpec {
  std::string key, label, envVar;
};
struct secretFileSpec {
  std::string key, label, path;
};

// What the command line of `record set` says, before anything is read.
struct recordSetArgs {
  std::vector<std::string> pos;
  std::optional<std::string> env, slug, category, title, notes, notesFile, visibility, expires, project;
  std::vector<apiwire::RecordPlainField> fields;
  std::vector<std::string> unsetFields, unsetSecrets;
  std::vector<secretEnvSpec> secretEnvs;
  std::vector<secretFileSpec> secretFiles;
  std::vector<apiwire::RecordSecretInput> generated;
  bool replaceFields = false;
  bool secretStdin = false;
  bool asJSON = false;
};
result<recordSetArgs> parseRecordSetArgs(argList args);
optionTable recordSetOptions();

// The request of a parsed command line: the checks, then the notes and the
// secret inputs read; the project is set by the caller.
result<apiwire::PutRecordRequest> buildRecordRequest(const app& a, const recordSetArgs& p);

outcome recordSet(app& a, std::string_view, argList args);
outcome recordList(app& a, std::string_view, argList args);
outcome recordGet(app& a, std::string_view, argList args);

// record_views.cpp: every view is one whole text.
std::string renderRecordSetSummary(const apiwire::RecordView& r);
std::string renderRecordDetail(const apiwire::RecordView& r);
std::string renderRecordList(const apiwire::RecordListResponse& list);
std::string formatPlainFieldPreview(const std::vector<apiwire::RecordPlainField>& fields, std::size_t n);
std::vector<std::string> secretMetaNames(const std::vector<apiwire::RecordSecretMeta>& secrets);

}  // namespace tovi::cli
