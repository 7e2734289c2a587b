import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import type { PluginSessionOpenRequest } from "@getpaseo/plugin/server";
import { json, load, logger, makePki, tempDir, tlsBroker, unixBroker, type Route } from "./support.ts";

type SessionEnv = typeof import("../tovi-paseo/server/session-env.js");
type Sync = typeof import("../tovi-paseo/server/sync.js");
const { makeSessionOpenHook } = await load<SessionEnv>("server/session-env.ts");
const sync = await load<Sync>("server/sync.ts");

function request(over: Partial<PluginSessionOpenRequest> = {}): PluginSessionOpenRequest {
  return { provider: "claude", cwd: "/w/项目", env: { TOVI_FORWARD: "EVIL", OWN: "mine" }, agentId: " ag1 ", workspaceId: "ws1", purpose: "chat", ...over };
}

test("injection over the host socket", async (t) => {
  const dir = tempDir(t);
  const broker = await unixBroker(dir, () => {});
  t.after(() => broker.close());
  const target = { kind: "unix" as const, socketPath: broker.socketPath };
  const cb = { TOVI_PASEO_HOST_ID: "h1", TOVI_PASEO_AGENT_ID: "ag1", TOVI_PASEO_WORKSPACE_ID: "ws1" };
  const twelve = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`bad${i}`, "v"]));
  const cases: { name: string; reply: Route; req?: Partial<PluginSessionOpenRequest>; env: Record<string, string> | undefined; logs: string[] }[] = [
    {
      name: "injected, session wins, reserved and lower-case names skipped, forward filtered",
      reply: (_q, s) => json(s, 200, { identity: "box", env: { OWN: "broker", API_KEY: "k", TOVI_FORWARD: "x", TOVI_PASEO_AGENT_ID: "x", lower: "x" }, forward: ["API_KEY", "API_KEY", "OWN", "lower", "NOPE"] }),
      env: { API_KEY: "k", OWN: "mine", ...cb, TOVI_FORWARD: "API_KEY OWN TOVI_PASEO_HOST_ID TOVI_PASEO_AGENT_ID TOVI_PASEO_WORKSPACE_ID" },
      logs: ['provider claude: skipped env names "TOVI_FORWARD", "TOVI_PASEO_AGENT_ID", "lower"; dropped forward names "lower", "NOPE"'],
    },
    {
      name: "nothing injectable: the fallback with the callbacks forwarded",
      reply: (_q, s) => json(s, 200, { identity: "", env: twelve, forward: [] }),
      req: { provider: "a b\n" },
      env: { OWN: "mine", ...cb, TOVI_FORWARD: "TOVI_PASEO_HOST_ID TOVI_PASEO_AGENT_ID TOVI_PASEO_WORKSPACE_ID" },
      logs: [
        "provider a?b? 没有登记到任何容器身份，未注入",
        `provider a b\n: skipped env names ${Array.from({ length: 10 }, (_, i) => `"bad${i}"`).join(", ")}, +2 more`,
      ],
    },
    {
      name: "a reply of the wrong shape",
      reply: (_q, s) => json(s, 200, { identity: "x", env: ["A"], forward: [] }),
      req: { agentId: "", env: { TOVI_FORWARD: "x" } },
      env: {},
      logs: ["session env not injected for provider claude: broker reply has an unexpected shape"],
    },
    {
      name: "no JSON, no agent, no forward of its own: unchanged",
      reply: (_q, s) => s.end("<html>"),
      req: { agentId: " ", env: { A: "1" } },
      env: undefined,
      logs: ["session env not injected for provider claude: broker reply is not valid JSON"],
    },
  ];
  for (const c of cases) {
    broker.route = c.reply;
    const { lines, log } = logger();
    const hook = makeSessionOpenHook("h1", 2000, {}, log);
    const got = await hook(request(c.req), target);
    assert.deepEqual(got?.env, c.env, c.name);
    assert.deepEqual(lines, c.logs, c.name);
  }
  assert.deepEqual(JSON.parse(broker.seen[0].body), { provider: "claude", cwd: "/w/项目" });
});

