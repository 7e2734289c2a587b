import assert from "node:assert/strict";
import { test } from "node:test";
import { load } from "./support.ts";

type Poller = typeof import("../tovi-paseo/server/handoff-poller.js");
const P = await load<Poller>("server/handoff-poller.ts");

const none = { downloaded: [], failed: [] };

function handoff(over: Record<string, unknown> = {}) {
  return P.toHandoff({ id: "h1", project: "shop", title: "T", kind: "qa", status: "completed", schema: [], ...over })!;
}

test("the smallest prompt", () => {
  assert.equal(
    P.formatHandoffPrompt(handoff(), none, false),
    [
      "【tovi 人工待办回传】T",
      "",
      "- 待办 ID：`h1`",
      "- 项目：`shop`",
      "- 类型：真机验收 / 测试（`qa`）",
      "- 结论状态：已完成 / 通过（`completed`）",
      "",
      "请基于以上人工处理结果继续推进当前任务。",
    ].join("\n"),
  );
});

test("answers, secrets and images, and never a secret's value", () => {
  const schema = [
    { key: "plan", type: "choice", label: "方案", options: [{ key: "a", label: "甲" }] },
    { key: "tags", type: "multi_choice", options: [{ key: "x", label: "X" }] },
    { key: "ok", type: "confirm", label: "确认" },
    { key: "token", type: "secret", env: "STRIPE_KEY", credential: "stripe" },
    { key: "other", type: "secret" },
    { key: "empty", type: "text" },
  ];
  const response = {
    plan: "a",
    tags: ["x", "y"],
    ok: true,
    token: { stored: true, value: "sk_live_SECRET" },
    other: "sk_live_SECRET2",
    empty: "",
    extra: { stored: true, env: "BAD NAME`; rm -rf /", value: "sk_live_SECRET3" },
    loose: 3,
    nested: { a: 1 },
  };
  const prompt = P.formatHandoffPrompt(
    handoff({ schema, response, resolution_note: "  看备注  ", work_id: "w9", decided_by: "ann", url: "https://b/h1", resume_context: " ctx " }),
    { downloaded: [{ id: "a1", filename: "s.png", localPath: "/w/.tovi-handoffs/h1/s.png", direction: "request", mimeType: "image/png" }], failed: ["x.png", "y.png"] },
    true,
  );
  assert.ok(!prompt.includes("SECRET"));
  for (const line of [
    "提示：已由用户在原 workspace 一键开启续跑会话（原会话已关闭）。",
    "- 关联交付项：`w9`",
    "- 处理人：ann",
    "- 后台链接：https://b/h1",
    "### 处理说明\n看备注",
    "- 方案（`plan`）：甲 (a)",
    "- tags（`tags`）：X (x)、y",
    "- 确认（`ok`）：是（已确认）",
    "- loose（`loose`）：3",
    '- nested（`nested`）：{"a":1}',
    "- 环境变量 `STRIPE_KEY`（凭证 `stripe`）：已加密写入项目凭证",
    "- 环境变量 `other`（凭证 `项目凭证`）：未写入",
    "- 环境变量 ``BAD NAME`; rm -rf /``（凭证 `项目凭证`）：已加密写入项目凭证",
    "请勿要求明文密钥；直接使用 `tovi run --only STRIPE_KEY -- <命令>` 注入所需环境变量。",
    "- [发起附图] s.png → `/w/.tovi-handoffs/h1/s.png`",
    "请直接读取上述本地图片路径查看截图细节。",
    "- 以下附件未能下载（可能已过期或被清理）：x.png、y.png",
    "### 原始续跑上下文\nctx",
  ]) {
    assert.ok(prompt.includes(line), line);
  }
  assert.ok(!prompt.includes("empty"));
  assert.ok(!prompt.includes("- extra（"));
});

test("a rejected handoff lists only stored secrets and asks for a new round", () => {
  const schema = [{ key: "token", type: "secret", env: "K" }];
  const prompt = P.formatHandoffPrompt(handoff({ status: "rejected", schema, response: { token: { stored: false } }, paseo_agent_id: "ag1" }), none, true);
  assert.ok(!prompt.includes("已入库密钥"));
  assert.ok(prompt.includes("（原会话 ag1 已关闭）"));
  assert.ok(prompt.endsWith("修复后请通过 `tovi handoff create --parent h1 ...` 发起新一轮待办。"));
});

test("safe attachment names", () => {
  const cases: [string | undefined, string, string | undefined, string][] = [
    ["../../etc/passwd", "a1", undefined, "passwd"],
    ["..\\..\\x.PNG", "a1", "image/png", "x.PNG"],
    [undefined, "att-0123456789abcdef", "image/png", "attachment-456789abcdef.png"],
    ["", "!!", "text/plain", "attachment-file.bin"],
    ["a:b|c?.jpeg", "a1", undefined, "a_b_c.jpeg"],
    ["report", "a1", "IMAGE/JPEG; q=1", "report.jpg"],
    ["note.verylongextension", "a1", undefined, "note"],
    ["...hidden...", "a1", undefined, "hidden"],
    ["x".repeat(100) + ".png", "a1", undefined, "x".repeat(76) + ".png"],
  ];
  for (const [name, id, type, want] of cases) assert.equal(P.sanitizeAttachmentFilename(name, id, type), want, String(name));
  assert.equal(P.sanitizePathSegment(" ab.c "), "ab.c");
  for (const bad of [".x", "..", "a/b", "", "x".repeat(129)]) assert.equal(P.sanitizePathSegment(bad), undefined, bad);
});

test("which errors mean the agent is gone", () => {
  const cases: [string, boolean][] = [
    ["Agent not found", true],
    ["unknown agent ag1", true],
    ["agent was archived", true],
    ["NOT_FOUND", true],
    ["connection reset", false],
    ["agent not found (timed out)", false],
    ["something else", false],
  ];
  for (const [text, want] of cases) assert.equal(P.isAgentUnavailableError(new Error(text)), want, text);
});

test("cutting text keeps surrogate pairs whole", () => {
  assert.equal(P.cutChars("ab😀", 3), "ab");
  assert.equal(P.cutChars("ab😀", 4), "ab😀");
  assert.equal(P.cutChars("abc", 80), "abc");
});
