// The text views of handoffs byte for byte, the answer values, sizes, and
// the JSON with the saved images added.
#include <gtest/gtest.h>

#include "cli/handoff/handoff.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

// Decodes a sample and records a failure if that does not work. It then returns an empty handoff,
// so the calling test goes on to its own comparisons without reading a missing value.
apiwire::Handoff decoded(std::string_view body) {
  auto h = apiwire::decodeHandoff(body);
  EXPECT_TRUE(h) << h.error();
  return h ? *h : apiwire::Handoff{};
}

const char* kPending = R"({"id":"h1","project":"shop","kind":"config","title":"配\u0007 Stripe",
  "instructions":"第一步\r\n第二步\n\n","status":"pending","version":1,"has_secret_fields":true,
  "schema":[{"key":"k","type":"text","label":"密钥\u0001名","required":true},
            {"key":"s_tok","type":"secret","label":"令牌","required":true,"env":"TOK","credential":"tok"},
            {"key":"ok","type":"confirm","label":"好了"}],
  "submitted_by":"agent","created_at":"2026-12-30T08:09:10.5+08:00","delivery_state":"none",
  "url":"https://b.example/h/h1","unknown_key":{"x":1},
  "attachments":[{"id":"a1","direction":"request","filename":"shot\u0000.png","size_bytes":1280},
                 {"id":"a2","direction":"request","filename":"old.png","size_bytes":1023,"purged_at":"2026-12-30T00:00:00Z"}]})";

TEST(HandoffView, PendingInCreationForm) {
  const auto h = decoded(kPending);
  // The creation form leaves the instructions out. Control characters vanish from title, label and
  // file name. The time is turned to UTC without its fraction: 08:09:10.5 at +08:00 becomes
  // 00:09:10Z.
  EXPECT_EQ(handoffText({}, true, h),
            "人工待办：h1\n"
            "项目：shop\n"
            "类型：config（配置/密钥）\n"
            "状态：pending（待处理）\n"
            "标题：配 Stripe\n"
            "发起人：agent\n"
            "创建时间：2026-12-30T00:09:10Z\n"
            "处理链接：https://b.example/h/h1\n"
            "待填字段：\n"
            "  - k (text): 密钥名 [必填]\n"
            "  - TOK -> 凭证 tok（令牌） [必填] [密钥回填，需管理员或项目组长]\n"
            "  - ok (confirm): 好了\n"
            "附件：\n"
            "  - [request] shot.png (1.2 KiB, a1)\n"
            "  - [request] old.png (1023 B, a2) [已过期清理]\n"
            "提示：可用 tovi handoff wait h1 等待结果，或用 tovi handoff get h1 查询。\n");
}

TEST(HandoffView, InstructionsOutsideTheCreationFormAndPaseoHint) {
  // A copy that can be changed: with schema and attachments emptied, their headings must go too.
  auto h = decoded(kPending);
  h.schema.clear();
  h.attachments.clear();
  const std::string text = handoffText({}, false, h);
  // CRLF becomes a plain line break, the trailing blank lines are dropped, and each line left is
  // indented by two spaces.
  EXPECT_NE(text.find("处理链接：https://b.example/h/h1\n操作说明：\n  第一步\n  第二步\n"), std::string::npos);
  EXPECT_EQ(text.find("待填字段"), std::string::npos);
  // With both ids set, the closing hint says that the result comes back to the session by itself.
  h.paseoHostID = "ph";
  h.paseoAgentID = "pa";
  EXPECT_TRUE(handoffText({}, true, h)
                  .ends_with("提示：已绑定当前 Paseo 会话，人工处理完成后结果将自动回传；也可运行 tovi handoff wait "
                             "h1 同步等待。\n"));
}

TEST(HandoffView, AnsweredWithResponseSecretsAndSavedFiles) {
  // Answers follow the schema's order, then the remaining keys sorted: mid, obj, zz. The null
  // answer "gone" is left out. Objects shaped like a stored secret move to the secrets section
  // even without a schema entry, as "aa" does. For s1 the answer's env "DB2" wins over the
  // schema's "DB", while the credential still comes from the schema. Option "y" has no label and
  // is printed bare.
  const auto h = decoded(R"({"id":"h2","project":"p","kind":"decision","title":"t","status":"completed",
    "has_secret_fields":true,"decided_by":"ann","decided_at":"2026-12-31T01:02:03Z",
    "resolution_note":"第一行\r\n第二行\n","delivery_state":"session_closed",
    "schema":[{"key":"decision","type":"choice","label":"选择方案","options":[{"key":"a","label":"甲"}]},
              {"key":"multi","type":"multi_choice","label":"多选","options":[{"key":"x","label":"叉"}]},
              {"key":"s1","type":"secret","label":"L","env":"DB","credential":"db"},
              {"key":"s2","type":"secret","label":"L","env":"TOK","credential":"tok"},
              {"key":"note","type":"textarea","label":"备注"},
              {"key":"ok","type":"confirm","label":"确认"},
              {"key":"gone","type":"text","label":"空"}],
    "response":{"decision":"a","multi":["x","y"],"s1":{"env":"DB2","stored":true},"note":"a\r\nb\n",
                "ok":false,"gone":null,"zz":1234567,"aa":{"env":"","credential":"c"},"mid":[1,0.00001,"t"],
                "obj":{"b":true,"a":null}},
    "attachments":[{"id":"r1","direction":"response","filename":"x.png","size_bytes":10485760}]})");
  // Matched to the attachment by id, this adds the path after the arrow. The printed size stays
  // the handoff's 10.0 MiB, not the 1 given here.
  const std::vector<apiwire::downloadedAttachment> saved{{"r1", "response", "x.png", "image/png", 1, "/d/x.png"}};
  EXPECT_EQ(handoffText(saved, false, h),
            "人工待办：h2\n"
            "项目：p\n"
            "类型：decision（方案拍板）\n"
            "状态：completed（已完成）\n"
            "标题：t\n"
            "处理人：ann（2026-12-31T01:02:03Z）\n"
            "处理说明：\n"
            "  第一行\n"
            "  第二行\n"
            "回调状态：session_closed（原会话已关闭（待续跑））\n"
            "回传结果：\n"
            "  - 选择方案 (decision): a（甲）\n"
            "  - 多选 (multi): x（叉）、y\n"
            "  - 备注 (note): \n    a\n    b\n"
            "  - 确认 (ok): 否\n"
            "  - mid: 1、1e-05、t\n"
            "  - obj: map[a:<nil> b:true]\n"
            "  - zz: 1.234567e+06\n"
            "已入库密钥（无明文，使用 tovi run 注入）：\n"
            "  - DB2（凭证：db，状态：已写入）\n"
            "  - TOK（凭证：tok，状态：未填写）\n"
            "  - （凭证：c，状态：未填写）\n"
            "附件：\n"
            "  - [response] x.png (10.0 MiB, r1) -> /d/x.png\n");
}

