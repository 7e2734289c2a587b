// Handoff images: one upload to a handoff that exists, and the download of
// every image the broker still holds into a chosen directory. A name the
// broker supplies never chooses where a file goes: it is reduced to one
// plain file name inside that directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/handoff/handoff.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;

// Moves handoff images between the local disk and the broker. An upload checks and reads one file,
// then posts its bytes with the headers built here. A download gives each image the broker still
// holds a local name, streams it into a temporary file in the target directory and then places
// that file under a free name. The set of lower-cased names in use is shared by all images of one
// download, so a name that was handed out or found taken is not offered again. Both directions
// reduce a name to its last element first.
bool headerSafe(std::string_view v) {
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The last element of a name in which "\" and "/" both separate elements:
// "." for an empty name, "/" for one of separators only.
std::string lastElement(std::string_view name) {
  std::string s(name);
  for (char& ch : s)
    if (ch == '\\') ch = '/';
  if (s.empty()) return ".";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // A root stays "/" so that dotOrRoot can recognise it; the cut below would turn it into an empty
  // string.
  if (s == "/") return s;
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The elements that name no file. The header name is then left out, and the local name falls back
// to the attachment id.
bool dotOrRoot(std::string_view e) { return e == "." || e == ".." || e == "/"; }

constexpr std::string_view kForbidden = "/\\:*\"'<>|";

// Every control character and the nine forbidden ones removed; an invalid
// byte becomes U+FFFD.
std::string withoutForbidden(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const auto [r, width] = decodeRune(s);
    // The character is consumed before the tests, so a dropped one still moves the loop forward.
    s.remove_prefix(width);
    if (r >= 0 && (r < 0x20 || (r >= 0x7F && r <= 0x9F))) continue;
    // The bound of 0x80 must come before the cast: U+012F cut to one byte would be 0x2F, a slash,
    // and a harmless letter would be dropped.
    if (r >= 0 && r < 0x80 && kForbidden.find(static_cast<char>(r)) != std::string_view::npos) continue;
    // One invalid byte grows to three here, so the result can be longer in bytes than the input.
    appendRune(out, r < 0 ? 0xFFFD : r);
  }
  return out;
}

// The first n characters of s.
std::string firstRunes(std::string_view s, std::size_t n) {
  // Counts characters but adds up bytes, so no character is split. A text shorter than n comes
  // back whole.
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n && bytes < s.size(); ++i) bytes += decodeRune(s.substr(bytes)).width;
  return std::string(s.substr(0, bytes));
}

// The dot belongs to the extension: "a.tar.gz" gives ".gz", and a name without a dot gives an
// empty text. Callers get the stem by cutting off this many bytes.
std::string extensionOf(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// Counted in characters. 120 characters of four bytes each make 480 bytes, so the byte limit of
// fittedName is needed as well.
constexpr std::size_t kMaxLocalName = 120;

// The longest prefix of s, cut at a character boundary, of at most max bytes.
std::string_view fitBytes(std::string_view s, std::size_t max) {
  std::size_t bytes = 0;
  while (bytes < s.size()) {
    const std::size_t w = decodeRune(s.substr(bytes)).width;
    // Stops before the character that would cross the limit: with max 4 and characters of three
    // bytes, one is kept and the result has 3 bytes.
    if (bytes + w > max) break;
    bytes += w;
  }
  return s.substr(0, bytes);
}

// A file name the file system takes: at most 255 bytes, the stem shortened
// first, the suffix and the extension only when they alone are too long.
constexpr std::size_t kMaxNameBytes = 255;
// With the suffix and the extension held to 64 bytes each, at least 255 - 128 = 127 bytes remain
// for the stem, so the subtraction in fittedName cannot wrap below zero.
constexpr std::size_t kMaxPartBytes = 64;

// Example: a stem of 300 bytes with "-7" and ".png" is cut to 255 - 2 - 4 = 249 bytes.
std::string fittedName(std::string_view stem, std::string_view suffix, std::string_view ext) {
  if (stem.size() + suffix.size() + ext.size() <= kMaxNameBytes) return format("%s%s%s", stem, suffix, ext);
  if (suffix.size() > kMaxPartBytes) suffix = fitBytes(suffix, kMaxPartBytes);
  if (ext.size() > kMaxPartBytes) ext = fitBytes(ext, kMaxPartBytes);
  return format("%s%s%s", fitBytes(stem, kMaxNameBytes - suffix.size() - ext.size()), suffix, ext);
}

// Streams a download into the file that will hold it.
class fileSink final : public writer {
 public:
  explicit fileSink(platform::atomicFile& f) : f_(f) {}
  outcome write(std::string_view data) override {
    // The platform reports an error number; the download expects a failure with a text, so it is
    // translated here.
    if (auto w = f_.write(data); !w) return err(plainError(platform::reasonText(w.error().errnum)));
    return {};
  }

 private:
  // Not owned: the temporary file must outlive the sink, and finishing or placing it is left to
  // the caller.
  platform::atomicFile& f_;
};

// How often a taken name in the directory is skipped before giving up.
constexpr int kMaxTakenNames = 1000;

// Creates the directory with its parents and returns its absolute path. Under /w, "a/../b/"
// becomes "/w/b"; the trailing slash goes because safeAttachmentDest adds its own.
result<std::string> absoluteDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err(fail(exitCode::failed, format("无法创建附件目录 %s：%v", dir, ec.message())));
  auto abs = fs::absolute(dir, ec);
  if (ec) return err(fail(exitCode::failed, format("无法解析附件目录 %s：%v", dir, ec.message())));
  std::string s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// One candidate name must stay a plain name inside the directory.
bool plainName(std::string_view n) {
  // The last test before a name is joined to the directory, independent of the cleaning done
  // earlier. It refuses every name that begins with two dots, not just ".." itself.
  if (n.empty() || n == "." || n == ".." || n.starts_with("..") || n.starts_with("/")) return false;
  return n.find('/') == std::string_view::npos && n.find('\\') == std::string_view::npos;
}

headerList uploadHeaders(const client& c, const std::string& path) {
  headerList h{{"Accept", "application/json"}, {"Content-Type", "application/octet-stream"}};
  if (auto name = sanitizeHeaderFilename(path); !name.empty()) h.emplace_back("X-Filename", name);
  if (auto v = c.versionHeader(); !v.empty()) h.emplace_back("X-Tovi-Client-Version", v);
  // A directory name may contain a line break, which would end the header early. Such a value is
  // left out, and the upload goes on without it.
  if (!c.cwd.empty() && headerSafe(c.cwd)) h.emplace_back("X-Tovi-Cwd", c.cwd);
  if (!c.project.empty()) {
    h.emplace_back("X-Tovi-Project", c.project);
    if (c.projectFromRepo) h.emplace_back("X-Tovi-Project-Source", "repo");
  }
  return h;
}

}  // namespace

