// The sync step of a session open (`tovi sync --dir <cwd>` as a child with a
// time limit) and the composition of the whole session-open hook.
import { spawn } from "node:child_process";
import type { PluginSessionOpenRequest } from "@getpaseo/plugin/server";
import { errorText, type Env, type Logger, type ResolvedBrokerTarget } from "./broker-http.js";
import type { SessionEnvHook } from "./session-env.js";

export const SYNC_LIMIT_MS = 10000;
const FAILURE_TEXT_CHARS = 200;
// Of the child's standard error the start is kept, for the log line; the
// rest and all of its standard output are read and dropped, so a talkative
// child neither blocks on a full pipe nor fills the daemon's memory.
const STDERR_KEPT_BYTES = 64 * 1024;

export type ExecFailure = { code: number | string; stderr: string };
export type Runner = (file: string, args: string[], limitMs: number, env: Env) => Promise<void>;

export function resolveTovi(env: Env, exists: (p: string) => boolean): string {
  if (env.TOVI_BIN) return env.TOVI_BIN;
  try {
    if (exists("/opt/tovi/bin/tovi")) return "/opt/tovi/bin/tovi";
  } catch {
    // not there
  }
  return "tovi";
}

// Runs the child without a shell and kills it once limitMs have passed;
// resolves on exit code 0, rejects with the exit code (or the system's error
// code, or the signal that ended it) and the start of its standard error.
export function execRun(file: string, args: string[], limitMs: number, env: Env): Promise<void> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const kept: Buffer[] = [];
    let keptBytes = 0;
    const stderr = () => Buffer.concat(kept).toString("utf8");
    const settle = (failure: ExecFailure | undefined) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (failure) reject(failure);
      else resolve();
    };
    const child = spawn(file, args, { env, windowsHide: true, stdio: ["ignore", "pipe", "pipe"] });
    const timer = setTimeout(() => child.kill("SIGTERM"), limitMs);
    child.stdout.resume();
    child.stderr.on("data", (chunk: Buffer) => {
      if (keptBytes >= STDERR_KEPT_BYTES) return;
      const part = chunk.subarray(0, STDERR_KEPT_BYTES - keptBytes);
      kept.push(part);
      keptBytes += part.length;
    });
    child.on("error", (e: NodeJS.ErrnoException) => settle({ code: e.code ?? (errorText(e) || "未知错误"), stderr: stderr() }));
    child.on("close", (code, signal) => {
      if (code === 0) settle(undefined);
      else settle({ code: code ?? signal ?? "未知错误", stderr: stderr() });
    });
  });
}

export function shortened(text: string): string {
  return text.slice(0, FAILURE_TEXT_CHARS).replace(/[\r\n]+/g, " ").trimEnd();
}

function isExecFailure(e: unknown): e is ExecFailure {
  return typeof e === "object" && e !== null && "code" in e && "stderr" in e;
}

export type SyncStep = (request: PluginSessionOpenRequest, viaHostSocket: boolean) => Promise<void>;

export function makeSyncStep(
  run: Runner,
  tovi: string,
  envCopy: Env,
  socketPath: string,
  limitMs: number,
  log: Logger,
): SyncStep {
  let missingLogged = false;
  return async (request, viaHostSocket) => {
    if (request.purpose === "history") return;
    const env: Env = viaHostSocket ? { ...envCopy, TOVI_SOCKET: socketPath } : { ...envCopy };
    let timer: NodeJS.Timeout | undefined;
    try {
      const child = run(tovi, ["sync", "--dir", request.cwd], limitMs, env);
      child.catch(() => {});
      const limit = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(`超过 ${limitMs} 毫秒`)), limitMs);
      });
      await Promise.race([child, limit]);
    } catch (e) {
      if (isExecFailure(e) && e.code === "ENOENT") {
        if (!missingLogged) log("找不到 tovi，不同步 skill 和 wiki（设 TOVI_BIN 指向它，或把它放进 PATH）");
        missingLogged = true;
      } else if (isExecFailure(e) && typeof e.code === "number") {
        const detail = e.stderr.trim() ? `：${shortened(e.stderr)}` : "";
        log(`tovi sync 失败（退出码 ${e.code}）${detail}`);
      } else {
        const text = isExecFailure(e) ? String(e.code) : errorText(e);
        log(`tovi sync 失败：${text ? shortened(text) : "未知错误"}`);
      }
    } finally {
      if (timer) clearTimeout(timer);
    }
  };
}

export function composeBrokerSessionOpen(
  syncStep: SyncStep,
  envHook: SessionEnvHook,
  resolveTarget: () => ResolvedBrokerTarget | undefined,
): (input: { request: PluginSessionOpenRequest }) => Promise<PluginSessionOpenRequest | undefined> {
  return async (input) => {
    const request = input.request;
    let target: ResolvedBrokerTarget | undefined;
    try {
      target = resolveTarget();
    } catch {
      target = undefined;
    }
    try {
      await syncStep(request, target?.kind === "unix");
    } catch {
      // the sync never keeps a session from opening
    }
    try {
      return await envHook(request, target);
    } catch {
      return undefined;
    }
  };
}
