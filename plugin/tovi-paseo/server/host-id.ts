// The stable id of this Paseo host, under which the broker files the
// host's handoffs. It is created once: a complete temporary file is linked
// into place, so two daemons that start together end with one id.
import { randomBytes } from "node:crypto";
import * as fs from "node:fs";
import * as path from "node:path";
import { errorText, homeDir, type Env, type Logger } from "./broker-http.js";

export const HOST_ID_RULE = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$/;

export function isValidHostId(id: string): boolean {
  return HOST_ID_RULE.test(id);
}

export function hostIdFile(env: Env): string | undefined {
  const state = env.XDG_STATE_HOME;
  if (state !== undefined && state.trim() !== "") return path.join(state, "tovi-paseo", "host-id");
  const home = homeDir(env);
  return home ? path.join(home, ".paseo", "tovi-paseo-host-id") : undefined;
}

function newHostId(): string {
  return `paseo_${randomBytes(8).toString("hex")}`;
}

function readId(file: string): string | undefined {
  try {
    const id = fs.readFileSync(file, "utf8").trim();
    return isValidHostId(id) ? id : undefined;
  } catch {
    return undefined;
  }
}

// Writes id into a new temporary file beside file and links it to file; an
// existing file is kept (its valid content wins) unless it holds no valid id,
// when the temporary file is renamed over it.
function storeId(file: string, id: string): string {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const tmp = `${file}.tmp-${randomBytes(6).toString("hex")}`;
  const fd = fs.openSync(tmp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600);
  try {
    try {
      fs.writeSync(fd, `${id}\n`);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    try {
      fs.linkSync(tmp, file);
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== "EEXIST") throw e;
      const winner = readId(file);
      if (winner) return winner;
      fs.renameSync(tmp, file);
      return readId(file) ?? id;
    }
    return id;
  } finally {
    fs.rmSync(tmp, { force: true });
    try {
      fs.chmodSync(file, 0o600);
    } catch {
      // best effort
    }
  }
}

export function resolvePaseoHostId(env: Env, log: Logger): string {
  const fromEnv = env.TOVI_PASEO_HOST_ID?.trim();
  if (fromEnv) {
    if (isValidHostId(fromEnv)) return fromEnv;
    log("环境变量 TOVI_PASEO_HOST_ID 格式不合法，已回退到本机持久化标识");
  }
  const file = hostIdFile(env);
  if (file) {
    const stored = readId(file);
    if (stored) return stored;
  }
  const id = newHostId();
  if (!file) return id;
  try {
    return storeId(file, id);
  } catch (e) {
    log(`无法持久化 Paseo 主机标识，暂使用内存标识：${errorText(e)}`);
    return id;
  }
}
