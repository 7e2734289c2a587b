import assert from "node:assert/strict";
import { test } from "node:test";
import * as React from "react";
import { act, create, type ReactTestInstance, type ReactTestRenderer } from "react-test-renderer";
import { bridge, toasts } from "@getpaseo/plugin/testing";
import { load } from "./support.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Item = typeof import("../tovi-paseo/client/approvals-item.js");
type Screen = typeof import("../tovi-paseo/client/handoff-resume-screen.js");
type Shared = typeof import("../tovi-paseo/shared/handoffs.js");
const row = await load<Item>("client/approvals-item.tsx");
const screen = await load<Screen>("client/handoff-resume-screen.tsx");
const shared = await load<Shared>("shared/handoffs.ts");

type Summary = { ok: boolean; pending: number; pendingHandoffs: number; undeliveredHandoffs: number; url: string };
const summary = (over: Partial<Summary> = {}): Summary => ({ ok: true, pending: 0, pendingHandoffs: 0, undeliveredHandoffs: 0, url: "https://b.example/todo", ...over });

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// Answers the app's RPCs from a table, checking both schemas as the host does.
function serve(answers: Record<string, (input: unknown) => unknown>) {
  const calls: string[] = [];
  bridge.call = async (record, input) => {
    calls.push(record.name);
    const answer = await answers[record.name](record.input.parse(input));
    return record.output.parse(answer);
  };
  return calls;
}

async function render(el: React.ReactElement): Promise<ReactTestRenderer> {
  let r!: ReactTestRenderer;
  await act(async () => {
    r = create(el);
  });
  return r;
}

test("the sidebar label", () => {
  const cases: [Partial<Summary>, string][] = [
    [{ pending: 3 }, "tovi-broker 待办 3"],
    [{ pending: 3, undeliveredHandoffs: 2 }, "tovi 待办 3 · 续跑 2"],
    [{ undeliveredHandoffs: 2, pendingHandoffs: 9 }, "tovi 续跑 2"],
    [{}, "tovi-broker"],
    [{ ok: false, pending: 5 }, "tovi-broker"],
  ];
  for (const [over, want] of cases) assert.equal(row.approvalsLabel(summary(over)), want);
});

test("pressing the sidebar row", async () => {
  const cases: { name: string; answer: () => unknown; opened: string[]; urls: string[] }[] = [
    { name: "answers waiting", answer: () => summary({ undeliveredHandoffs: 1 }), opened: ["tovi-handoffs"], urls: [] },
    { name: "only the todo page", answer: () => summary({ pending: 1 }), opened: [], urls: ["https://b.example/todo"] },
    { name: "no address", answer: () => summary({ url: "" }), opened: ["tovi-handoffs"], urls: [] },
    { name: "unavailable", answer: () => { throw new Error("down"); }, opened: ["tovi-handoffs"], urls: [] },
    { name: "not a web address", answer: () => summary({ url: "file:///etc/passwd" }), opened: [], urls: [] },
  ];
  for (const c of cases) {
    serve({ "approvals.summary": c.answer });
    const urls: string[] = [];
    bridge.openExternalUrl = async (u) => void urls.push(u);
    const opened: string[] = [];
    const r = await render(<row.ApprovalsItem openScreen={(id) => opened.push(id)} currentScreen={{ screenId: "tovi-handoffs" }} />);
    const sidebar = r.root.findByType("SidebarRow" as never);
    assert.equal(sidebar.props.icon, "ShieldCheck");
    assert.equal(sidebar.props.active, true);
    await act(async () => sidebar.props.onPress());
    assert.deepEqual(opened, c.opened, c.name);
    assert.deepEqual(urls, c.urls, c.name);
    await act(async () => r.unmount());
  }
});

function item(id: string, over: Record<string, unknown> = {}) {
  return { id, project: "shop", workId: "", kind: "qa", title: `标题${id}`, status: "completed", deliveryState: "session_closed", decidedBy: "", decidedAt: null, resolutionNote: "", attachmentCount: 0, hasSecretFields: false, paseoWorkspaceId: "ws1", paseoAgentId: "", resumeContext: "", url: "", ...over };
}

const actions = (r: ReactTestRenderer) => r.root.findAllByType("SettingsAction" as never);
const action = (r: ReactTestRenderer, title: string): ReactTestInstance => actions(r).find((a) => a.props.title === title)!;

