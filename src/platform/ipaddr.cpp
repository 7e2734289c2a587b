/*
 * Parses and prints addresses with inet_pton and inet_ntop and keeps them as bytes in network
 * order, so prefix tests can walk the bits from the first byte on. An IPv4 address fills the first
 * four bytes and leaves the rest zero, which the defaulted comparison relies on. Family is part of
 * the value: an IPv4-mapped IPv6 address can match an IPv4 prefix only after plain() has converted
 * it. splitHostPort just cuts the text and leaves the form of host and port to be checked
 * elsewhere.
 */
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
  // Bit i lies in byte i / 8, highest bit first: bit 12 is mask 0x08 of byte 1. With bits at 0
  // nothing is compared and the family alone decides.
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
  // from_chars accepts a minus sign, hence the lower bound.
  if (bits < 0 || bits > width) return std::nullopt;
  for (int i = bits; i < width; ++i) base->bytes[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
  return ipPrefix{*base, bits};
}

std::expected<hostPort, std::string_view> splitHostPort(std::string_view a) {
  const auto colon = a.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected("missing port in address");
  std::string_view host;
  std::size_t afterOpen = 0, afterClose = 0;
  if (!a.empty() && a.front() == '[') {
    const auto close = a.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing ']' in address");
    // In "[::1]:80" the bracket is at 4 and the last colon at 5. In "[::1]" the last colon lies
    // inside the brackets and the text ends with them, so the port is missing.
    if (close + 1 != colon)
      return std::unexpected(close + 1 == a.size() ? "missing port in address" : "unexpected ']' in address");
    host = a.substr(1, close - 1);
    afterOpen = 1;
    afterClose = close + 1;
  } else {
    host = a.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::unexpected("too many colons in address");
  }
  // Each search starts behind the bracket already accepted, or at the beginning when there was
  // none, so a stray one in host or port is found.
  if (a.substr(afterOpen).find('[') != std::string_view::npos) return std::unexpected("unexpected '[' in address");
  if (a.substr(afterClose).find(']') != std::string_view::npos) return std::unexpected("unexpected ']' in address");
  return hostPort{host, a.substr(colon + 1)};
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits reach 99999 at most, so value cannot overflow before this test. Leading zeros
  // pass: "00080" is 80.
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace tovi::platform
