// The plugin beside the real client: what the session-open hook puts into a
// session reaches the broker through `tovi handoff create`, and both send a
// working directory with a non-Latin name as the same bytes.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { json, load, tempDir, unixBroker } from "./support.ts";

type SessionEnv = typeof import("../tovi-paseo/server/session-env.js");
type Http = typeof import("../tovi-paseo/server/broker-http.js");
const { makeSessionOpenHook } = await load<SessionEnv>("server/session-env.ts");
const http = await load<Http>("server/broker-http.ts");
const tovi = process.env.TOVI_UNDER_TEST;

function rawHeader(raw: Buffer, name: string): Buffer | undefined {
  const lines = raw.toString("latin1").split("\n");
  const i = lines.findIndex((l, k) => k % 2 === 0 && l.toLowerCase() === name);
  return i < 0 ? undefined : Buffer.from(lines[i + 1], "latin1");
}

test("a session's callback variables reach the broker through the real client", { skip: !tovi && "TOVI_UNDER_TEST names no client" }, async (t) => {
  const dir = tempDir(t);
  const cwd = path.join(dir, "工作区");
  fs.mkdirSync(cwd);
  const broker = await unixBroker(dir, (q, s) => {
    if (q.url === "/v1/session-env") return json(s, 200, { identity: "box", env: {}, forward: [] });
    if (q.url === "/v1/handoffs") return json(s, 201, { id: "h1", project: "shop", title: "t", kind: "general", status: "pending", schema: [] });
    json(s, 200, {});
  });
  t.after(() => broker.close());
  const target = { kind: "unix" as const, socketPath: broker.socketPath };
  const hook = makeSessionOpenHook("host-1", 2000, {}, () => {});
  const opened = await hook({ provider: "p", cwd, env: {}, agentId: "ag1", workspaceId: "ws1", purpose: "chat" }, target);
  const env = { ...opened!.env, TOVI_SOCKET: broker.socketPath, TOVI_NO_UPDATE: "1", HOME: dir, TOVI_CONFIG_DIR: path.join(dir, "cfg"), PATH: process.env.PATH ?? "" };
  const result = await new Promise<{ code: number; stderr: string }>((resolve) =>
    execFile(tovi!, ["handoff", "create", "--title", "t", "--project", "shop"], { cwd, env }, (e, _o, stderr) =>
      resolve({ code: e ? Number((e as { code?: number }).code ?? 1) : 0, stderr }),
    ),
  );
  assert.equal(result.code, 0, result.stderr);
  const created = broker.seen.find((s) => s.url === "/v1/handoffs")!;
  const body = JSON.parse(created.body);
  assert.deepEqual([body.paseo_host_id, body.paseo_workspace_id, body.paseo_agent_id], ["host-1", "ws1", "ag1"]);

  await http.brokerRequest(target, { method: "GET", path: "/v1/env", headers: { "x-tovi-cwd": cwd } }, 2000);
  const fromPlugin = rawHeader(broker.seen.at(-1)!.rawHeaders, "x-tovi-cwd");
  const fromClient = rawHeader(created.rawHeaders, "x-tovi-cwd");
  assert.ok(fromClient, "the client sent its working directory");
  assert.deepEqual(fromPlugin, fromClient);
  assert.equal(fromPlugin!.toString("utf8"), fs.realpathSync(cwd));
});
