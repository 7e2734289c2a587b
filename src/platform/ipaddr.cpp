#include "platform/ipaddr.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace tovi::platform {

std::optional<ipAddr> ipAddr::parse(std::string_view text) {
  ipAddr ip;
  ip.valid = true;
  const std::string s(text);
  if (s.find(':') == std::string::npos) {
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    ip.is4 = true;
    std::memcpy(ip.bytes.data(), &a, 4);
    return ip;
  }
  std::string host = s;
  if (const auto pct = s.find('%'); pct != std::string::npos) {
    ip.zone = s.substr(pct + 1);
    if (ip.zone.empty()) return std::nullopt;
    host = s.substr(0, pct);
  }
  in6_addr a{};
  if (::inet_pton(AF_INET6, host.c_str(), &a) != 1) return std::nullopt;
  std::memcpy(ip.bytes.data(), &a, 16);
  return ip;
}

ipAddr ipAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  ipAddr ip;
  ip.valid = true;
  ip.is4 = true;
  ip.bytes[0] = a, ip.bytes[1] = b, ip.bytes[2] = c, ip.bytes[3] = d;
  return ip;
}

bool ipAddr::is4in6() const {
  if (is4 || !valid) return false;
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

ipAddr ipAddr::plain() const {
  ipAddr ip = *this;
  ip.zone.clear();
  if (is4in6()) ip = v4(bytes[12], bytes[13], bytes[14], bytes[15]);
  return ip;
}

std::string ipAddr::text() const {
  if (!valid) return "invalid IP";
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(is4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return zone.empty() ? std::string(buf) : std::string(buf) + "%" + zone;
}

bool ipPrefix::contains(const ipAddr& a) const {
  if (a.is4 != base.is4) return false;
  for (int i = 0; i < bits; ++i) {
    const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
    if ((a.bytes[i / 8] & mask) != (base.bytes[i / 8] & mask)) return false;
  }
  return true;
}

std::optional<ipPrefix> parsePrefix(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto addrText = text.substr(0, slash);
  const auto bitsText = text.substr(slash + 1);
  if (addrText.find('%') != std::string_view::npos) return std::nullopt;
  if (bitsText.empty() || (bitsText.size() > 1 && bitsText.front() == '0')) return std::nullopt;
  int bits = 0;
  auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
  if (ec != std::errc() || end != bitsText.data() + bitsText.size()) return std::nullopt;
  auto base = ipAddr::parse(addrText);
  if (!base) return std::nullopt;
  const int width = base->is4 ? 32 : 128;
  if (bits < 0 || bits > width) return std::nullopt;
  for (int i = bits; i < width; ++i) base->bytes[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
  return ipPrefix{*base, bits};
}

}  // namespace tovi::platform
