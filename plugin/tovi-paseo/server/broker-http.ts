// How the plugin reaches the broker: the host's local socket, else this
// machine's enrolled mutual-TLS identity, chosen afresh for every call; one
// request function for JSON text and one for binary downloads.
import * as fs from "node:fs";
import * as http from "node:http";
import * as https from "node:https";
import * as net from "node:net";
import * as os from "node:os";
import * as path from "node:path";
import type { PeerCertificate } from "node:tls";

export const PLUGIN_VERSION = "tovi-paseo/2.0.0";
export const DEFAULT_TIMEOUT_MS = 5000;
export const MIN_TIMEOUT_MS = 500;
export const MAX_TIMEOUT_MS = 60000;
export const ERROR_BODY_LIMIT = 65536;
export const BINARY_REPLY_CAP = 12 * 1024 * 1024;
// A text reply is bounded too, so a broker that talks without end cannot
// fill the daemon's memory; the client's own default limit.
export const TEXT_REPLY_CAP = 8 * 1024 * 1024;

export type Env = Record<string, string | undefined>;
export type Logger = (message: string) => void;

export interface UnixBrokerTarget {
  kind: "unix";
  socketPath: string;
}

export interface RemoteBrokerTarget {
  kind: "mtls";
  url: string;
  host?: string;
  ca: Buffer;
  cert: Buffer;
  key: Buffer;
}

export type ResolvedBrokerTarget = UnixBrokerTarget | RemoteBrokerTarget;

export interface BrokerRequest {
  method: string;
  path: string;
  body?: unknown;
  headers?: Record<string, string | undefined>;
}

const ERROR_CODE_RULE = /^[a-z0-9_.-]{1,40}$/;

export class BrokerHttpError extends Error {
  readonly status: number;
  constructor(status: number, body: Buffer) {
    const code = errorCodeOf(body);
    super(`broker returned HTTP ${status}${code ? ` (${code})` : ""}`);
    this.name = "BrokerHttpError";
    this.status = status;
  }
}

function errorCodeOf(body: Buffer): string | undefined {
  try {
    const parsed: unknown = JSON.parse(body.toString("utf8"));
    if (!isObject(parsed) || !isObject(parsed.error)) return undefined;
    const code = parsed.error.code;
    return typeof code === "string" && ERROR_CODE_RULE.test(code) ? code : undefined;
  } catch {
    return undefined;
  }
}

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function resolveBrokerTimeoutMs(env: Env): number {
  const raw = env.TOVI_BROKER_TIMEOUT_MS !== undefined ? env.TOVI_BROKER_TIMEOUT_MS : env.BROKER_TIMEOUT_MS;
  if (raw === undefined || raw === "") return DEFAULT_TIMEOUT_MS;
  const digits = /^[+-]?\d+/.exec(raw.trim());
  if (!digits) return DEFAULT_TIMEOUT_MS;
  const n = Number.parseInt(digits[0], 10);
  if (!Number.isFinite(n) || n < MIN_TIMEOUT_MS) return DEFAULT_TIMEOUT_MS;
  return Math.min(n, MAX_TIMEOUT_MS);
}

function nonBlank(v: string | undefined): string | undefined {
  return v !== undefined && v.trim() !== "" ? v : undefined;
}

export function resolveToviConfigDir(
  env: Env,
  platform: NodeJS.Platform = process.platform,
  home: string | undefined = homeDir(env),
): string | undefined {
  const configured = env.TOVI_CONFIG_DIR?.trim();
  if (configured) return configured;
  if (!home) return undefined;
  if (platform === "darwin") return path.join(home, "Library", "Application Support", "tovi");
  if (platform === "win32") {
    const appData = nonBlank(env.AppData) ?? nonBlank(env.APPDATA);
    return appData ? path.join(appData, "tovi") : path.join(home, "AppData", "Roaming", "tovi");
  }
  const xdg = nonBlank(env.XDG_CONFIG_HOME);
  return xdg ? path.join(xdg, "tovi") : path.join(home, ".config", "tovi");
}

// The user's home directory: $HOME when set, else what the system says.
export function homeDir(env: Env): string | undefined {
  const h = env.HOME?.trim();
  if (h) return h;
  try {
    return os.homedir() || undefined;
  } catch {
    return undefined;
  }
}

function readConfigFile(dir: string, name: string): Buffer {
  let data: Buffer;
  try {
    data = fs.readFileSync(path.join(dir, name));
  } catch {
    throw new Error(`unable to read ${name}`);
  }
  if (data.length === 0) throw new Error(`${name} is empty`);
  return data;
}

