// The built-in skill's broker origin, its rendering and its file sets.
#include <gtest/gtest.h>

#include <algorithm>

#include "skill/builtin.h"

namespace tovi::skill {
namespace {

TEST(BrokerOrigin, FromRemoteURL) {
  struct row {
    std::string url, origin;
  };
  const row rows[] = {
      {"https://broker.example.com", "https://broker.example.com"},
      {"https://broker.example.com:8443/", "https://broker.example.com"},
      {"https://broker.example.com:443", "https://broker.example.com"},
      {"https://broker.example.com:9443", "https://broker.example.com:9443"},
      {"http://broker.example.com:80", "http://broker.example.com"},
      {"http://broker.example.com:8080", "http://broker.example.com:8080"},
      {"HTTPS://Broker.Example.com", "https://Broker.Example.com"},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]"},
      {"https://[2001:db8::1]:9443", "https://[2001:db8::1]:9443"},
      {"https://ops:secret@broker.example.com/base/path?token=x#frag", "https://broker.example.com"},
      {"  https://broker.example.com:8443/  ", "https://broker.example.com"},
      {"http://tovi", ""},  // the local socket's pseudo address
      {"http://tovi:8080", "http://tovi:8080"},
      {"https://tovi", "https://tovi"},
      {"ftp://broker.example.com", ""},
      {"broker.example.com", ""},
      {"https://", ""},
      {"https://broker.example.com:12ab", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(brokerOriginFromRemoteURL(r.url), r.origin) << r.url;
}

TEST(Render, ReplacesEveryPlaceholderAndNothingElse) {
  struct row {
    std::string tmpl, origin, want;
  };
  const row rows[] = {
      {"a {{BROKER_URL}}/x {{BROKER_URL}}", "https://b.example", "a https://b.example/x https://b.example"},
      {"{{BROKER_URL}}/install", " https://b.example/// ", "https://b.example/install"},
      {"{{BROKER_URL}}/install", "", "<broker-url>/install"},
      {"{{BROKER_URL}}", " / ", "<broker-url>"},
      {"{{BROKER_URL}", "https://b.example", "{{BROKER_URL}"},
      {"{{{BROKER_URL}}}", "x", "{x}"},
      {"{{ OTHER }} {{BROKER_URL}}", "x", "{{ OTHER }} x"},
  };
  for (const auto& r : rows) EXPECT_EQ(Render(r.tmpl, r.origin), r.want) << r.tmpl << " with " << r.origin;
}

TEST(ToviFiles, BothVariantsShareTheReferencesInByteOrder) {
  const std::vector<std::string> paths = {
      "SKILL.md",
      "references/billing.md",
      "references/content.md",
      "references/handoff-work.md",
      "references/infra.md",
      "references/paseo.md",
      "references/records.md",
      "references/remote.md",
      "references/ses-s3.md",
  };
  const auto employee = ToviFiles(variant::employee, "https://b.example");
  const auto container = ToviFiles(variant::container, "https://b.example");
  for (const auto* set : {&employee, &container}) {
    std::vector<std::string> got;
    for (const auto& f : *set) got.push_back(f.path);
    EXPECT_EQ(got, paths);
  }
  EXPECT_NE(employee.front().data, container.front().data);
  EXPECT_TRUE(std::equal(employee.begin() + 1, employee.end(), container.begin() + 1));
}

TEST(ToviFiles, NoPlaceholderSurvivesAndTheOriginReachesTheTexts) {
  for (const std::string origin : {"", "https://broker.example.com"}) {
    const std::string shown = origin.empty() ? "<broker-url>" : origin;
    for (const auto v : {variant::employee, variant::container}) {
      bool named = false;
      for (const auto& f : ToviFiles(v, origin)) {
        EXPECT_EQ(f.data.find("{{BROKER_URL}}"), std::string::npos) << f.path;
        EXPECT_EQ(f.data.find("{{"), std::string::npos) << f.path << ": another placeholder";
        named = named || f.data.find(shown + "/install") != std::string::npos;
      }
      EXPECT_TRUE(named) << "the install page of " << shown;
    }
  }
}

}  // namespace
}  // namespace tovi::skill
