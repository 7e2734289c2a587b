// The text views of project records: a broker record in, the exact text out.
#include <gtest/gtest.h>

#include "cli/record/record.h"

namespace tovi::cli {
namespace {

// EXPECT is used because gtest's ASSERT macros need a function that returns void. When decoding
// fails the error is reported and an empty record is returned, so the caller's comparison still
// runs.
apiwire::RecordView decode(const std::string& body) {
  auto r = apiwire::decodeRecord<apiwire::RecordView>(body);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(apiwire::RecordView{});
}

apiwire::RecordListResponse decodeList(const std::string& body) {
  auto r = apiwire::decodeRecord<apiwire::RecordListResponse>(body);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(apiwire::RecordListResponse{});
}

TEST(RecordViews, ListTagsInOrderAndNoneWithoutParentheses) {
  const auto list = decodeList(R"({"items":[
    {"id":"r1","env":"prod","slug":"db","category":"database","title":"主\u0007库","visibility":"leader",
     "locked":true,"version":3,"updated_at":"2025-03-01T16:30:59+08:00",
     "plain_fields":[{"key":"host","value":"db.internal"}],
     "secret_fields":[{"key":"pass","set":true},{"key":"to\u001bken","set":true}]},
    {"env":"dev","slug":"x","category":"odd","title":"","visibility":"","version":0}]})");
  // 16:30:59+08:00 is shown in UTC as 08:30Z, with the seconds cut and not rounded up to 08:31.
  // The second record has an empty title, visibility and id, version 0 and no time, so no tag is
  // left and the line ends in the two spaces that precede the title.
  EXPECT_EQ(renderRecordList(list),
            "prod/db  [database]  主库  (组长+超管 · 已锁定 · v3 · 2025-03-01 08:30Z · r1)\n"
            "  普通字段: host=db.internal\n"
            "  敏感字段(2): pass, token\n"
            "dev/x  [odd]  \n");
  EXPECT_EQ(renderRecordList({}), "没有项目资料\n");
}

// The limit of 4 counts fields: six given and four shown leave (+2). Labels don't appear in the
// preview.
TEST(RecordViews, PlainFieldPreview) {
  std::vector<apiwire::RecordPlainField> six;
  for (int i = 1; i <= 6; ++i) six.push_back({"k" + std::to_string(i), "label", "v"});
  EXPECT_EQ(formatPlainFieldPreview(six, 4), "k1=v  k2=v  k3=v  k4=v  (+2)");
  // A value of 48 characters stays whole; one of 49 is cut to 45 plus three dots, which makes 48
  // again.
  const std::string s48(48, 'a'), s49 = std::string(45, 'b') + "cccc";
  std::string han48;
  for (int i = 0; i < 48; ++i) han48 += "汉";
  EXPECT_EQ(formatPlainFieldPreview({{"a", "", s48}, {"b", "", s49}}, 4),
            "a=" + s48 + "  b=" + std::string(45, 'b') + "...");
  // Length is counted in characters, not bytes: 49 characters of three bytes each keep their first
  // 45, which is 135 bytes, so no character is split.
  EXPECT_EQ(formatPlainFieldPreview({{"h", "", han48 + "字"}}, 4), "h=" + han48.substr(0, 45 * 3) + "...");
  // An inner line break becomes a space, while the carriage return at the end leaves nothing
  // behind.
  EXPECT_EQ(formatPlainFieldPreview({{"m", "", "one\ntwo\r"}}, 4), "m=one two");
}

// Covers the normalising of each kind of value: times move to UTC and lose their fraction, CRLF
// counts as one line break, and trailing blank lines and control characters go. A value of several
// lines moves below its key, indented by four. A secret with set false prints the same notice as
// one with set true.
TEST(RecordViews, DetailInFull) {
  const auto r = decode(R"({"id":"r9","project":"shop","env":"prod","slug":"db","category":"database",
    "title":"主库","visibility":"admin","locked":true,"source":"handoff","source_ref":"h-1\n",
    "expires_at":"2025-06-30T08:00:00+08:00","created_by":"ann","updated_by":"bob",
    "updated_at":"2025-03-01T08:30:05.25Z","url":"https://b.example/r9","version":2,
    "notes":"line 1\r\nline\u00072\n\n",
    "plain_fields":[{"key":"host","label":"主机","value":"db"},{"key":"dsn","value":"a\r\nb\n"}],
    "secret_fields":[{"key":"pass","label":"口令","set":true},{"key":"tok","set":false}],
    "unknown":{"x":1}})");
  EXPECT_EQ(renderRecordDetail(r),
            "项目资料：r9\n"
            "项目：shop\n"
            "标识：prod/db（v2）\n"
            "分类：database（数据库）\n"
            "标题：主库\n"
            "可见性：admin（仅管理员）\n"
            "状态：已锁定（CLI 不可覆盖，请前往 Web 端修改）\n"
            "来源：待办归档（h-1）\n"
            "过期时间：2025-06-30T00:00:00Z\n"
            "创建人：ann\n"
            "更新人：bob\n"
            "更新时间：2025-03-01T08:30:05Z\n"
            "链接：https://b.example/r9\n"
            "备注：\n"
            "  line 1\n"
            "  line2\n"
            "普通字段：\n"
            "  host (主机): db\n"
            "  dsn:\n"
            "    a\n"
            "    b\n"
            "敏感字段：\n"
            "  pass: [已加密保存，请在 Web 端查看：https://b.example/r9]（口令）\n"
            "  tok: [已加密保存，请在 Web 端查看：https://b.example/r9]\n");
}

