// The sync step of a session open (`tovi sync --dir <cwd>` as a child with a
// time limit) and the composition of the whole session-open hook.
import { execFile } from "node:child_process";
import type { PluginSessionOpenRequest } from "@getpaseo/plugin/server";
import { errorText, type Env, type Logger, type ResolvedBrokerTarget } from "./broker-http.js";
import type { SessionEnvHook } from "./session-env.js";

export const SYNC_LIMIT_MS = 10000;
const FAILURE_TEXT_CHARS = 200;
// The child's output is collected up to this many bytes a stream.
const CHILD_OUTPUT_LIMIT = 1024 * 1024;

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

// Runs the child without a shell; resolves on exit code 0, rejects with the
// exit code (or the system's error code) and the child's standard error.
export function execRun(file: string, args: string[], limitMs: number, env: Env): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile(
      file,
      args,
      { env, timeout: limitMs, windowsHide: true, maxBuffer: CHILD_OUTPUT_LIMIT, encoding: "utf8" },
      (error, _stdout, stderr) => {
        if (!error) return resolve();
        const code = (error as NodeJS.ErrnoException & { code?: number | string }).code;
        const failure: ExecFailure = {
          code: typeof code === "number" || typeof code === "string" ? code : errorText(error),
          stderr: String(stderr ?? ""),
        };
        reject(failure);
      },
    );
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
