#include "skill/builtin.h"

#include <algorithm>

#include "base/embedded.h"
#include "base/text.h"
#include "proxyenv/url.h"

namespace tovi::skill {
namespace {

constexpr std::string_view kEmployeeTemplate = "tovi/SKILL.employee.md";
constexpr std::string_view kContainerTemplate = "tovi/SKILL.container.md";
constexpr std::string_view kReferences = "tovi/references/";
constexpr std::string_view kWikiPage = "wiki/SKILL.md";

std::string_view embeddedFile(std::string_view path) {
  for (const auto& e : embedded::kSkillTree)
    if (!e.dir && e.path == path) return e.data;
  return {};
}

// A reference document: a file directly inside the references folder
// whose name ends in ".md".
bool isReference(const embedded::entry& e) {
  if (e.dir || !e.path.starts_with(kReferences)) return false;
  const std::string_view name = e.path.substr(kReferences.size());
  return name.find('/') == std::string_view::npos && name.ends_with(".md");
}

std::string bracketed(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  return "[" + std::string(host) + "]";
}

}  // namespace

std::string Render(std::string_view tmpl, std::string_view origin) {
  origin = trimSpace(origin);
  while (origin.ends_with('/')) origin.remove_suffix(1);
  if (origin.empty()) origin = kUnknownOrigin;
  std::string out;
  out.reserve(tmpl.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = tmpl.find(kPlaceholder, at);
    if (hit == std::string_view::npos) {
      out += tmpl.substr(at);
      return out;
    }
    out += tmpl.substr(at, hit - at);
    out += origin;
    at = hit + kPlaceholder.size();
  }
}

std::string_view skillTemplate(variant v) {
  return embeddedFile(v == variant::employee ? kEmployeeTemplate : kContainerTemplate);
}

std::vector<file> ToviFiles(variant v, std::string_view origin) {
  std::vector<file> files{{"SKILL.md", Render(skillTemplate(v), origin)}};
  for (const auto& e : embedded::kSkillTree)
    if (isReference(e))
      files.push_back({"references/" + std::string(e.path.substr(kReferences.size())), Render(e.data, origin)});
  std::ranges::sort(files, {}, &file::path);
  return files;
}

namespace {

std::vector<content::File> contentFiles(variant v, std::string_view origin) {
  std::vector<content::File> out;
  for (auto& f : ToviFiles(v, origin)) out.push_back({std::move(f.path), false, std::move(f.data)});
  return out;
}

}  // namespace

std::vector<content::File> employeeSkillFilesFor(std::string_view origin) {
  return contentFiles(variant::employee, origin);
}

std::vector<content::File> containerSkillFilesFor(std::string_view origin) {
  return contentFiles(variant::container, origin);
}

std::string brokerOriginFromRemoteURL(std::string_view text) {
  const auto u = proxyenv::parseURL(trimSpace(text));
  if (!u || (u->scheme != "http" && u->scheme != "https")) return {};
  const std::string host = u->hostname();
  if (host.empty()) return {};
  const std::string port = u->port();
  // The pseudo base URL of the local socket connection.
  if (u->scheme == "http" && host == "tovi" && port.empty()) return {};
  if (u->scheme == "https" && (port.empty() || port == "443" || port == "8443")) return "https://" + bracketed(host);
  if (u->scheme == "http" && (port.empty() || port == "80")) return "http://" + bracketed(host);
  return u->scheme + "://" + u->host;
}

std::string_view wikiSkillPage() { return embeddedFile(kWikiPage); }

}  // namespace tovi::skill
