/*
 * Turns a format string and a list of typed arguments into text, and supplies the UTF-8 decoding
 * beneath it. vformat walks the format once, takes one argument per verb and appends its text
 * straight to the output; a paddedPiece alive during that append then pads the piece to its width.
 * Quoting, counting and control stripping walk their input with decodeRune, whose width is at
 * least 1 for non-empty input, so those loops end on malformed bytes too.
 */
#include "base/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace tovi {
namespace {

struct runeRange {
  std::int32_t lo, hi;
};

// The ranges must be sorted by lo and must not overlap: isPrintRune finds its candidate by binary
// search and looks at that one range alone.
constexpr runeRange kPrintable[] = {
#include "base/printable_ranges.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char b) {
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

void appendEscapedRune(std::string& out, std::int32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHexByte(out, static_cast<unsigned char>(r));
    return;
  }
  const bool wide = r > 0xFFFF;
  out += wide ? "\\U" : "\\u";
  for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

// A float's default form: the shortest digits that read back the same
// value, with an exponent when it is below -4 or 6 and above.
std::string floatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(sci.ptr - buf));
  // to_chars writes no terminator: read the exponent from the text alone.
  int exp = 0;
  const auto e = text.find('e') + 1;
  // from_chars accepts a minus sign but no plus, so the plus of an exponent is stepped over:
  // "1e+06" is read from "06" and gives 6.
  std::from_chars(text.data() + e + (text[e] == '+' ? 1 : 0), text.data() + text.size(), exp);
  // 1000000 has exponent 6 and stays "1e+06"; 123456 has exponent 5 and goes on to "123456". The
  // text must be copied out before the second to_chars, which overwrites buf.
  if (exp < -4 || exp >= 6) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, static_cast<std::size_t>(fixed.ptr - buf));
}

void appendInt(std::string& out, const fmtArg& a, int base) {
  char buf[32];
  switch (a.which()) {
    case fmtArg::kind::signedInt:
      std::snprintf(buf, sizeof buf, base == 16 ? "%llx" : "%lld", static_cast<long long>(a.signedValue()));
      // printf would show a negative value's two's complement in hex, so the sign is written apart
      // from the magnitude. Adding 1 before negating keeps the lowest int64 from overflowing: for
      // -255, -(-254) is 254, plus 1 is 255, giving "-ff".
      if (base == 16 && a.signedValue() < 0)
        std::snprintf(buf, sizeof buf, "-%llx", static_cast<unsigned long long>(-(a.signedValue() + 1)) + 1ULL);
      break;
    case fmtArg::kind::unsignedInt:
    case fmtArg::kind::boolean:
      std::snprintf(buf, sizeof buf, base == 16 ? "%llx" : "%llu", static_cast<unsigned long long>(a.unsignedValue()));
      break;
    case fmtArg::kind::floating:
      out += floatText(a.floating());
      return;
    case fmtArg::kind::text:
      out += "%!d(string=";
      out += a.text();
      out += ")";
      return;
  }
  out += buf;
}

void appendValue(std::string& out, const fmtArg& a) {
  switch (a.which()) {
    case fmtArg::kind::text:
      out += a.text();
      return;
    case fmtArg::kind::boolean:
      out += a.unsignedValue() ? "true" : "false";
      return;
    default:
      appendInt(out, a, 10);
      return;
  }
}

void appendHex(std::string& out, const fmtArg& a) {
  if (a.which() != fmtArg::kind::text) {
    appendInt(out, a, 16);
    return;
  }
  for (unsigned char c : a.text()) appendHexByte(out, c);
}

}  // namespace

bool isPrintRune(std::int32_t r) {
  if (r < 0) return false;
  // Finds the first range that starts after r; the one before it is the only range that can hold
  // r. With ranges 10-20 and 30-40, 25 leads to 30-40, steps back to 10-20 and fails on hi.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](std::int32_t v, const runeRange& rr) { return v < rr.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return r <= it->hi;
}

decodedRune decodeRune(std::string_view s) {
  if (s.empty()) return {-1, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  std::int32_t r, min;
  // C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so neither
  // counts as a lead byte. min is the smallest value that needs this length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (s.size() < need) return {-1, 1};
  for (std::size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    r = (r << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out everything: E0 80 80 decodes to 0, below the min of
  // 0x800, and is refused as overlong.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {-1, 1};
  return {r, need};
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeRune(s).width);
    ++n;
  }
  return n;
}

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    const decodedRune d = decodeRune(s);
    if (d.rune < 0) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

void appendRune(std::string& out, std::int32_t r) {
  // Values that UTF-8 cannot carry are replaced, so what is appended is valid: -1 is written as EF
  // BF BD.
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const auto [r, width] = decodeRune(s);
    if (r < 0) {
      out += "\\x";
      appendHexByte(out, static_cast<unsigned char>(s[0]));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintRune(r)) {
      out.append(s.substr(0, width));
    } else {
      appendEscapedRune(out, r);
    }
    s.remove_prefix(width);
  }
  out += '"';
  return out;
}