test("without a broker only the callbacks reach the session", async () => {
  const hook = makeSessionOpenHook("h1", 1000, {}, () => {});
  assert.deepEqual((await hook(request({ workspaceId: undefined }), undefined))?.env, { OWN: "mine", TOVI_PASEO_HOST_ID: "h1", TOVI_PASEO_AGENT_ID: "ag1" });
  assert.equal(await hook(request({ agentId: "", env: {} }), undefined), undefined);
});

test("enrolled machine: project from the session, else the repository, and no forward list", async (t) => {
  const dir = tempDir(t);
  const pki = makePki(dir);
  const repo = path.join(dir, "repo");
  fs.mkdirSync(repo);
  execFileSync("git", ["init", "-q"], { cwd: repo });
  execFileSync("git", ["remote", "add", "origin", "https://h.io/o/r.git"], { cwd: repo });
  let matches: unknown = [];
  let resolveStatus = 200;
  const broker = await tlsBroker(pki, "127.0.0.1", (q, s) => {
    if (q.url === "/v1/project/resolve") return json(s, resolveStatus, { matches });
    json(s, 200, { env: { DB: "x" } });
  });
  t.after(() => broker.close());
  const target = { kind: "mtls" as const, url: `https://127.0.0.1:${broker.port}`, host: "box1", ca: pki.ca, cert: pki.cert, key: pki.key };
  const cases: { name: string; env: Record<string, string>; own: Record<string, string>; matches: unknown; status?: number; headers: Record<string, string | undefined>; logs: string[] }[] = [
    { name: "session names it", env: { TOVI_PROJECT: " shop " }, own: {}, matches: [], headers: { "x-tovi-project": "shop", "x-tovi-project-source": undefined }, logs: [] },
    { name: "invalid name: the repository's one match", env: { TOVI_PROJECT: "Bad!" }, own: { TOVI_PROJECT: "nope nope" }, matches: [{ project: "shop", remote: "h.io/o/r" }, { project: 3 }], headers: { "x-tovi-project": "shop", "x-tovi-project-source": "repo" }, logs: [] },
    { name: "two matches", env: {}, own: {}, matches: [{ project: "a", remote: "r" }, { project: "b", remote: "r" }, { project: "a", remote: "r" }], headers: { "x-tovi-project": undefined }, logs: ["仓库远程地址匹配到多个项目（a, b），未自动选择项目"] },
    { name: "old broker", env: {}, own: {}, matches: [], status: 404, headers: { "x-tovi-project": undefined }, logs: [] },
  ];
  for (const c of cases) {
    matches = c.matches;
    resolveStatus = c.status ?? 200;
    broker.seen.length = 0;
    const { lines, log } = logger();
    const hook = makeSessionOpenHook("h1", 3000, c.own, log);
    const got = await hook(request({ cwd: repo, env: { ...c.env, TOVI_FORWARD: "x" } }), target);
    const envReq = broker.seen.find((s) => s.url === "/v1/env")!;
    for (const [k, v] of Object.entries(c.headers)) assert.equal(envReq.headers[k], v, `${c.name}: ${k}`);
    assert.equal(envReq.headers["x-tovi-cwd"], repo);
    assert.equal(got?.env?.DB, "x", c.name);
    assert.equal(got?.env?.TOVI_FORWARD, undefined, c.name);
    assert.equal(got?.env?.TOVI_PASEO_AGENT_ID, "ag1", c.name);
    assert.deepEqual(lines, c.logs, c.name);
  }
});

function stubTovi(dir: string, body: string): string {
  const file = path.join(dir, "tovi");
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
}

