// The file names of handoff images: what the upload sends in X-Filename and
// which local name a broker-supplied name becomes, clashes included.
#include <gtest/gtest.h>

#include "cli/handoff/handoff.h"

namespace tovi::cli {
namespace {

TEST(HandoffAttachNames, HeaderFilename) {
  // Both separators cut a path to its last element and a trailing one is dropped first, so "dir/"
  // gives "dir". Control bytes vanish, and ".." counts as no name.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a/shot.png", "shot.png"},
      {"C:\\pics\\x.png", "x.png"},
      {"dir/", "dir"},
      {"", ""},
      {"/", ""},
      {"a/..", ""},
      {"\x01\x02", ""},
      {"a\tb.png", "ab.png"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeHeaderFilename(in), want) << in;
}

TEST(HandoffAttachNames, LocalFilename) {
  struct nameCase {
    std::string name, id, mime, want;
  };
  // A name with nothing usable falls back to the id token plus an extension from the mime type,
  // which is trimmed and case-folded. The result is capped at 120 bytes with the extension kept:
  // 126 + 4 becomes 116 + 4.
  const nameCase cases[] = {
      {"shot.png", "a1", "image/png", "shot.png"},
      {"../../etc/passwd", "a1", "", "passwd"},
      {"..\\..\\evil.png", "a1", "", "evil.png"},
      {".env", "a1", "", "env"},
      {" . .bashrc ", "a1", "", ".bashrc"},
      {"a:b*c\"d'e<f>g|h?.png", "a1", "", "abcdefgh?.png"},
      {"...", "a-1/x", "image/png", "a-1x.png"},
      {"||", "", "image/weird", "attachment.bin"},
      {"..", "id", " IMAGE/JPEG ", "id.jpg"},
      {"x\xffy.gif", "a", "", "x\xEF\xBF\xBDy.gif"},
      {std::string(126, 'n') + ".png", "a", "", std::string(116, 'n') + ".png"},
      {std::string(125, 'n'), "a", "", std::string(120, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeLocalFilename(c.name, c.id, c.mime), c.want) << c.name;
  EXPECT_EQ(sanitizeLocalToken("a.b/c_d-e!"), "abc_d-e");
}

TEST(HandoffAttachNames, ClashesGetTheIdToken) {
  std::set<std::string> used;
  // The calls share one set of taken names, so each expectation below depends on those before it.
  auto dest = [&](std::string name, std::string id) {
    apiwire::HandoffAttachmentMeta m;
    m.filename = std::move(name);
    m.id = std::move(id);
    m.mimeType = "image/png";
    auto r = safeAttachmentDest("/d", used, m);
    EXPECT_TRUE(r) << r.error().msg;
    return r ? *r : std::string();
  };
  EXPECT_EQ(dest("shot.png", "a1"), "/d/shot.png");
  // Names clash without regard to case, but the new name keeps its own spelling.
  EXPECT_EQ(dest("Shot.PNG", "b/2"), "/d/Shot-b2.PNG");
  // "shot-b2.png" is taken too, by "Shot-b2.PNG", so a counter follows the token.
  EXPECT_EQ(dest("shot.png", "b2"), "/d/shot-b2-2.png");
  // No character of "!!" survives as a token, hence "dup".
  EXPECT_EQ(dest("shot.png", "!!"), "/d/shot-dup.png");
  EXPECT_EQ(dest("noext", "x"), "/d/noext");
  EXPECT_EQ(dest("NOEXT", "x"), "/d/NOEXT-x");
}

}  // namespace
}  // namespace tovi::cli
