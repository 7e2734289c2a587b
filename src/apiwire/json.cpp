#include "apiwire/json.h"

#include "base/format.h"
#include "base/text.h"

namespace tovi::apiwire {

result<json> parse(std::string_view body) {
  try {
    return json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    return err(fail(1, format("broker 返回的内容无法解析：%v", parseErrorText(e))));
  }
}

std::string parseErrorText(const json::exception& e) {
  std::string text = e.what();
  if (const auto at = text.find("; last read:"); at != std::string::npos) text.resize(at);
  return text;
}

const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  if (auto it = v.find(std::string(key)); it != v.end()) return &*it;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (equalFoldASCII(it.key(), key)) return &it.value();
  return nullptr;
}

std::string text(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_boolean() && m->get<bool>();
}

long long integer(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m || !m->is_number()) return 0;
  return m->is_number_float() ? static_cast<long long>(m->get<double>()) : m->get<long long>();
}

}  // namespace tovi::apiwire
