// Puts the broker's environment for a session into its open request,
// together with the callback variables by which `tovi handoff create` names
// this host, workspace and agent.
import type { PluginSessionOpenRequest } from "@getpaseo/plugin/server";
import { errorText, type Env, type Logger, type ResolvedBrokerTarget } from "./broker-http.js";
import { fetchRemoteSessionEnv, fetchSessionEnv, type SessionEnvResponse } from "./broker.js";

export const RESERVED_NAMES = new Set(["TOVI_FORWARD", "TOVI_PASEO_HOST_ID", "TOVI_PASEO_WORKSPACE_ID", "TOVI_PASEO_AGENT_ID"]);
const NAME_RULE = /^[A-Z_][A-Z0-9_]*$/;
const LOG_NAMES = 10;
const LOG_NAME_CHARS = 64;

export function isInjectableName(name: string): boolean {
  return name.length <= 128 && NAME_RULE.test(name) && !RESERVED_NAMES.has(name);
}

// A provider name as it may appear in a log line.
export function shownProvider(provider: string): string {
  return provider.slice(0, 64).replace(/[^A-Za-z0-9._@:+-]/g, "?");
}

export function namesForLog(names: string[]): string {
  const shown = names.slice(0, LOG_NAMES).map((n) => JSON.stringify(n.slice(0, LOG_NAME_CHARS)));
  const more = names.length > LOG_NAMES ? `, +${names.length - LOG_NAMES} more` : "";
  return shown.join(", ") + more;
}

type Callbacks = [string, string][];

function callbackVariables(hostId: string, request: PluginSessionOpenRequest): Callbacks {
  const host = hostId.trim();
  const agent = typeof request.agentId === "string" ? request.agentId.trim() : "";
  if (!host || !agent) return [];
  const vars: Callbacks = [
    ["TOVI_PASEO_HOST_ID", host],
    ["TOVI_PASEO_AGENT_ID", agent],
  ];
  const workspace = typeof request.workspaceId === "string" ? request.workspaceId.trim() : "";
  if (workspace) vars.push(["TOVI_PASEO_WORKSPACE_ID", workspace]);
  return vars;
}

function fallback(
  request: PluginSessionOpenRequest,
  callbacks: Callbacks,
  forwardCallbacks: boolean,
): PluginSessionOpenRequest | undefined {
  const own = request.env ?? {};
  if (callbacks.length === 0 && !Object.hasOwn(own, "TOVI_FORWARD")) return undefined;
  const env: Record<string, string> = { ...own };
  delete env.TOVI_FORWARD;
  for (const [k, v] of callbacks) env[k] = v;
  if (forwardCallbacks && callbacks.length > 0) env.TOVI_FORWARD = callbacks.map(([k]) => k).join(" ");
  return { ...request, env };
}

export type SessionEnvHook = (
  request: PluginSessionOpenRequest,
  target: ResolvedBrokerTarget | undefined,
) => Promise<PluginSessionOpenRequest | undefined>;

export function makeSessionOpenHook(hostId: string, timeoutMs: number, processEnv: Env, log: Logger): SessionEnvHook {
  return async (request, target) => {
    const callbacks = callbackVariables(hostId, request);
    const forwardCallbacks = target?.kind === "unix";
    if (!target) return fallback(request, callbacks, forwardCallbacks);
    try {
      let reply: SessionEnvResponse;
      if (target.kind === "unix") {
        reply = await fetchSessionEnv(target, { provider: request.provider, cwd: request.cwd }, timeoutMs);
        if (reply.identity === "") {
          log(`provider ${shownProvider(String(request.provider))} 没有登记到任何容器身份，未注入`);
        }
      } else {
        reply = await fetchRemoteSessionEnv(target, request, processEnv, timeoutMs, log);
      }
      const injected: [string, string][] = [];
      const skipped: string[] = [];
      for (const [name, value] of Object.entries(reply.env)) {
        if (isInjectableName(name)) injected.push([name, value]);
        else skipped.push(name);
      }
      const injectedNames = new Set(injected.map(([n]) => n));
      const forwarded: string[] = [];
      const dropped: string[] = [];
      for (const name of new Set(reply.forward)) (injectedNames.has(name) ? forwarded : dropped).push(name);
      if (skipped.length > 0 || dropped.length > 0) {
        const parts: string[] = [];
        if (skipped.length > 0) parts.push(`skipped env names ${namesForLog(skipped)}`);
        if (dropped.length > 0) parts.push(`dropped forward names ${namesForLog(dropped)}`);
        log(`provider ${request.provider}: ${parts.join("; ")}`);
      }
      if (injected.length === 0) return fallback(request, callbacks, forwardCallbacks);
      const env: Record<string, string> = Object.fromEntries(injected);
      Object.assign(env, request.env ?? {});
      delete env.TOVI_FORWARD;
      for (const [k, v] of callbacks) env[k] = v;
      const forward = [...forwarded];
      if (callbacks.length > 0 && (forwardCallbacks || forward.length > 0)) {
        for (const [k] of callbacks) if (!forward.includes(k)) forward.push(k);
      }
      if (forward.length > 0) env.TOVI_FORWARD = forward.join(" ");
      return { ...request, env };
    } catch (e) {
      log(`session env not injected for provider ${request.provider}: ${errorText(e)}`);
      return fallback(request, callbacks, forwardCallbacks);
    }
  };
}