test("the sync step: arguments, socket, failures in one line, the limit", async (t) => {
  const dir = tempDir(t);
  const record = path.join(dir, "args");
  const cases: { name: string; body: string; viaSocket: boolean; purpose?: string; limit?: number; logs: (string | RegExp)[]; ran: boolean }[] = [
    { name: "ok over the socket", body: `printf '%s|' "$@" "$TOVI_SOCKET" > ${record}`, viaSocket: true, logs: [], ran: true },
    { name: "history is not synced", body: `: > ${record}`, viaSocket: true, purpose: "history", logs: [], ran: false },
    { name: "exit 1 with two lines", body: `printf 'first\\r\\nsecond\\n' >&2; exit 1`, viaSocket: false, logs: ["tovi sync 失败（退出码 1）：first second"], ran: false },
    { name: "exit 3 without text", body: "exit 3", viaSocket: false, logs: ["tovi sync 失败（退出码 3）"], ran: false },
    { name: "a child that hangs", body: "exec sleep 30", viaSocket: false, limit: 300, logs: [/^tovi sync 失败：/], ran: false },
    { name: "a child that talks a lot", body: "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2", viaSocket: false, logs: [], ran: false },
    { name: "a long error text", body: "head -c 3000000 /dev/zero | tr '\\0' e >&2; exit 4", viaSocket: false, logs: [`tovi sync 失败（退出码 4）：${"e".repeat(200)}`], ran: false },
  ];
  for (const c of cases) {
    fs.rmSync(record, { force: true });
    const tovi = stubTovi(dir, c.body);
    const { lines, log } = logger();
    const step = sync.makeSyncStep(sync.execRun, tovi, { PATH: process.env.PATH }, "/run/h.sock", c.limit ?? 5000, log);
    const started = Date.now();
    await step(request({ cwd: "/w/a b", purpose: c.purpose ?? "chat" }), c.viaSocket);
    assert.ok(Date.now() - started < 4000, c.name);
    assert.equal(lines.length, c.logs.length, `${c.name}: ${lines.join(" / ")}`);
    c.logs.forEach((want, i) => (typeof want === "string" ? assert.equal(lines[i], want) : assert.match(lines[i], want)));
    if (c.ran) assert.equal(fs.readFileSync(record, "utf8"), "sync|--dir|/w/a b|/run/h.sock|");
    else if (c.purpose) assert.equal(fs.existsSync(record), false);
  }
  const { lines, log } = logger();
  const missing = sync.makeSyncStep(sync.execRun, path.join(dir, "absent"), {}, "/s", 1000, log);
  await missing(request(), false);
  await missing(request(), false);
  assert.deepEqual(lines, ["找不到 tovi，不同步 skill 和 wiki（设 TOVI_BIN 指向它，或把它放进 PATH）"]);
  assert.equal(sync.resolveTovi({ TOVI_BIN: "/x/tovi" }, () => true), "/x/tovi");
  assert.equal(sync.SYNC_LIMIT_MS, 10000);
  assert.equal(sync.resolveTovi({}, (p) => p === "/opt/tovi/bin/tovi"), "/opt/tovi/bin/tovi");
  assert.equal(sync.resolveTovi({}, () => false), "tovi");
});

test("the limit: the step gives up at its own timer and the child is killed", async (t) => {
  const dir = tempDir(t);
  const { lines, log } = logger();
  const never = sync.makeSyncStep(() => new Promise<void>(() => {}), "tovi", {}, "/s", 300, log);
  await never(request(), false);
  assert.deepEqual(lines, ["tovi sync 失败：超过 300 毫秒"]);
  const pidFile = path.join(dir, "pid");
  const tovi = stubTovi(dir, `echo $$ > ${pidFile}; exec sleep 30`);
  await assert.rejects(sync.execRun(tovi, [], 300, { PATH: process.env.PATH }), { code: "SIGTERM", stderr: "" });
  const pid = Number(fs.readFileSync(pidFile, "utf8"));
  assert.throws(() => process.kill(pid, 0), { code: "ESRCH" });
});

test("the session open never rejects and runs the sync first", async () => {
  const order: string[] = [];
  const open = sync.composeBrokerSessionOpen(
    async () => { order.push("sync"); throw new Error("x"); },
    async (req, target) => { order.push(`env:${target?.kind}`); return { ...req, env: { A: "1" } }; },
    () => { throw new Error("resolver"); },
  );
  assert.deepEqual((await open({ request: request() }))?.env, { A: "1" });
  assert.deepEqual(order, ["sync", "env:undefined"]);
});