namespace {

// The flags "-" and "0" and a minimum width between "%" and the verb, as
// in "%-16s" and "%02d": the value is padded to that many characters (code
// points; an invalid byte counts as one) with blanks, on the right with
// "-". With "0" and without "-", a number is padded with zeros after its
// sign; other values still get blanks.
struct widthSpec {
  bool left = false;
  bool zeros = false;
  std::size_t width = 0;
};

// Reads the flags and width after the "%" at fmt[i]; i ends before the verb.
widthSpec readWidth(std::string_view fmt, std::size_t& i) {
  widthSpec spec;
  // A leading 0 is a flag, later zeros are digits: "%010d" sets zeros and then reads width 10.
  while (i + 1 < fmt.size() && (fmt[i + 1] == '-' || fmt[i + 1] == '0')) {
    (fmt[i + 1] == '-' ? spec.left : spec.zeros) = true;
    ++i;
  }
  while (i + 1 < fmt.size() && fmt[i + 1] >= '0' && fmt[i + 1] <= '9') {
    // The cap of 1048576 keeps a long run of digits from overflowing the width or asking for a
    // huge fill.
    spec.width = std::min<std::size_t>(spec.width * 10 + static_cast<std::size_t>(fmt[i + 1] - '0'), 1 << 20);
    ++i;
  }
  return spec;
}

bool isNumber(const fmtArg& a) { return a.which() != fmtArg::kind::text && a.which() != fmtArg::kind::boolean; }

// Pads what was appended to out during its lifetime to the verb's width.
class paddedPiece {
 public:
  paddedPiece(std::string& out, widthSpec spec, bool number)
      : out_(out), spec_(spec), zeros_(spec.zeros && !spec.left && number), start_(out.size()) {}
  // Runs at the end of the verb's turn, once its text is complete, and measures only from start_.
  // For "%05d" and -42 it finds 3 characters, makes a fill of two zeros and inserts it after the
  // sign: "-0042". A text already wide enough is left uncut.
  ~paddedPiece() {
    const std::size_t have = runeCount(std::string_view(out_).substr(start_));
    if (have >= spec_.width) return;
    const std::string fill(spec_.width - have, zeros_ ? '0' : ' ');
    if (spec_.left)
      out_ += fill;
    else if (zeros_ && start_ < out_.size() && (out_[start_] == '-' || out_[start_] == '+'))
      out_.insert(start_ + 1, fill);
    else
      out_.insert(start_, fill);
  }
  paddedPiece(const paddedPiece&) = delete;
  paddedPiece& operator=(const paddedPiece&) = delete;

 private:
  std::string& out_;
  widthSpec spec_;
  bool zeros_;
  std::size_t start_;
};

}  // namespace

std::string vformat(std::string_view fmt, std::initializer_list<fmtArg> args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    // A lone % as the last character is copied as it is; with flags or a width behind it, as in
    // "%5", the result is %!(NOVERB).
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    const widthSpec spec = readWidth(fmt, i);
    if (i + 1 == fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const fmtArg& a = *next++;
    // Declared before the switch so that its destructor pads whatever branch ran, the unknown verb
    // included. A quoted number counts as text and gets blanks, not zeros.
    const paddedPiece piece(out, spec, isNumber(a) && verb != 'q');
    switch (verb) {
      case 's':
      case 'v':
      case 'w':
        appendValue(out, a);
        break;
      case 'd':
        appendInt(out, a, 10);
        break;
      case 'x':
        appendHex(out, a);
        break;
      case 'q':
        if (a.which() == fmtArg::kind::text) {
          out += quote(a.text());
        } else {
          std::string v;
          appendValue(v, a);
          out += quote(v);
        }
        break;
      default:
        out += "%!";
        out += verb;
        break;
    }
  }
  return out;
}

namespace {

std::string withoutControls(std::string_view s, bool keepLineFeeds) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [r, width] = decodeRune(s);
    s.remove_prefix(width);
    if (r == '\n' && keepLineFeeds) {
      out += '\n';
      continue;
    }
    // Carriage returns and tabs go as well, even when line feeds stay. A raw byte such as 0x9B is
    // not a decoded control but invalid UTF-8, so it passes this test and becomes U+FFFD.
    if (r >= 0 && (r < 0x20 || (r >= 0x7F && r <= 0x9F))) continue;
    appendRune(out, r < 0 ? 0xFFFD : r);
  }
  return out;
}

}  // namespace

std::string printable(std::string_view s) { return withoutControls(s, false); }

std::string printableLines(std::string_view s) { return withoutControls(s, true); }

}  // namespace tovi