test("the resume screen: one resume at a time, the item leaves at once", async () => {
  toasts.length = 0;
  const resume = deferred<unknown>();
  const refreshList = deferred<unknown>();
  let lists = 0;
  const calls = serve({
    "approvals.summary": () => summary({ pending: 2, pendingHandoffs: 1, url: "" }),
    "handoffs.list_undelivered": () => (++lists === 1 ? { ok: true, items: [item("a", { resolutionNote: "长 ".repeat(100), decidedBy: "ann", attachmentCount: 2, hasSecretFields: true, url: "https://b/h/a" }), item("b", { kind: "odd", status: "rejected" })] } : refreshList.promise),
    "handoffs.resume": () => resume.promise,
  });
  const openedAgents: unknown[] = [];
  const r = await render(<screen.HandoffResumeScreen host={{ id: "srv1" }} layout={{ compact: true }} navigation={{ openAgent: (t) => openedAgents.push(t) }} theme={{ colors: { surface0: "#111" } }} />);
  const view = r.root.findByType("ScrollView" as never);
  assert.deepEqual(view.props.contentContainerStyle, { padding: 16, gap: 12 });
  assert.equal(action(r, "打开 tovi 后台待办页").props.disabled, true);
  assert.equal(action(r, "打开 tovi 后台待办页").props.hint, "当前共有 2 项待处理（其中人工待办 1 项）");
  assert.equal(action(r, "待续跑人工结果").props.hint, "共有 2 条原会话已关闭的人工结果等待续跑");
  const hintA = action(r, "[shop] 标题a").props.hint as string;
  assert.equal(hintA.split("\n")[0], "项目：shop · 状态：已通过 · 类型：验收 · 处理人：ann · 截图 2 张 · 含已入库密钥");
  assert.equal(hintA.split("\n")[1], `说明：${"长 ".repeat(70).slice(0, 139)}…`);
  assert.equal(action(r, "[shop] 标题b").props.hint, "项目：shop · 状态：已打回 · 类型：odd");
  assert.equal(action(r, "查看后台详情").props.hint, "a");

  await act(async () => action(r, "[shop] 标题a").props.onPress());
  assert.equal(action(r, "[shop] 标题a").props.buttonLabel, "续跑中...");
  assert.ok(actions(r).filter((a) => String(a.props.title).startsWith("[shop]")).every((a) => a.props.disabled === true));
  await act(async () => action(r, "[shop] 标题b").props.onPress());
  assert.equal(calls.filter((c) => c === "handoffs.resume").length, 1);

  await act(async () => resume.resolve({ ok: true, agentId: "ag9", workspaceId: "ws1" }));
  assert.equal(action(r, "[shop] 标题a"), undefined);
  assert.deepEqual(openedAgents, [{ agentId: "ag9", serverId: "srv1" }]);
  assert.equal(action(r, "标题a").props.hint, "已创建新会话（ag9）");
  assert.deepEqual(toasts, [{ kind: "success", text: "已在原 workspace 创建续跑会话：标题a" }]);
  assert.equal(action(r, "待续跑人工结果").props.buttonLabel, "刷新中...");
  await act(async () => refreshList.resolve({ ok: false, items: [], error: "获取待续跑列表失败：broker returned HTTP 502" }));
  const failed = r.root.findAllByType("SettingsRow" as never).find((x) => x.props.title === "加载待续跑列表失败")!;
  assert.equal(failed.props.hint, "获取待续跑列表失败：broker returned HTTP 502");
  await act(async () => r.unmount());
});

test("a refused resume stays in the list with its error", async () => {
  toasts.length = 0;
  serve({
    "approvals.summary": () => { throw new Error("down"); },
    "handoffs.list_undelivered": () => ({ ok: true, items: [item("a")] }),
    "handoffs.resume": () => ({ ok: false, error: "该人工待办尚未结束，暂不能续跑" }),
  });
  const r = await render(<screen.HandoffResumeScreen host={{ id: "s" }} layout={{ compact: false }} theme={{ colors: { surface0: "#000" } }} />);
  assert.equal(action(r, "打开 tovi 后台待办页").props.hint, "暂未连接到 tovi-broker");
  await act(async () => action(r, "[shop] 标题a").props.onPress());
  assert.equal(action(r, "[shop] 标题a").props.error, "该人工待办尚未结束，暂不能续跑");
  assert.equal(action(r, "[shop] 标题a").props.disabled, false);
  assert.deepEqual(toasts, [{ kind: "error", text: "该人工待办尚未结束，暂不能续跑" }]);
  assert.equal(shared.HANDOFFS_SCREEN_ID, "tovi-handoffs");
  await act(async () => r.unmount());
});

test("the sidebar row asks again every 30 s while it is shown", async () => {
  const realSet = globalThis.setInterval;
  const realClear = globalThis.clearInterval;
  const timers: { fn: () => void; ms: number; cleared: boolean }[] = [];
  globalThis.setInterval = ((fn: () => void, ms: number) => {
    const timer = { fn, ms, cleared: false };
    timers.push(timer);
    return timer;
  }) as unknown as typeof setInterval;
  globalThis.clearInterval = ((t: { cleared: boolean }) => void (t.cleared = true)) as unknown as typeof clearInterval;
  try {
    let pending = 1;
    const calls = serve({ "approvals.summary": () => summary({ pending: pending++ }) });
    const r = await render(<row.ApprovalsItem openScreen={() => {}} />);
    const title = () => r.root.findByType("SidebarRow" as never).props.title;
    assert.equal(title(), "tovi-broker 待办 1");
    const mine = timers.filter((t) => t.ms === row.REFRESH_MS);
    assert.equal(row.REFRESH_MS, 30000);
    assert.equal(mine.length, 1);
    await act(async () => mine[0].fn());
    assert.equal(title(), "tovi-broker 待办 2");
    assert.equal(calls.length, 2);
    await act(async () => r.unmount());
    assert.equal(mine[0].cleared, true);
  } finally {
    globalThis.setInterval = realSet;
    globalThis.clearInterval = realClear;
  }
});
