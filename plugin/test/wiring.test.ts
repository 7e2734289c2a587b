import assert from "node:assert/strict";
import * as path from "node:path";
import { test } from "node:test";
import type { PluginClientContext } from "@getpaseo/plugin/client";
import { createFakePaseoApi, createFakeServerContext } from "./fake-host.ts";
import { json, load, tempDir, unixBroker } from "./support.ts";

type Server = typeof import("../tovi-paseo/index.server.js");
type Client = typeof import("../tovi-paseo/index.client.js");

test("the server entry registers with the host and its disposer undoes the hooks", async (t) => {
  const dir = tempDir(t);
  const broker = await unixBroker(dir, (q, s) => {
    if (q.url.startsWith("/v1/session-env")) return json(s, 200, { identity: "box", env: { API: "v" }, forward: ["API"] });
    if (q.url.startsWith("/v1/approvals/summary")) return json(s, 200, { pending: 1, url: "http://broker.local/todo" });
    if (q.url.startsWith("/v1/handoffs/deliveries")) return json(s, 200, { items: [] });
    json(s, 404, {});
  });
  t.after(() => broker.close());
  const saved = { ...process.env };
  t.after(() => {
    for (const k of Object.keys(process.env)) if (!(k in saved)) delete process.env[k];
    Object.assign(process.env, saved);
  });
  Object.assign(process.env, {
    TOVI_HOST_SOCKET: broker.socketPath,
    TOVI_PASEO_HOST_ID: "host-1",
    TOVI_BIN: path.join(dir, "no-tovi"),
    TOVI_CONFIG_DIR: path.join(dir, "cfg"),
    XDG_STATE_HOME: path.join(dir, "state"),
  });
  const { default: contribute, makeLogger } = await load<Server>("index.server.ts");
  const api = createFakePaseoApi();
  const ctx = createFakeServerContext();
  const dispose = contribute(ctx);
  assert.deepEqual(ctx.log, ["before agent.session_open", "on agent.created", "on agent.turn_ended", "handle approvals.summary", "handle handoffs.list_undelivered", "handle handoffs.resume"]);

  const opened = (await ctx.fire("agent.session_open", { request: { provider: "p", cwd: dir, env: {}, agentId: "ag1", purpose: "chat" } }, { paseo: api })) as { env: Record<string, string> };
  assert.deepEqual(opened.env, { API: "v", TOVI_PASEO_HOST_ID: "host-1", TOVI_PASEO_AGENT_ID: "ag1", TOVI_FORWARD: "API TOVI_PASEO_HOST_ID TOVI_PASEO_AGENT_ID" });
  assert.deepEqual(await ctx.callRpc("approvals.summary", {}), { ok: true, pending: 1, pendingHandoffs: 0, undeliveredHandoffs: 0, url: "http://broker.local/todo" });
  assert.deepEqual(await ctx.callRpc("handoffs.list_undelivered", {}), { ok: true, items: [] });
  assert.deepEqual(await ctx.callRpc("handoffs.resume", { handoffId: "bad/id" }, { paseo: api }), { ok: false, error: "待办 ID 不合法" });
  assert.ok(broker.seen.some((s) => s.url === "/v1/handoffs/deliveries?paseo_host=host-1"));
  await assert.rejects(ctx.callRpc("handoffs.resume", { handoffId: "" }));

  dispose();
  assert.deepEqual(ctx.log.slice(-3), ["remove before agent.session_open", "remove on agent.created", "remove on agent.turn_ended"]);

  const lines: string[] = [];
  makeLogger((l) => lines.push(l))("a\nb");
  assert.deepEqual(lines, ["[tovi-paseo] a b\n"]);
});

test("the client entry adds the screen and the sidebar item", async () => {
  const { default: contribute } = await load<Client>("index.client.tsx");
  const log: string[] = [];
  const ctx: PluginClientContext = {
    addScreen: (s) => {
      log.push(`screen ${s.id} ${s.title} ${s.Component.name}`);
      return () => log.push("remove screen");
    },
    addSidebarFooterItem: (i) => {
      log.push(`item ${i.id} ${i.title} ${i.Component.name}`);
      return () => log.push("remove item");
    },
  };
  contribute(ctx)();
  assert.deepEqual(log, ["screen tovi-handoffs tovi 待办与续跑 HandoffResumeScreen", "item approvals tovi-broker 审批 ApprovalsItem", "remove item", "remove screen"]);
});