// Only the last element of the local path goes into X-Filename: "/tmp/a.png" is sent as "a.png".
// An empty result means that the header is omitted.
std::string sanitizeHeaderFilename(std::string_view name) {
  const std::string e = lastElement(name);
  if (dotOrRoot(e)) return {};
  return printable(e);
}

// Can return an empty text, for instance for an id of punctuation only; both callers put a fixed
// word in its place.
std::string sanitizeLocalToken(std::string_view s) {
  std::string out;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  return out;
}

// Case and surrounding blanks do not matter, but the rest must match exactly: "image/png; x=1"
// gives ".bin".
std::string extForImageMIME(std::string_view mime) {
  const std::string m = asciiLower(trimSpace(mime));
  if (m == "image/gif") return ".gif";
  if (m == "image/png") return ".png";
  if (m == "image/jpeg") return ".jpg";
  if (m == "image/webp") return ".webp";
  return ".bin";
}

std::string sanitizeLocalFilename(std::string_view name, std::string_view id, std::string_view mime) {
  std::string e = lastElement(name);
  if (dotOrRoot(e)) e.clear();
  std::string n(trimSpace(withoutForbidden(e)));
  // Leading dots go, so ".png" becomes "png" and "..." becomes empty and takes the fallback below.
  const auto firstKept = n.find_first_not_of('.');
  n = firstKept == std::string::npos ? std::string() : n.substr(firstKept);
  // Removing the dots can expose a blank, as in ". a.png", so the name is trimmed again.
  n = std::string(trimSpace(n));
  if (n.empty()) {
    std::string token = sanitizeLocalToken(id);
    // The id stands in for the missing name: id "h-1" of type image/png gives "h-1.png".
    n = (token.empty() ? std::string("attachment") : token) + extForImageMIME(mime);
  }
  if (runeCount(n) <= kMaxLocalName) return n;
  const std::string ext = extensionOf(n);
  const std::size_t extRunes = runeCount(ext);
  // The stem is shortened and the extension kept: 130 characters ending in ".png" keep 116 of the
  // stem, 120 in all. At least one character of the stem is asked for, however long the extension
  // is.
  const std::size_t keep = extRunes >= kMaxLocalName ? 1 : std::max<std::size_t>(1, kMaxLocalName - extRunes);
  return firstRunes(std::string_view(n).substr(0, n.size() - ext.size()), keep) + ext;
}