TEST(HandoffView, OneLineNoteAndNoResponse) {
  // An unknown kind stands for its own label. The note is a single line once its trailing breaks
  // are gone, so it stays beside its heading, and a decider without a time gets no brackets.
  const auto h = decoded(R"({"id":"h3","project":"p","kind":"odd","title":"t","status":"rejected",
    "resolution_note":"不行\n\n","decided_by":"bob","delivery_state":"delivered"})");
  EXPECT_EQ(handoffText({}, false, h),
            "人工待办：h3\n项目：p\n类型：odd（odd）\n状态：rejected（已打回）\n标题：t\n处理人：bob\n"
            "处理说明：不行\n回调状态：delivered（已投递）\n");
}

TEST(HandoffView, ByteSizes) {
  // The unit is chosen before rounding, so 1048575 is still KiB and rounds up to 1024.0. 1280 is
  // exactly 1.25 KiB and prints as 1.2.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 B"},        {1023, "1023 B"},        {1024, "1.0 KiB"},     {1280, "1.2 KiB"},
      {1536, "1.5 KiB"}, {1048575, "1024.0 KiB"}, {10485760, "10.0 MiB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(formatByteSize(n), text) << n;
}

TEST(HandoffView, ListRows) {
  auto list = apiwire::decodeHandoffList(R"({"items":[
    {"id":"h1","project":"p","kind":"qa","title":"看\u0007看","status":"pending"},
    {"id":"h2","project":"p","kind":"x","title":"t","status":"weird","work_id":"w1","has_secret_fields":true,
     "decided_by":"ann","attachments":[{"id":"a"},{"id":"b"}]}]})");
  ASSERT_TRUE(list) << list.error();
  // Padding counts characters, not screen columns: "待处理" with five spaces and "weird" with three
  // both fill eight. An unknown status or kind is shown as it came, and the bracket appears only
  // when there is something to put in it.
  EXPECT_EQ(handoffListText(list->items),
            "h1  待处理     真机验收      p  看看\n"
            "h2  weird   x         p  t  [交付:w1 · 含密钥 · 附件:2 · 处理人:ann]\n");
  EXPECT_EQ(handoffListText({}), "没有人工待办\n");
}

TEST(HandoffView, JSONWithSavedFilesIsSorted) {
  testing::harness h;
  stringReader in;
  stringWriter out, errs;
  app a = h.makeApp(in, out, errs);
  const std::vector<apiwire::downloadedAttachment> saved{{"r1", "response", "x.png", "image/png", 5, "/d/x.png"}};
  // Adding the saved files rewrites the object with its keys sorted and replaces the value already
  // under "downloaded_attachments". Inside each entry the fields keep their own fixed order.
  ASSERT_TRUE(printHandoffJSON(a, R"({"status":"completed","id":"h1","downloaded_attachments":1})", saved));
  EXPECT_EQ(out.str(),
            "{\n  \"downloaded_attachments\": [\n    {\n      \"id\": \"r1\",\n      \"direction\": \"response\",\n"
            "      \"filename\": \"x.png\",\n      \"mime_type\": \"image/png\",\n      \"size_bytes\": 5,\n"
            "      \"path\": \"/d/x.png\"\n    }\n  ],\n  \"id\": \"h1\",\n  \"status\": \"completed\"\n}\n");
  stringWriter out2;
  // A second writer, so that this output is compared without the first.
  a.out = &out2;
  // With nothing saved, the broker's key order stays, "z" before "a", and only the indentation
  // changes.
  ASSERT_TRUE(printHandoffJSON(a, R"({"z":1,"a":2})", {}));
  EXPECT_EQ(out2.str(), "{\n  \"z\": 1,\n  \"a\": 2\n}\n");
}

}  // namespace
}  // namespace tovi::cli
