// The client's own skill "tovi": its two SKILL.md variants and reference
// documents, embedded from skill/, rendered for one broker; and the wiki
// SKILL.md that the sync puts into the wiki skill.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content/skillfiles.h"

namespace tovi::skill {

// The text that stands for the broker's origin in the documents.
inline constexpr std::string_view kPlaceholder = "{{BROKER_URL}}";
// What the documents show when the origin is unknown.
inline constexpr std::string_view kUnknownOrigin = "<broker-url>";

// One file of the built-in skill: a slash path inside the skill and its bytes.
struct file {
  std::string path;
  std::string data;
  bool operator==(const file&) const = default;
};

enum class variant {
  employee,   // machines that reach the broker over mutual TLS
  container,  // servers, hosts and containers on the local socket
};

// The template with every placeholder replaced by the origin, trimmed of
// white space and trailing slashes ("<broker-url>" when nothing is left).
std::string Render(std::string_view tmpl, std::string_view origin);

// The skill's files for a variant, rendered: "SKILL.md" and every
// "references/*.md", sorted by path in byte order.
std::vector<file> ToviFiles(variant v, std::string_view origin);

// A variant's files as content files (none executable).
std::vector<content::File> employeeSkillFilesFor(std::string_view origin);
std::vector<content::File> containerSkillFilesFor(std::string_view origin);

// The scheme, host and (when not a default) port of a broker URL; empty
// for anything that names no remote broker.
std::string brokerOriginFromRemoteURL(std::string_view url);

// The SKILL.md of the synced wiki skill.
std::string_view wikiSkillPage();

// The embedded SKILL.md template of a variant, before rendering.
std::string_view skillTemplate(variant v);

}  // namespace tovi::skill