// With no url the notice builds a path from project and id. An unknown source such as robot is
// printed as it stands, an empty title keeps its line, and an updater equal to the creator gets
// none.
TEST(RecordViews, DetailWithoutURLPointsToTheRelativePage) {
  const auto r = decode(R"({"id":"r9","project":"shop","env":"dev","slug":"k","title":"","source":"robot",
    "created_by":"ann","updated_by":"ann","secret_fields":[{"key":"s"}]})");
  EXPECT_EQ(renderRecordDetail(r),
            "项目资料：r9\n"
            "项目：shop\n"
            "标识：dev/k（v0）\n"
            "标题：\n"
            "来源：robot\n"
            "创建人：ann\n"
            "敏感字段：\n"
            "  s: [已加密保存，请在 Web 端查看：/projects/shop/records/r9]\n");
}

TEST(RecordViews, SetSummaryAndDropBoxReceipt) {
  // This fragment ends in a comma and has no closing brace, so that each use can add its own last
  // keys.
  const std::string common =
      R"("id":"r1","project":"shop","env":"prod","slug":"db","category":"account","title":"后台",
         "visibility":"member","url":"https://b/r1","version":4,"expires_at":"2025-06-30T00:00:00Z",
         "plain_fields":[{"key":"user","value":"admin"},{"key":"host","value":"h"}],)";
  EXPECT_EQ(renderRecordSetSummary(decode("{" + common + R"("secret_fields":[{"key":"pw"},{"key":"otp"}]})")),
            "项目资料：r1\n"
            "项目：shop\n"
            "标识：prod/db（v4）\n"
            "分类：account（账号密码）\n"
            "标题：后台\n"
            "可见性：member（全员可见）\n"
            "普通字段：2 项\n"
            "敏感字段：pw、otp（已加密保存，CLI 不输出明文）\n"
            "过期时间：2025-06-30T00:00:00Z\n"
            "链接：https://b/r1\n");
  EXPECT_EQ(renderRecordSetSummary(decode(R"({"id":"r2","env":"dev","slug":"s","version":1})")),
            "项目资料：r2\n标识：dev/s（v1）\n普通字段：0 项\n敏感字段：无\n");
  // The same record with drop_boxed set gives a shorter receipt: category, title, fields and
  // expiry are left out although the record carries them.
  EXPECT_EQ(renderRecordSetSummary(decode("{" + common + R"("drop_boxed":true,"secret_fields":[{"key":"pw"}]})")),
            "已投递到生产环境资料库（仅项目组长与管理员可见）\n"
            "项目资料：r1\n"
            "项目：shop\n"
            "标识：prod/db（v4）\n"
            "可见性：member（全员可见）\n"
            "链接：https://b/r1\n");
}

TEST(RecordWire, ViewEncodingKeepsTheRecordsKeysOnly) {
  // The key ID is accepted for id whatever its case, and the unknown key extra is dropped.
  const auto r = decode(R"({"ID":"r1","extra":true,"env":"prod","slug":"db","plain_fields":[{"key":"a","value":""}],
    "secret_fields":[{"key":"s","label":"L","set":true}],"created_at":"2025-03-01T08:30:00.500+08:00"})");
  // Absent strings are written as empty and an absent updated_at as year 1, but an absent label or
  // expires_at is omitted. The time keeps its offset, and .500 shortens to .5.
  EXPECT_EQ(apiwire::encodeRecordView(r).value(),
            R"({"id":"r1","project":"","env":"prod","slug":"db","category":"","title":"","visibility":"",)"
            R"("source":"","plain_fields":[{"key":"a","value":""}],"secret_fields":[{"key":"s","label":"L",)"
            R"("set":true}],"locked":false,"version":0,"created_by":"","updated_by":"",)"
            R"("created_at":"2025-03-01T08:30:00.5+08:00","updated_at":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace tovi::cli
