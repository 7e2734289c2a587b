// The daemon side: builds the transport, the host id, the session-open hook
// and the handoff poller, and registers them with the host.
import * as fs from "node:fs";
import type { HandoffPaseoApi, PluginServerContext } from "@getpaseo/plugin/server";
import { approvalsSummary } from "./shared/approvals.js";
import { listUndeliveredHandoffs, resumeHandoff } from "./shared/handoffs.js";
import { fetchApprovalSummary, makeSummaryHandler } from "./server/approvals.js";
import { makeBrokerDiscovery, resolveBrokerTimeoutMs, type Env, type Logger } from "./server/broker-http.js";
import { createHandoffPoller } from "./server/handoff-poller.js";
import { resolvePaseoHostId } from "./server/host-id.js";
import { makeSessionOpenHook } from "./server/session-env.js";
import { composeBrokerSessionOpen, execRun, makeSyncStep, resolveTovi, SYNC_LIMIT_MS } from "./server/sync.js";

export const DEFAULT_HOST_SOCKET = "/var/lib/tovi-sock/host/tovi.sock";

// One line per event on the daemon's standard error; control characters in
// a message cannot start a line of their own.
export function makeLogger(write: (line: string) => void): Logger {
  return (message) => {
    try {
      write(`[tovi-paseo] ${message.replace(/[\u0000-\u001f\u007f]/g, " ")}\n`);
    } catch {
      // logging never fails the plugin
    }
  };
}

function exists(p: string): boolean {
  try {
    fs.statSync(p);
    return true;
  } catch {
    return false;
  }
}

export default function contribute(ctx: PluginServerContext): () => void {
  const env: Env = process.env;
  const socketPath = env.TOVI_HOST_SOCKET ? env.TOVI_HOST_SOCKET : DEFAULT_HOST_SOCKET;
  const timeoutMs = resolveBrokerTimeoutMs(env);
  const log = makeLogger((line) => process.stderr.write(line));
  const hostId = resolvePaseoHostId(env, log);
  const resolveTarget = makeBrokerDiscovery(socketPath, env, exists, log);
  const syncStep = makeSyncStep(execRun, resolveTovi(env, exists), { ...env }, socketPath, SYNC_LIMIT_MS, log);
  const envHook = makeSessionOpenHook(hostId, timeoutMs, env, log);
  const poller = createHandoffPoller(hostId, resolveTarget, timeoutMs, log);
  if (ctx.paseo) poller.attachPaseo(ctx.paseo);
  poller.start();
  const sessionOpen = composeBrokerSessionOpen(syncStep, envHook, resolveTarget);
  const summary = makeSummaryHandler(fetchApprovalSummary, resolveTarget, hostId, timeoutMs, log);
  const attach = (context: { paseo?: HandoffPaseoApi } | undefined) => {
    if (context?.paseo) poller.attachPaseo(context.paseo);
  };

  const removeHook = ctx.before("agent.session_open", async (input, context) => {
    attach(context);
    return sessionOpen(input);
  });
  const removeCreated = ctx.on("agent.created", (_event, context) => attach(context));
  const removeTurnEnded = ctx.on("agent.turn_ended", (_event, context) => attach(context));
  ctx.handle(approvalsSummary, async (_input, context) => {
    attach(context);
    return summary();
  });
  ctx.handle(listUndeliveredHandoffs, async (_input, context) => {
    attach(context);
    return poller.listUndelivered();
  });
  ctx.handle(resumeHandoff, async (input, context) => {
    attach(context);
    return poller.resumeHandoff(input.handoffId, context?.paseo);
  });

  return () => {
    removeHook();
    removeCreated();
    removeTurnEnded();
    poller.stop();
  };
}