export function loadRemoteTarget(dir: string): RemoteBrokerTarget | undefined {
  let text: string;
  try {
    text = fs.readFileSync(path.join(dir, "remote.json"), "utf8");
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code === "ENOENT") return undefined;
    throw new Error("unable to read remote.json");
  }
  let cfg: unknown;
  try {
    cfg = JSON.parse(text);
  } catch {
    throw new Error("remote.json is not valid JSON");
  }
  if (!isObject(cfg) || typeof cfg.url !== "string" || cfg.url.trim() === "") {
    throw new Error("remote.json is missing broker url");
  }
  let url: URL;
  try {
    url = new URL(cfg.url.trim());
  } catch {
    throw new Error("remote.json contains an invalid broker url");
  }
  if (url.protocol !== "https:" || url.hostname === "" || url.username !== "" || url.password !== "") {
    throw new Error("remote.json broker url must be an https URL without credentials");
  }
  const ca = readConfigFile(dir, "ca.pem");
  const cert = readConfigFile(dir, "cert.pem");
  const key = readConfigFile(dir, "key.pem");
  const host = typeof cfg.host === "string" && cfg.host.trim() !== "" ? cfg.host.trim() : undefined;
  return { kind: "mtls", url: cfg.url.trim().replace(/\/+$/, ""), ...(host ? { host } : {}), ca, cert, key };
}

type Mode = "unix" | "mtls" | "none";

export function makeBrokerDiscovery(
  socketPath: string,
  env: Env,
  exists: (p: string) => boolean,
  log: Logger,
): () => ResolvedBrokerTarget | undefined {
  let lastMode: Mode | undefined;
  let lastError: string | undefined;
  const say = (message: string) => {
    try {
      log(message);
    } catch {
      // a broken logger never breaks the choice
    }
  };
  const socketExists = () => {
    try {
      return exists(socketPath);
    } catch {
      return false;
    }
  };
  return () => {
    try {
      if (socketExists()) {
        if (lastMode !== undefined && lastMode !== "unix") say("broker 的本机 socket 出现了：切换回本机 socket 模式");
        lastMode = "unix";
        lastError = undefined;
        return { kind: "unix", socketPath };
      }
      const dir = resolveToviConfigDir(env);
      if (dir) {
        try {
          const target = loadRemoteTarget(dir);
          if (target) {
            if (lastMode !== "mtls") say("使用远端 mTLS 连接 tovi-broker");
            lastMode = "mtls";
            lastError = undefined;
            return target;
          }
          lastError = undefined;
        } catch (e) {
          const text = errorText(e);
          if (text !== lastError) say(`无法加载远端 mTLS 配置：${text}`);
          lastError = text;
        }
      }
      // Said on the very first call too: before it the mode is unknown.
      if (lastMode !== "none") say("没有 broker 的本机 socket 或远端 mTLS 配置：仅尝试同步 skill 和 wiki");
      lastMode = "none";
      return undefined;
    } catch {
      return undefined;
    }
  };
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : "";
}

export function isHeaderSafe(value: string): boolean {
  return value !== "" && !/[\u0000-\u001f\u007f]/.test(value);
}

// Node writes a header string one byte per character and refuses characters
// above U+00FF; the UTF-8 bytes of the value, one character each, reach the
// broker as the same bytes the command-line client sends.
function headerBytes(value: string): string {
  return Buffer.from(value, "utf8").toString("latin1");
}

function requestHeaders(req: BrokerRequest, binary: boolean, body: Buffer | undefined): Record<string, string> {
  const headers: Record<string, string> = {
    accept: binary ? "*/*" : "application/json",
    "x-tovi-plugin-version": PLUGIN_VERSION,
  };
  if (body) {
    headers["content-type"] = "application/json";
    headers["content-length"] = String(body.length);
  }
  for (const [name, value] of Object.entries(req.headers ?? {})) {
    if (value === undefined || !isHeaderSafe(value)) continue;
    headers[name.toLowerCase()] = headerBytes(value);
  }
  return headers;
}

// The canonical text of an IPv6 address, or undefined when it is none.
function canonicalIPv6(address: string): string | undefined {
  const bare = address.replace(/^\[|\]$/g, "");
  if (!net.isIPv6(bare)) return undefined;
  try {
    return new URL(`http://[${bare}]/`).hostname;
  } catch {
    return undefined;
  }
}

export function checkIPv6ServerIdentity(target: string, cert: Pick<PeerCertificate, "subjectaltname">): Error | undefined {
  const want = canonicalIPv6(target);
  if (!want) return new Error(`invalid IPv6 target: ${target}`);
  const names = (cert.subjectaltname ?? "").split(/,\s*/);
  for (const name of names) {
    if (!name.startsWith("IP Address:")) continue;
    if (canonicalIPv6(name.slice("IP Address:".length).trim()) === want) return undefined;
  }
  return new Error(`IP: ${target} is not in the cert's altnames`);
}

interface Endpoint {
  module: typeof http | typeof https;
  options: https.RequestOptions;
}

