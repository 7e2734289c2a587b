/*
 * Decides which environment variable names may be used and builds shell export lines. Validate
 * tests the shape first, then the exact reserved names, then the reserved prefixes, and reports
 * the first rule broken. ExportLine applies the shape rule alone and quotes the value through
 * ShellQuote. The tables are compile-time constants, so no call depends on an earlier one.
 */
#include "envname/envname.h"

#include <algorithm>
#include <array>

#include "base/format.h"

namespace tovi::envname {
namespace {

using namespace std::string_view_literals;

// Matched whole and in upper case only, which suffices because wellFormed has already refused
// lower-case letters. reservedNames hands the names out in this order.
constexpr std::array kReservedNames = {
    "PATH"sv,
    "HOME"sv,
    "USER"sv,
    "LOGNAME"sv,
    "SHELL"sv,
    "PWD"sv,
    "OLDPWD"sv,
    "TERM"sv,
    "TMPDIR"sv,
    "LANG"sv,
    "IFS"sv,
    "ENV"sv,
    "BASH_ENV"sv,
    "PROMPT_COMMAND"sv,
    "PS1"sv,
    "PS2"sv,
    "PS4"sv,
    "NODE_OPTIONS"sv,
    "NODE_PATH"sv,
    "PYTHONPATH"sv,
    "PYTHONSTARTUP"sv,
    "PERL5LIB"sv,
    "PERL5OPT"sv,
    "RUBYOPT"sv,
    "RUBYLIB"sv,
    "SSH_AUTH_SOCK"sv,
    "GIT_SSH"sv,
    "GIT_SSH_COMMAND"sv,
    "GIT_EXEC_PATH"sv,
    "GIT_CONFIG_GLOBAL"sv,
    "GIT_CONFIG_SYSTEM"sv,
    "HTTP_PROXY"sv,
    "HTTPS_PROXY"sv,
    "ALL_PROXY"sv,
    "NO_PROXY"sv,
    "SHELLOPTS"sv,
    "BASHOPTS"sv,
    "CDPATH"sv,
    "GLOBIGNORE"sv,
    "PAGER"sv,
    "EDITOR"sv,
    "VISUAL"sv,
    "BROWSER"sv,
    "ZDOTDIR"sv,
    "LOCPATH"sv,
    "NLSPATH"sv,
    "HOSTALIASES"sv,
    "RES_OPTIONS"sv,
    "LOCALDOMAIN"sv,
    "GLIBC_TUNABLES"sv,
    "LESSOPEN"sv,
    "LESSCLOSE"sv,
    "NODE_EXTRA_CA_CERTS"sv,
    "NODE_TLS_REJECT_UNAUTHORIZED"sv,
    "NODE_REPL_EXTERNAL_MODULE"sv,
    "SSL_CERT_FILE"sv,
    "SSL_CERT_DIR"sv,
    "REQUESTS_CA_BUNDLE"sv,
    "CURL_CA_BUNDLE"sv,
    "XDG_CONFIG_HOME"sv,
    "XDG_CONFIG_DIRS"sv,
    "XDG_DATA_HOME"sv,
    "XDG_DATA_DIRS"sv,
    "XDG_CACHE_HOME"sv,
    "XDG_RUNTIME_DIR"sv,
    "DOCKER_HOST"sv,
    "DOCKER_CONFIG"sv,
    "DOCKER_CONTEXT"sv,
    "DOCKER_TLS_VERIFY"sv,
    "DOCKER_CERT_PATH"sv,
};
// Adding or removing a name stops the build until this count is changed as well.
static_assert(kReservedNames.size() == 70);

// The same names sorted, for a lookup in a few comparisons.
constexpr auto kReservedSorted = [] {
  // Sorting a copy at compile time keeps the binary search in step with the list above, whatever
  // order that is written in.
  auto names = kReservedNames;
  std::ranges::sort(names);
  return names;
}();

// Tested in this order; the first match is the one reported.
constexpr std::array kReservedPrefixes = {
    "LD_"sv,  "DYLD_"sv, "TOVI_"sv,  "BASH_FUNC_"sv, "GIT_"sv,        "SSH_"sv,    "PYTHON"sv, "PERL"sv,
    "RUBY"sv, "JAVA_"sv, "_JAVA_"sv, "JDK_"sv,       "NPM_CONFIG_"sv, "MALLOC_"sv, "GCONV_"sv,
};
static_assert(kReservedPrefixes.size() == 15);

// Plain ASCII ranges, so the locale has no influence as it would with isalpha.
bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

nameError malformed(std::string_view name) { return {format("%w: %q", ErrMalformed, name), false}; }

}  // namespace

std::span<const std::string_view> reservedNames() { return kReservedNames; }
std::span<const std::string_view> reservedPrefixes() { return kReservedPrefixes; }

bool wellFormed(std::string_view name) {
  // The empty test must come before name[0] is read.
  if (name.empty() || name.size() > kMaxNameLength || !nameStart(name[0])) return false;
  return std::ranges::all_of(name, nameChar);
}

std::expected<void, nameError> Validate(std::string_view name) {
  // Names that pass hold only letters, digits and underscores, so the messages below can print
  // them unquoted. "path" is malformed, not reserved.
  if (!wellFormed(name)) return std::unexpected(malformed(name));
  // Exact names go before prefixes: GIT_SSH is reported as itself, while GIT_DIR is reported with
  // the prefix GIT_.
  if (std::ranges::binary_search(kReservedSorted, name))
    return std::unexpected(nameError{format("%w: %s", ErrReserved, name), true});
  for (auto prefix : kReservedPrefixes) {
    if (name.starts_with(prefix))
      return std::unexpected(nameError{format("%w: %s (prefix %s)", ErrReserved, name, prefix), true});
  }
  return {};
}

std::string ShellQuote(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and the quoting reopened: it's becomes 'it'\''s'. An empty value gives ''.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::expected<std::string, nameError> ExportLine(std::string_view name, std::string_view value) {
  // Reserved names are not refused here, so PATH yields a line; a caller that must exclude them
  // calls Validate.
  if (!wellFormed(name)) return std::unexpected(malformed(name));
  return "export " + std::string(name) + "=" + ShellQuote(value);
}

}  // namespace tovi::envname