result<std::string> safeAttachmentDest(const std::string& absDir, std::set<std::string>& used,
                                       const apiwire::HandoffAttachmentMeta& m) {
  const std::string name = sanitizeLocalFilename(m.filename, m.id, m.mimeType);
  const std::string ext = extensionOf(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  std::string candidate = fittedName(stem, "", ext);
  // Compared in lower case, because on a file system that ignores case "A.png" and "a.png" are one
  // file.
  if (used.contains(asciiLower(candidate))) {
    std::string token = sanitizeLocalToken(m.id);
    if (token.empty()) token = "dup";
    candidate = fittedName(stem, "-" + token, ext);
    // For "a.png" with id "x1" the candidates are "a.png", "a-x1.png", "a-x1-2.png" and so on.
    for (int n = 2; used.contains(asciiLower(candidate)); ++n)
      candidate = fittedName(stem, format("-%s-%d", token, n), ext);
  }
  // Recording the name makes a second call for the same attachment return the next candidate; the
  // retry in downloadHandoffAttachments depends on this.
  used.insert(asciiLower(candidate));
  if (!plainName(candidate)) return err(fail(exitCode::failed, format("附件文件名 %q 不安全", m.filename)));
  return absDir + "/" + candidate;
}

result<apiwire::HandoffAttachmentMeta> uploadHandoffAttachment(const client& c, std::string_view handoffID,
                                                               const std::string& path) {
  auto f = platform::openReadOnly(path);
  if (!f) return err(fail(exitCode::failed, format("无法打开附件 %s：%v", path, f.error().text)));
  // Asks the open file, not the path, so the kind and size belong to the file that is read below.
  auto info = platform::lookAt(*f);
  if (!info) return err(fail(exitCode::failed, format("无法读取附件 %s：%v", path, info.error().text)));
  // An empty file is refused, and exactly 10 MiB is still accepted.
  if (info->kind != platform::entryKind::regular || info->size < 1 || info->size > kMaxAttachmentBytes)
    return err(usageError(format("附件 %s 无效或超过 %d MiB 上限", path, kMaxAttachmentBytes / 1048576)));
  auto content = platform::readUpTo(*f, static_cast<std::size_t>(kMaxAttachmentBytes) + 1);
  if (!content) return err(fail(exitCode::failed, format("无法读取附件 %s：%v", path, content.error().text)));
  if (!c.http) return err(fail(exitCode::failed, format("无法构造请求：%v", "no transport")));

  broker::httpRequest req{"POST", c.base + "/v1/handoffs/" + pathEscape(handoffID) + "/attachments",
                          uploadHeaders(c, path), std::move(*content)};
  std::string reply;
  broker::responseSink sink;
  sink.onBody = [&](std::string_view chunk) {
    // The reply never exceeds kReplyCap, so the subtraction cannot wrap. The chunk that reaches
    // the cap is cut, and false is returned.
    reply.append(chunk.substr(0, kReplyCap - reply.size()));
    return reply.size() < kReplyCap;
  };
  broker::requestTrace trace;
  auto status = c.http->roundTrip(req, broker::requestLimits{kAttachmentTimeout, millis{0}}, c.ctx.get(), trace, sink);
  if (!status) return err(c.transportFailure(status.error(), kAttachmentTimeout));
  // Only 200 counts as success; the collected reply goes into the error.
  if (*status != 200) return err(errorFor(*status, reply));
  auto meta = apiwire::decodeAttachmentMeta(reply);
  if (!meta) return err(fail(exitCode::failed, format("broker 返回的附件信息无法解析：%v", meta.error())));
  return std::move(*meta);
}

// The first failure ends the whole call. Images placed before it stay in the directory, as nothing
// here removes them.
result<std::vector<apiwire::downloadedAttachment>> downloadHandoffAttachments(const client& c, const std::string& dir,
                                                                              const apiwire::Handoff& h) {
  auto absDir = absoluteDir(dir);
  if (!absDir) return err(absDir.error());
  std::set<std::string> used;
  std::vector<apiwire::downloadedAttachment> saved;
  for (const auto& m : h.attachments) {
    // The broker no longer holds a purged image, so the result can have fewer entries than the
    // handoff has attachments.
    if (m.purgedAt) continue;
    auto target = safeAttachmentDest(*absDir, used, m);
    if (!target) return err(target.error());
    // The temporary file lies in the target directory, so placing it does not have to cross file
    // systems.
    auto tmp = platform::atomicFile::create(*absDir, ".tovi-att-", platform::sharedFileMode());
    if (!tmp) return err(fail(exitCode::failed, format("无法创建临时附件文件：%v", std::strerror(tmp.error().errnum))));
    const std::string path = "/v1/handoffs/" + pathEscape(h.id) + "/attachments/" + pathEscape(m.id);
    fileSink sink(*tmp);
    auto got = c.downloadWithIdle(path, sink, kMaxAttachmentBytes, kAttachmentTimeout, millis{0});
    if (!got) return err(got.error());
    if (auto done = tmp->finish(); !done)
      return err(fail(exitCode::failed, format("保存附件 %s 失败：%v", m.id, std::strerror(done.error().errnum))));
    // A name the directory already holds counts as used: the next candidate
    // is tried, and the user's file stays as it is.
    for (int taken = 0;; ++taken) {
      auto placed = tmp->placeNew(*target);
      if (!placed)
        return err(fail(exitCode::failed,
                        format("保存附件 %s 到 %s 失败：%v", m.id, *target, std::strerror(placed.error().errnum))));
      if (*placed) break;
      // Counting starts at 0, so the first name and up to 1000 further ones are tried. The
      // finished temporary file is reused, and the image is downloaded only once.
      if (taken == kMaxTakenNames)
        return err(fail(exitCode::failed, format("保存附件 %s 到 %s 失败：%v", m.id, *target, std::strerror(EEXIST))));
      target = safeAttachmentDest(*absDir, used, m);
      if (!target) return err(target.error());
    }
    saved.push_back({m.id, m.direction, m.filename, m.mimeType, m.sizeBytes, *target});
  }
  return saved;
}

}  // namespace tovi::cli
