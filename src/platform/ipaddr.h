// IP addresses as the proxy rule and the guarded dialer read them: IPv4 in
// dotted form, IPv6 with an optional zone, and address prefixes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::platform {

// An IPv4 or IPv6 address with its zone; IPv4 keeps four bytes.
struct ipAddr {
  std::array<std::uint8_t, 16> bytes{};
  bool is4 = false;
  bool valid = false;
  std::string zone;

  // Dotted IPv4, or IPv6 with a non-empty zone after "%".
  static std::optional<ipAddr> parse(std::string_view text);
  static ipAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // The zone removed; an IPv4-mapped IPv6 address becomes IPv4.
  ipAddr plain() const;
  bool is4in6() const;
  std::string text() const;
  bool operator==(const ipAddr&) const = default;
};

// The addresses whose first bits equal those of base (host bits cleared).
struct ipPrefix {
  ipAddr base;
  int bits = 0;
  bool contains(const ipAddr& a) const;
};

// "address/bits" with no zone and no leading zero in bits; the address
// keeps the family it is written in (an IPv4-mapped prefix stays IPv6).
std::optional<ipPrefix> parsePrefix(std::string_view text);

// "host:port" or "[host]:port" (an IPv6 host in brackets) split at the
// port's colon; the error says what is wrong with the address: "missing
// port in address", "missing ']' in address", "too many colons in address"
// or "unexpected '[' in address" (likewise ']').
struct hostPort {
  std::string_view host;
  std::string_view port;
};
std::expected<hostPort, std::string_view> splitHostPort(std::string_view address);

// A port number: one to five decimal digits, at most 65535.
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace tovi::platform