function endpointFor(target: ResolvedBrokerTarget, req: BrokerRequest, headers: Record<string, string>): Endpoint {
  const base = { method: req.method, headers, agent: false as const };
  if (target.kind === "unix") {
    return { module: http, options: { ...base, socketPath: target.socketPath, path: req.path } };
  }
  let url: URL;
  try {
    url = new URL(target.url);
  } catch {
    throw new Error("invalid broker https url");
  }
  if (url.protocol !== "https:") throw new Error("broker url must use https");
  const host = url.hostname.replace(/^\[|\]$/g, "");
  const basePath = url.pathname.replace(/\/+$/, "");
  const reqPath = req.path.startsWith("/") ? req.path : `/${req.path}`;
  const options: https.RequestOptions = {
    ...base,
    host,
    port: url.port ? Number(url.port) : 443,
    path: basePath + reqPath,
    ca: target.ca,
    cert: target.cert,
    key: target.key,
    minVersion: "TLSv1.3",
    rejectUnauthorized: true,
  };
  if (net.isIPv6(host)) {
    options.servername = "";
    options.checkServerIdentity = (_name, cert) => checkIPv6ServerIdentity(host, cert);
  }
  return { module: https, options };
}

function exchange(
  target: ResolvedBrokerTarget,
  req: BrokerRequest,
  timeoutMs: number,
  binary: boolean,
  cap: number,
): Promise<Buffer> {
  return new Promise<Buffer>((resolve, reject) => {
    let settled = false;
    let timedOut = false;
    let timer: NodeJS.Timeout | undefined;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      if (timer) clearTimeout(timer);
      fn();
    };
    let request: http.ClientRequest;
    try {
      const body = req.body === undefined ? undefined : Buffer.from(JSON.stringify(req.body), "utf8");
      const endpoint = endpointFor(target, req, requestHeaders(req, binary, body));
      request = endpoint.module.request(endpoint.options);
      if (body) request.write(body);
    } catch (e) {
      finish(() => reject(e));
      return;
    }
    timer = setTimeout(() => {
      timedOut = true;
      request.destroy(new Error(`broker did not reply within ${timeoutMs}ms`));
    }, timeoutMs);
    request.on("error", (e) => {
      finish(() => reject(timedOut ? new Error(`broker did not reply within ${timeoutMs}ms`) : e));
    });
    request.on("response", (res) => {
      const ok = res.statusCode === 200;
      const limit = ok ? cap : ERROR_BODY_LIMIT;
      const chunks: Buffer[] = [];
      let size = 0;
      const done = () => {
        const all = Buffer.concat(chunks, size);
        finish(() => (ok ? resolve(all) : reject(new BrokerHttpError(res.statusCode ?? 0, all))));
      };
      res.on("data", (chunk: Buffer) => {
        if (settled) return;
        if (size + chunk.length > limit) {
          if (ok) {
            finish(() => reject(new Error(`broker response exceeded ${cap} bytes`)));
          } else {
            chunks.push(chunk.subarray(0, limit - size));
            size = limit;
            done();
          }
          request.destroy();
          return;
        }
        chunks.push(chunk);
        size += chunk.length;
      });
      const cutShort = () =>
        new Error(
          timedOut ? `broker did not reply within ${timeoutMs}ms` : "broker closed the connection before replying in full",
        );
      res.on("end", () => {
        if (!res.complete) finish(() => reject(cutShort()));
        else done();
      });
      res.on("error", (e) => finish(() => reject(timedOut || !res.complete ? cutShort() : e)));
      res.on("close", () => {
        if (!res.complete) finish(() => reject(cutShort()));
      });
    });
    request.end();
  });
}

export async function brokerRequest(
  target: ResolvedBrokerTarget,
  req: BrokerRequest,
  timeoutMs: number,
  cap: number = TEXT_REPLY_CAP,
): Promise<string> {
  const bytes = await exchange(target, req, timeoutMs, false, cap);
  return bytes.toString("utf8");
}

export function brokerRequestBuffer(
  target: ResolvedBrokerTarget,
  req: BrokerRequest,
  timeoutMs: number,
  cap: number = BINARY_REPLY_CAP,
): Promise<Buffer> {
  return exchange(target, req, timeoutMs, true, cap);
}

// A broker address that the app may open: https, or plain http from the
// broker behind the host socket (which serves its web side that way);
// anything else becomes empty.
export function openableBrokerUrl(url: string, target: ResolvedBrokerTarget): string {
  try {
    const u = new URL(url);
    if (u.protocol === "https:" || (u.protocol === "http:" && target.kind === "unix")) return url;
  } catch {
    // not an address
  }
  return "";
}

// Parses a broker reply; a body that is no JSON fails with the usual text.
export function parseReply(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error("broker reply is not valid JSON");
  }
}
