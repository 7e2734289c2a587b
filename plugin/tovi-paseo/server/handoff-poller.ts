// Answered handoffs back into their agents: the poller that delivers them
// into the raising session or resumes them in a new agent, the Markdown
// prompt, and the cache of their images. The workspace may belong to the
// agent (which can run in a container while the daemon runs on the host), so
// nothing below it is trusted: no link is followed, every directory is
// checked after it is made, and files are written through an exclusive
// temporary file renamed inside the checked directory.
import { createHash, randomBytes } from "node:crypto";
import * as fs from "node:fs";
import * as path from "node:path";
import type { HandoffPaseoApi, HostAgent, HostWorkspace } from "@getpaseo/plugin/server";
import type { ListUndeliveredReply, ResumeReply, UndeliveredHandoffItem } from "../shared/handoffs.js";
import {
  BINARY_REPLY_CAP,
  brokerRequest,
  brokerRequestBuffer,
  BrokerHttpError,
  errorText,
  homeDir,
  isObject,
  openableBrokerUrl,
  parseReply,
  type Env,
  type Logger,
  type ResolvedBrokerTarget,
} from "./broker-http.js";
import { findGitDirs, readSmallFile } from "./git-remotes.js";

// ---------------------------------------------------------------- records

export interface HandoffOptionWire {
  key: string;
  label?: string;
  description?: string;
}

export interface HandoffFieldWire {
  key: string;
  type?: string;
  label?: string;
  required?: boolean;
  options?: HandoffOptionWire[];
  env?: string;
  credential?: string;
  placeholder?: string;
}

export interface HandoffAttachmentMetaWire {
  id: string;
  handoff_id?: string;
  direction?: string;
  filename?: string;
  mime_type?: string;
  size_bytes?: number;
  sha256?: string;
  purged_at?: string | null;
}

export interface HandoffWire {
  id: string;
  project: string;
  title: string;
  work_id?: string;
  kind?: string;
  schema: HandoffFieldWire[];
  has_secret_fields?: boolean;
  status?: string;
  response?: Record<string, unknown>;
  resolution_note?: string;
  decided_by?: string;
  decided_at?: string | null;
  paseo_workspace_id?: string;
  paseo_agent_id?: string;
  resume_context?: string;
  delivery_state?: string;
  updated_at?: string;
  attachments?: HandoffAttachmentMetaWire[];
  url?: string;
}

export interface DownloadedAttachment {
  id: string;
  filename: string;
  localPath: string;
  direction: string;
  mimeType: string;
}

export interface AttachmentDownloadResult {
  downloaded: DownloadedAttachment[];
  failed: string[];
}

function text(v: unknown): string | undefined {
  return typeof v === "string" ? v : undefined;
}

// A broker record read as a handoff: id, project and title must be texts.
export function toHandoff(v: unknown): HandoffWire | undefined {
  if (!isObject(v) || typeof v.id !== "string" || typeof v.project !== "string" || typeof v.title !== "string") {
    return undefined;
  }
  const schema = Array.isArray(v.schema) ? (v.schema.filter((f) => isObject(f) && typeof f.key === "string") as unknown as HandoffFieldWire[]) : [];
  const attachments = Array.isArray(v.attachments)
    ? (v.attachments.filter((a) => isObject(a) && typeof a.id === "string") as unknown as HandoffAttachmentMetaWire[])
    : undefined;
  return {
    ...(v as unknown as HandoffWire),
    schema,
    attachments,
    response: isObject(v.response) ? v.response : undefined,
  };
}

// ---------------------------------------------------------------- names

const ID_RULE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const NAME_LIMIT = 80;
const ENV_NAME_RULE = /^[A-Z_][A-Z0-9_]*$/;

export function sanitizePathSegment(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const t = value.trim();
  return ID_RULE.test(t) ? t : undefined;
}

const EXTENSIONS: Record<string, string> = {
  "image/png": ".png",
  "image/jpeg": ".jpg",
  "image/jpg": ".jpg",
  "image/webp": ".webp",
  "image/gif": ".gif",
};

function extensionOf(mimeType: string | undefined): string | undefined {
  const base = (mimeType ?? "").split(";")[0].trim().toLowerCase();
  return EXTENSIONS[base];
}

function idSuffix(id: string, n: number): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "").slice(-n);
}

export function sanitizeAttachmentFilename(name: string | undefined, attachmentId: string, mimeType?: string): string {
  const parts = (name ?? "").replace(/\\/g, "/").split("/").filter((p) => p !== "" && p !== "." && p !== "..");
  let base = parts.length > 0 ? parts[parts.length - 1] : "";
  base = base
    .replace(/[\u0000-\u001f\u007f]/g, "")
    .replace(/[<>:"/\\|?*]/g, "_")
    .replace(/\s+/g, "_")
    .replace(/^\.+/, "")
    .replace(/[. _]+$/, "");
  const suffix = idSuffix(attachmentId, 12) || "file";
  const typeExt = extensionOf(mimeType);
  if (base === "") return `attachment-${suffix}${typeExt ?? ".bin"}`;
  let stem = base;
  let ext = "";
  const dot = base.lastIndexOf(".");
  const candidate = dot >= 0 ? base.slice(dot) : "";
  if (dot >= 0 && candidate.length <= 10 && /^\.[A-Za-z0-9]+$/.test(candidate)) {
    stem = base.slice(0, dot);
    ext = candidate;
  } else if (typeExt) {
    stem = base.replace(/\.+$/, "");
    ext = typeExt;
  } else if (dot >= 0) {
    stem = base.slice(0, dot);
  }
  stem = stem.replace(/^\.+/, "").replace(/[. _]+$/, "");
  if (stem === "") stem = `attachment-${suffix}`;
  stem = stem.slice(0, Math.max(8, NAME_LIMIT - ext.length));
  return stem + ext;
}

// ---------------------------------------------------------------- checked directories

const NOFOLLOW = fs.constants.O_NOFOLLOW ?? 0;

interface DirRule {
  // The owner must be this user and nobody else may have access.
  private: boolean;
}

function realOrNone(p: string): string | undefined {
  try {
    return fs.realpathSync(p);
  } catch {
    return undefined;
  }
}

// The directory at dir is still the one that was made: a directory, not a
// link, whose real path is dir itself, owned and closed as the rule says.
function checkDir(dir: string, rule: DirRule): void {
  const st = fs.lstatSync(dir);
  if (st.isSymbolicLink() || !st.isDirectory()) throw new Error(`${dir} 不是目录（可能是符号链接）`);
  if (realOrNone(dir) !== dir) throw new Error(`${dir} 不是打开的那个目录`);
  if (rule.private) {
    const uid = process.getuid?.();
    if (uid !== undefined && st.uid !== uid) throw new Error(`${dir} 属于另一个用户`);
    if ((st.mode & 0o077) !== 0) throw new Error(`${dir} 的权限不是 0700`);
  }
}

// Makes each of parts below base (whose real path is taken as trusted) and
// checks it after making it; gives the real path of the last one.
function makeCheckedDirs(base: string, parts: string[], rule: DirRule): string {
  let dir = fs.realpathSync(base);
  for (const part of parts) {
    dir = path.join(dir, part);
    let made = false;
    try {
      fs.mkdirSync(dir, { mode: 0o700 });
      made = true;
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== "EEXIST") throw e;
    }
    if (made) {
      const st = fs.lstatSync(dir);
      if (st.isDirectory() && !st.isSymbolicLink()) fs.chmodSync(dir, 0o700);
    }
    checkDir(dir, rule);
  }
  return dir;
}

// The per-user cache for a handoff whose workspace cannot be used.
function userCacheBase(env: Env): string {
  const xdg = env.XDG_CACHE_HOME;
  if (xdg && path.isAbsolute(xdg)) return xdg;
  const home = homeDir(env);
  if (!home) throw new Error("没有用户缓存目录（没有设 HOME）");
  return path.join(home, ".cache");
}

export function digestOf(file: string, limit: number): { size: number; sha256: string } | undefined {
  const data = readSmallFile(file, limit);
  return data && { size: data.length, sha256: createHash("sha256").update(data).digest("hex") };
}

// Writes data as name in the checked directory dir: an exclusive temporary
// file, then a rename inside dir, both after dir is checked again.
function writeInDir(dir: string, name: string, data: Buffer, rule: DirRule): void {
  checkDir(dir, rule);
  const tmp = path.join(dir, `.${randomBytes(6).toString("hex")}.tmp`);
  const fd = fs.openSync(tmp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | NOFOLLOW, 0o600);
  try {
    try {
      fs.writeSync(fd, data);
      fs.fchmodSync(fd, 0o600);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    checkDir(dir, rule);
    fs.renameSync(tmp, path.join(dir, name));
  } catch (e) {
    fs.rmSync(tmp, { force: true });
    throw e;
  }
}

// ---------------------------------------------------------------- git exclude

export const EXCLUDE_ENTRY = ".tovi-handoffs/";

// Lock files as the client takes them: one exclusively created file per
// guarded resource, holding the creator's process id. A lock whose
// modification time is more than 60 seconds old is stale and is taken over
// through an exclusive ".takeover" file and a rename of a fresh lock over
// it, only while the lock is still the file judged stale. The wait tries
// about every 50 ms for 5 seconds.
const LOCK_WAIT_MS = 5000;
const LOCK_STEP_MS = 50;
const LOCK_STALE_NS = 60n * 1_000_000_000n;

// A lock file's identity: the file, and its modification time, so that a
// reused inode number is not taken for the same lock.
interface LockIdentity {
  dev: bigint;
  ino: bigint;
  mtimeNs: bigint;
}

function sameLock(a: LockIdentity, b: LockIdentity): boolean {
  return a.dev === b.dev && a.ino === b.ino && a.mtimeNs === b.mtimeNs;
}

function identityOf(file: string): LockIdentity | undefined {
  try {
    const st = fs.lstatSync(file, { bigint: true });
    return { dev: st.dev, ino: st.ino, mtimeNs: st.mtimeNs };
  } catch {
    return undefined;
  }
}

function isStale(id: LockIdentity, nowNs: bigint): boolean {
  return nowNs - id.mtimeNs > LOCK_STALE_NS;
}

function nowNs(): bigint {
  return BigInt(Date.now()) * 1_000_000n;
}

function isExists(e: unknown): boolean {
  return (e as NodeJS.ErrnoException).code === "EEXIST";
}

// Creates the lock file exclusively with its content; a failed write
// removes it again.
function createLock(file: string): LockIdentity {
  const fd = fs.openSync(file, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | NOFOLLOW, 0o600);
  try {
    fs.writeSync(fd, `${process.pid}\n`);
    const st = fs.fstatSync(fd, { bigint: true });
    fs.closeSync(fd);
    return { dev: st.dev, ino: st.ino, mtimeNs: st.mtimeNs };
  } catch (e) {
    try {
      fs.closeSync(fd);
    } catch {
      // already closed
    }
    fs.rmSync(file, { force: true });
    throw e;
  }
}

// Removes the lock only while the name still denotes the file this holder
// created.
function releaseLock(file: string, id: LockIdentity): void {
  const current = identityOf(file);
  if (current && sameLock(current, id)) fs.rmSync(file, { force: true });
}

function takeOverLock(file: string, stale: LockIdentity): LockIdentity | undefined {
  const guard = `${file}.takeover`;
  let guardId: LockIdentity;
  try {
    guardId = createLock(guard);
  } catch (e) {
    if (!isExists(e)) throw e;
    const held = identityOf(guard);
    if (held && isStale(held, nowNs())) releaseLock(guard, held);
    return undefined;
  }
  try {
    const fresh = `${file}.new-${randomBytes(6).toString("hex")}`;
    const id = createLock(fresh);
    const current = identityOf(file);
    if (current && sameLock(current, stale)) {
      try {
        fs.renameSync(fresh, file);
      } catch (e) {
        fs.rmSync(fresh, { force: true });
        throw e;
      }
      return id;
    }
    fs.rmSync(fresh, { force: true });
    return undefined;
  } finally {
    releaseLock(guard, guardId);
  }
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Takes the lock named name in dir, waiting up to 5 seconds; gives the
// release function, or undefined when another holder kept it. Errors other
// than a held lock are thrown.
async function takeLock(dir: string, name: string): Promise<(() => void) | undefined> {
  const file = path.join(dir, name);
  const deadline = Date.now() + LOCK_WAIT_MS;
  for (;;) {
    try {
      const id = createLock(file);
      return () => releaseLock(file, id);
    } catch (e) {
      if (!isExists(e)) throw e;
    }
    const held = identityOf(file);
    if (held && isStale(held, nowNs())) {
      const id = takeOverLock(file, held);
      if (id) return () => releaseLock(file, id);
    }
    if (Date.now() > deadline) return undefined;
    await pause(LOCK_STEP_MS);
  }
}

// The client's lock on the exclude file, in the common git directory: a
// sync of any work tree of the repository rewrites the file under it.
const EXCLUDE_LOCK = "tovi-exclude.lock";

// Replaces info/exclude with data as the client does: a new file beside it
// with the final mode, renamed over it.
function replaceExclude(info: string, data: Buffer, mode: number, rule: DirRule): void {
  checkDir(info, rule);
  const tmp = path.join(info, `exclude.tovi-tmp-${randomBytes(6).toString("hex")}`);
  const fd = fs.openSync(tmp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | NOFOLLOW, 0o600);
  try {
    try {
      fs.writeSync(fd, data);
      fs.fchmodSync(fd, mode);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    checkDir(info, rule);
    fs.renameSync(tmp, path.join(info, "exclude"));
  } catch (e) {
    fs.rmSync(tmp, { force: true });
    throw e;
  }
}

// Adds ".tovi-handoffs/" to the repository's own exclude file; answers
// whether the entry is in place. The file is read and replaced under the
// client's exclude lock, so an entry that a sync writes meanwhile is never
// lost. Never throws; any doubt, a lock held for 5 seconds included, leaves
// the repository as it was.
export async function ensureGitInfoExclude(workspaceDir: string): Promise<boolean> {
  try {
    const dirs = findGitDirs(workspaceDir);
    if (!dirs) return false;
    const common = fs.realpathSync(dirs.commonDir);
    const commonSt = fs.lstatSync(common);
    if (!commonSt.isDirectory()) return false;
    const release = await takeLock(common, EXCLUDE_LOCK);
    if (!release) return false;
    try {
      return addExcludeEntry(common);
    } finally {
      release();
    }
  } catch {
    return false;
  }
}

function addExcludeEntry(common: string): boolean {
  const info = path.join(common, "info");
  const infoSt = fs.lstatSync(info, { throwIfNoEntry: false });
  if (infoSt === undefined) fs.mkdirSync(info, { mode: 0o755 });
  else if (infoSt.isSymbolicLink() || !infoSt.isDirectory()) return false;
  const rule: DirRule = { private: false };
  checkDir(info, rule);
  const exclude = path.join(info, "exclude");
  const st = fs.lstatSync(exclude, { throwIfNoEntry: false });
  let old = "";
  if (st !== undefined) {
    if (st.isSymbolicLink() || !st.isFile()) return false;
    const data = readSmallFile(exclude, 1024 * 1024);
    if (data === undefined) return false;
    old = data.toString("utf8");
  }
  const present = old
    .split(/\r?\n/)
    .map((l) => l.trim())
    .some((l) => /^\/?\.tovi-handoffs\/?$/.test(l));
  if (present) return true;
  const sep = old !== "" && !old.endsWith("\n") ? "\n" : "";
  const mode = st !== undefined ? st.mode & 0o777 : 0o644;
  replaceExclude(info, Buffer.from(`${old}${sep}${EXCLUDE_ENTRY}\n`, "utf8"), mode, rule);
  return true;
}

// ---------------------------------------------------------------- attachments

function isExistingDir(p: string | undefined): p is string {
  if (!p) return false;
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

export interface CacheOptions {
  env?: Env;
}

export async function downloadHandoffAttachments(
  target: ResolvedBrokerTarget,
  handoff: HandoffWire,
  workspaceDir: string | undefined,
  timeoutMs: number,
  log: Logger,
  options: CacheOptions = {},
): Promise<AttachmentDownloadResult> {
  const result: AttachmentDownloadResult = { downloaded: [], failed: [] };
  const kept = (handoff.attachments ?? []).filter((a) => a.purged_at === undefined || a.purged_at === null);
  if (kept.length === 0) return result;
  // Named as the saved files are named (sanitizeAttachmentFilename): a
  // name from the broker never reaches the prompt as it is.
  const failAll = () => {
    for (const a of kept) result.failed.push(sanitizeAttachmentFilename(a.filename, a.id, a.mime_type));
  };
  const id = sanitizePathSegment(handoff.id);
  if (!id) {
    log("handoff 附件下载跳过：待办 ID 格式不合法");
    failAll();
    return result;
  }
  let dir: string;
  let rule: DirRule;
  try {
    if (isExistingDir(workspaceDir)) {
      const ws = path.resolve(workspaceDir);
      await ensureGitInfoExclude(ws);
      rule = { private: false };
      dir = makeCheckedDirs(ws, [".tovi-handoffs", id], rule);
    } else {
      const base = userCacheBase(options.env ?? process.env);
      fs.mkdirSync(base, { recursive: true, mode: 0o700 });
      rule = { private: true };
      dir = makeCheckedDirs(base, ["tovi-handoffs", id], rule);
    }
  } catch (e) {
    log(`无法创建附件目录（${id}）：${errorText(e)}`);
    failAll();
    return result;
  }
  const taken = new Set<string>();
  const one = async (a: HandoffAttachmentMetaWire, safe: string, name: string) => {
    const file = path.join(dir, name);
    const rel = path.relative(dir, file);
    if (rel === "" || rel.startsWith("..") || path.isAbsolute(rel) || rel.includes(path.sep)) {
      log(`拒绝写入越界附件路径（${id}/${a.id}）`);
      result.failed.push(safe);
      return;
    }
    const st = fs.lstatSync(file, { throwIfNoEntry: false });
    if (st?.isSymbolicLink()) {
      log(`拒绝覆盖符号链接附件路径（${id}/${a.id}）`);
      result.failed.push(safe);
      return;
    }
    const entry: DownloadedAttachment = {
      id: a.id,
      filename: name,
      localPath: file,
      direction: a.direction ?? "",
      mimeType: a.mime_type ?? "",
    };
    if (st?.isFile() && typeof a.size_bytes === "number" && a.size_bytes > 0 && st.size === a.size_bytes) {
      const have = typeof a.sha256 === "string" ? digestOf(file, BINARY_REPLY_CAP) : undefined;
      if (have && have.size === a.size_bytes && have.sha256 === a.sha256!.toLowerCase()) {
        result.downloaded.push(entry);
        return;
      }
    }
    const bytes = await brokerRequestBuffer(
      target,
      { method: "GET", path: `/v1/handoffs/${encodeURIComponent(handoff.id)}/attachments/${encodeURIComponent(a.id)}` },
      timeoutMs,
      BINARY_REPLY_CAP,
    );
    writeInDir(dir, name, bytes, rule);
    result.downloaded.push(entry);
  };
  for (const a of kept) {
    const safe = sanitizeAttachmentFilename(a.filename, a.id, a.mime_type);
    let name = safe;
    if (taken.has(name.toLowerCase())) {
      const dot = safe.lastIndexOf(".");
      const stem = dot > 0 ? safe.slice(0, dot) : safe;
      const ext = dot > 0 ? safe.slice(dot) : "";
      const suffix = idSuffix(a.id, 8) || String(taken.size + 1);
      name = `${stem}-${suffix}${ext}`;
      for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${stem}-${suffix}-${n}${ext}`;
    }
    taken.add(name.toLowerCase());
    try {
      await one(a, safe, name);
    } catch (e) {
      log(`下载待办附件失败（${id}/${a.id}）：${errorText(e)}`);
      result.failed.push(safe);
    }
  }
  return result;
}

// ---------------------------------------------------------------- prompt

const KIND_LABELS: Record<string, string> = {
  config: "第三方配置 / 密钥回填",
  qa: "真机验收 / 测试",
  decision: "方案拍板",
  general: "人工处理",
};
const STATUS_LABELS: Record<string, string> = {
  completed: "已完成 / 通过",
  rejected: "已打回 / 不通过",
  canceled: "已取消",
  pending: "待处理",
};

// Inline code that no value can break out of.
function code(value: string): string {
  const flat = value.replace(/[\r\n]+/g, " ");
  const longest = Math.max(0, ...(flat.match(/`+/g) ?? []).map((r) => r.length));
  const fence = "`".repeat(longest + 1);
  const pad = flat.startsWith("`") || flat.endsWith("`") ? " " : "";
  return `${fence}${pad}${flat}${pad}${fence}`;
}

function isEmptyValue(v: unknown): boolean {
  return v === undefined || v === null || v === "";
}

function shownValue(field: HandoffFieldWire | undefined, v: unknown): string {
  const type = field?.type;
  if (type === "choice" || type === "multi_choice") {
    const keys = Array.isArray(v) ? v : [v];
    return keys
      .map((k) => {
        const key = typeof k === "string" ? k : JSON.stringify(k);
        const option = field?.options?.find((o) => o.key === key);
        return option ? `${option.label ?? key} (${key})` : key;
      })
      .join("、");
  }
  if (type === "confirm") return v === true ? "是（已确认）" : "否";
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : JSON.stringify(x))).join("、");
  return JSON.stringify(v);
}

interface StoredSecret {
  env: string;
  credential: string;
  stored: boolean;
}

export function formatHandoffPrompt(handoff: HandoffWire, downloads: AttachmentDownloadResult, resume: boolean): string {
  const lines: string[] = [`【tovi 人工待办回传】${handoff.title}`];
  if (resume) {
    const agent = handoff.paseo_agent_id?.trim();
    lines.push(`提示：已由用户在原 workspace 一键开启续跑会话${agent ? `（原会话 ${agent} 已关闭）` : "（原会话已关闭）"}。`);
  }
  const kind = handoff.kind ?? "";
  const status = handoff.status ?? "";
  lines.push("", `- 待办 ID：${code(handoff.id)}`, `- 项目：${code(handoff.project)}`);
  if (handoff.work_id) lines.push(`- 关联交付项：${code(handoff.work_id)}`);
  lines.push(`- 类型：${KIND_LABELS[kind] ?? kind}（${code(kind)}）`);
  lines.push(`- 结论状态：${STATUS_LABELS[status] ?? status}（${code(status)}）`);
  if (handoff.decided_by) lines.push(`- 处理人：${handoff.decided_by}`);
  if (handoff.url) lines.push(`- 后台链接：${handoff.url}`);
  const note = handoff.resolution_note?.trim();
  if (note) lines.push("", "### 处理说明", note);

  const answers: string[] = [];
  const secrets: StoredSecret[] = [];
  const response = handoff.response ?? {};
  const handled = new Set<string>();
  for (const field of handoff.schema) {
    handled.add(field.key);
    const v = response[field.key];
    if (field.type === "secret") {
      const obj = isObject(v) ? v : {};
      const stored = obj.stored === true;
      if (stored || status === "completed") {
        secrets.push({
          env: text(obj.env) || field.env || field.key,
          credential: text(obj.credential) || field.credential || "项目凭证",
          stored,
        });
      }
      continue;
    }
    if (isEmptyValue(v)) continue;
    answers.push(`- ${field.label || field.key}（${code(field.key)}）：${shownValue(field, v)}`);
  }
  for (const [key, v] of Object.entries(response)) {
    if (handled.has(key) || isEmptyValue(v)) continue;
    if (isObject(v) && typeof v.stored === "boolean" && (typeof v.env === "string" || typeof v.credential === "string")) {
      secrets.push({ env: text(v.env) || key, credential: text(v.credential) || "项目凭证", stored: v.stored });
      continue;
    }
    answers.push(`- ${key}（${code(key)}）：${shownValue(undefined, v)}`);
  }
  if (answers.length > 0) lines.push("", "### 人工回传内容", ...answers);
  if (secrets.length > 0) {
    lines.push("", "### 已入库密钥（无明文回传）");
    for (const s of secrets) {
      lines.push(`- 环境变量 ${code(s.env)}（凭证 ${code(s.credential)}）：${s.stored ? "已加密写入项目凭证" : "未写入"}`);
    }
    // Only names a shell takes as they are go into the suggested command.
    const names = [...new Set(secrets.filter((s) => s.stored && s.env.length <= 128 && ENV_NAME_RULE.test(s.env)).map((s) => s.env))];
    if (names.length > 0) {
      lines.push(`请勿要求明文密钥；直接使用 ${code(`tovi run --only ${names.join(",")} -- <命令>`)} 注入所需环境变量。`);
    }
  }
  if (downloads.downloaded.length > 0 || downloads.failed.length > 0) {
    lines.push("", "### 附件截图");
    for (const d of downloads.downloaded) {
      lines.push(`- [${d.direction === "response" ? "人工回传" : "发起附图"}] ${d.filename} → ${code(d.localPath)}`);
    }
    if (downloads.downloaded.length > 0) lines.push("请直接读取上述本地图片路径查看截图细节。");
    if (downloads.failed.length > 0) lines.push(`- 以下附件未能下载（可能已过期或被清理）：${downloads.failed.join("、")}`);
  }
  const context = handoff.resume_context?.trim();
  if (context) lines.push("", "### 原始续跑上下文", context);
  lines.push(
    "",
    status === "rejected"
      ? `该人工待办已被打回，请结合上述说明与截图修复问题；若需再次提交人工处理，修复后请通过 ${code(`tovi handoff create --parent ${handoff.id} ...`)} 发起新一轮待办。`
      : "请基于以上人工处理结果继续推进当前任务。",
  );
  return lines.join("\n");
}

// ---------------------------------------------------------------- host calls
// Every call into the host's API goes through these functions.

// A host answers an agent refresh with the record wrapped ({agent: {...}})
// or with the record itself; anything else counts as no agent.
function agentOf(reply: unknown): HostAgent | null {
  if (!isObject(reply)) return null;
  const agent = isObject(reply.agent) ? reply.agent : reply;
  return typeof agent.id === "string" ? (agent as unknown as HostAgent) : null;
}

const host = {
  refreshAgent: async (api: HandoffPaseoApi, id: string): Promise<HostAgent | null> => agentOf(await api.agents.ref(id).refresh()),
  send: (api: HandoffPaseoApi, agentId: string, prompt: string, messageId: string) =>
    api.agents.ref(agentId).send(prompt, { messageId }),
  listAgents: async (api: HandoffPaseoApi) => (await api.agents.list({ includeArchived: true }))?.entries ?? [],
  refreshWorkspace: (api: HandoffPaseoApi, id: string): Promise<HostWorkspace | null> => api.workspaces.ref(id).refresh(),
  createAgent: (api: HandoffPaseoApi, workspaceId: string, config: { provider: string; title: string; prompt: string }) =>
    api.workspaces.ref(workspaceId).agents.create({ config }),
  providers: async (api: HandoffPaseoApi, cwd: string | undefined) =>
    (await api.providers.snapshot(cwd ? { cwd } : undefined))?.entries ?? [],
};

const TRANSIENT = /disposed|disconnected|timeout|timed out|econnrefused|aborted|stopping|connection/i;
const GONE = /not found|unknown agent|agent.*closed|agent.*archived|agent.*deleted|does not exist|no such agent|not_found/i;

export function isAgentUnavailableError(e: unknown): boolean {
  const t = errorText(e);
  return !TRANSIENT.test(t) && GONE.test(t);
}

function usablePair(provider: unknown, model: unknown): string | undefined {
  const p = typeof provider === "string" ? provider.trim() : "";
  if (!p) return undefined;
  if (p.includes("/")) return p;
  const m = typeof model === "string" ? model.trim() : "";
  return m ? `${p}/${m}` : undefined;
}

function providerUsable(status: unknown): boolean {
  if (typeof status === "string") return !["error", "unavailable", "disabled"].includes(status);
  if (isObject(status)) return status.available !== false;
  return true;
}

export async function chooseProviderModel(
  api: HandoffPaseoApi,
  handoff: HandoffWire,
  workspaceDir: string | undefined,
): Promise<string | undefined> {
  let preferred: string | undefined;
  const agentId = handoff.paseo_agent_id?.trim();
  if (agentId) {
    try {
      const agent = await host.refreshAgent(api, agentId);
      const pair = usablePair(agent?.provider, agent?.model);
      if (pair) return pair;
      if (agent?.provider?.trim()) preferred = agent.provider.trim();
    } catch {
      // ignored
    }
  }
  try {
    const entries = (await host.listAgents(api)).filter((e) => !e.agent.providerUnavailable);
    const pairOf = (e: (typeof entries)[number]) => usablePair(e.agent.provider, e.agent.model);
    const inDir = workspaceDir ? entries.find((e) => e.agent.cwd === workspaceDir && pairOf(e)) : undefined;
    const any = inDir ?? entries.find((e) => pairOf(e));
    if (any) return pairOf(any);
  } catch {
    // ignored
  }
  try {
    const usable = (await host.providers(api, workspaceDir)).filter(
      (p) => p.enabled !== false && (p.models?.length ?? 0) > 0 && providerUsable(p.status),
    );
    const entry = usable.find((p) => p.provider === preferred) ?? usable[0];
    if (entry) {
      const named = (entry.models ?? []).filter((m) => typeof m.id === "string" && m.id.trim() !== "");
      const selectable = named.filter((m) => m.isSelectable !== false);
      const pool = selectable.length > 0 ? selectable : named;
      const model = pool.find((m) => m.isDefault) ?? pool[0];
      if (model) return usablePair(entry.provider, model.id);
    }
  } catch {
    // ignored
  }
  return undefined;
}

// ---------------------------------------------------------------- poller

export const POLL_PERIOD_MS = 15000;
export const RESUME_TITLE_CHARS = 80;

export interface HandoffPoller {
  attachPaseo(api: HandoffPaseoApi | undefined): void;
  start(): void;
  stop(): void;
  pollOnce(): Promise<void>;
  listUndelivered(): Promise<ListUndeliveredReply>;
  resumeHandoff(handoffId: string, api: HandoffPaseoApi | undefined): Promise<ResumeReply>;
}

export interface PollerOptions extends CacheOptions {
  setInterval?: (fn: () => void, ms: number) => { unref?: () => void };
  clearInterval?: (handle: unknown) => void;
}

// Cuts text to n UTF-16 code units without splitting a surrogate pair.
export function cutChars(value: string, n: number): string {
  if (value.length <= n) return value;
  let end = n;
  const last = value.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return value.slice(0, end);
}

function timeOf(v: unknown): number {
  const t = typeof v === "string" ? Date.parse(v) : Number.NaN;
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
}

function toItem(h: HandoffWire): UndeliveredHandoffItem {
  return {
    id: h.id,
    project: h.project,
    workId: h.work_id ?? "",
    kind: h.kind ?? "",
    title: h.title,
    status: h.status ?? "",
    deliveryState: h.delivery_state ?? "",
    decidedBy: h.decided_by ?? "",
    decidedAt: h.decided_at ?? null,
    resolutionNote: h.resolution_note ?? "",
    attachmentCount: (h.attachments ?? []).filter((a) => a.purged_at === undefined || a.purged_at === null).length,
    hasSecretFields: h.has_secret_fields === true,
    paseoWorkspaceId: h.paseo_workspace_id ?? "",
    paseoAgentId: h.paseo_agent_id ?? "",
    resumeContext: h.resume_context ?? "",
    url: h.url ?? "",
  };
}

export function createHandoffPoller(
  hostId: string,
  resolveTarget: () => ResolvedBrokerTarget | undefined,
  timeoutMs: number,
  log: Logger,
  options: PollerOptions = {},
): HandoffPoller {
  const downloadLimit = Math.max(timeoutMs, 30000);
  const every = options.setInterval ?? ((fn, ms) => setInterval(fn, ms));
  const cancel = options.clearInterval ?? ((h) => clearInterval(h as NodeJS.Timeout));
  let api: HandoffPaseoApi | undefined;
  let timer: unknown;
  let started = false;
  let stopped = false;
  let inFlight = false;
  let lastFailure: string | undefined;
  // Handoffs whose prompt reached their agent while the "delivered" report
  // did not reach the broker: a later poll retries the report alone.
  const sent = new Set<string>();

  const target = () => {
    try {
      return resolveTarget();
    } catch {
      return undefined;
    }
  };

  async function fetchDeliveries(t: ResolvedBrokerTarget, includeClosed: boolean): Promise<HandoffWire[]> {
    const query = `?paseo_host=${encodeURIComponent(hostId)}${includeClosed ? "&include_closed=1" : ""}`;
    const reply = parseReply(await brokerRequest(t, { method: "GET", path: `/v1/handoffs/deliveries${query}` }, timeoutMs));
    if (!isObject(reply) || !Array.isArray(reply.items)) throw new Error("broker delivery reply has an unexpected shape");
    return reply.items.map((item) => {
      const h = toHandoff(item);
      if (!h) throw new Error("broker handoff reply has an unexpected shape");
      return h;
    });
  }

  function report(t: ResolvedBrokerTarget, id: string, state: "delivered" | "session_closed") {
    return brokerRequest(
      t,
      { method: "POST", path: `/v1/handoffs/${encodeURIComponent(id)}/delivery`, body: { paseo_host_id: hostId, state } },
      timeoutMs,
    );
  }

  async function workspaceDirOf(a: HandoffPaseoApi, h: HandoffWire, agent: HostAgent): Promise<string | undefined> {
    const wsId = h.paseo_workspace_id?.trim();
    if (wsId) {
      try {
        const ws = await host.refreshWorkspace(a, wsId);
        const dir = ws?.workspaceDirectory || ws?.projectRootPath;
        if (isExistingDir(dir)) return dir;
      } catch {
        // counts as none
      }
    }
    return isExistingDir(agent.cwd) ? agent.cwd : undefined;
  }

  async function reportDelivered(t: ResolvedBrokerTarget, id: string): Promise<void> {
    try {
      await report(t, id, "delivered");
      sent.delete(id);
    } catch (e) {
      sent.add(id);
      log(`上报待办投递回执失败（${id}）：${errorText(e)}`);
    }
  }

  async function deliver(t: ResolvedBrokerTarget, a: HandoffPaseoApi, h: HandoffWire): Promise<void> {
    if (sent.has(h.id)) return reportDelivered(t, h.id);
    const agentId = h.paseo_agent_id?.trim();
    if (!agentId) {
      await report(t, h.id, "session_closed");
      return;
    }
    let agent: HostAgent | null;
    try {
      agent = await host.refreshAgent(a, agentId);
    } catch (e) {
      if (isAgentUnavailableError(e)) {
        await report(t, h.id, "session_closed");
        return;
      }
      log(`查询原会话状态失败（${h.id}），稍后重试：${errorText(e)}`);
      return;
    }
    if (!agent || agent.status === "closed" || agent.archivedAt) {
      await report(t, h.id, "session_closed");
      return;
    }
    const dir = await workspaceDirOf(a, h, agent);
    const downloads = await downloadHandoffAttachments(t, h, dir, downloadLimit, log, options);
    const prompt = formatHandoffPrompt(h, downloads, false);
    try {
      await host.send(a, agentId, prompt, `tovi-handoff-${h.id}`);
    } catch (e) {
      if (isAgentUnavailableError(e)) {
        await report(t, h.id, "session_closed");
        return;
      }
      log(`投递人工待办结果失败（${h.id}），稍后重试：${errorText(e)}`);
      return;
    }
    await reportDelivered(t, h.id);
  }

  async function pollOnce(): Promise<void> {
    if (stopped || inFlight || !api) return;
    const t = target();
    if (!t) return;
    inFlight = true;
    try {
      const items = await fetchDeliveries(t, false);
      lastFailure = undefined;
      // What the broker no longer lists as pending needs no report.
      const pending = new Set(items.filter((h) => h.delivery_state === "pending").map((h) => h.id));
      for (const id of sent) if (!pending.has(id)) sent.delete(id);
      for (const h of items) {
        if (stopped || !api) break;
        if (h.delivery_state !== "pending") continue;
        await deliver(t, api, h);
      }
    } catch (e) {
      const text = errorText(e);
      if (text !== lastFailure) log(`拉取人工待办投递队列失败：${text}`);
      lastFailure = text;
    } finally {
      inFlight = false;
    }
  }

  const kick = () => void pollOnce().catch(() => {});

  async function listUndelivered(): Promise<ListUndeliveredReply> {
    const t = target();
    if (!t) return { ok: false, items: [], error: "未连接到 tovi-broker" };
    try {
      const rank = (h: HandoffWire) => (h.delivery_state === "session_closed" ? 0 : 1);
      const items = (await fetchDeliveries(t, true))
        .filter((h) => h.delivery_state === "session_closed" || h.delivery_state === "pending")
        .map((h, i) => ({ h, i, at: timeOf(h.decided_at ?? h.updated_at) }))
        .sort((x, y) => rank(x.h) - rank(y.h) || (y.at === x.at ? x.i - y.i : y.at > x.at ? 1 : -1))
        .map(({ h }) => ({ ...toItem(h), url: openableBrokerUrl(h.url ?? "", t) }));
      return { ok: true, items };
    } catch (e) {
      const text = errorText(e);
      log(`获取待续跑列表失败：${text}`);
      return { ok: false, items: [], error: `获取待续跑列表失败：${text}` };
    }
  }

  async function readHandoff(t: ResolvedBrokerTarget, id: string): Promise<HandoffWire | undefined> {
    try {
      const reply = parseReply(await brokerRequest(t, { method: "GET", path: `/v1/handoffs/${encodeURIComponent(id)}` }, timeoutMs));
      const h = toHandoff(reply);
      if (!h) throw new Error("broker handoff reply has an unexpected shape");
      return h;
    } catch (e) {
      if (e instanceof BrokerHttpError && e.status === 404) return undefined;
    }
    return (await fetchDeliveries(t, true)).find((h) => h.id === id);
  }

  async function resumeHandoff(handoffId: string, a: HandoffPaseoApi | undefined): Promise<ResumeReply> {
    const id = sanitizePathSegment(handoffId);
    if (!id) return { ok: false, error: "待办 ID 不合法" };
    const t = target();
    if (!t) return { ok: false, error: "未连接到 tovi-broker" };
    if (!a) return { ok: false, error: "当前主机没有可用的 AI Provider/模型，请检查 Paseo 配置" };
    let h: HandoffWire | undefined;
    try {
      h = await readHandoff(t, id);
    } catch (e) {
      const text = errorText(e);
      log(`读取待办详情失败（${id}）：${text}`);
      return { ok: false, error: `读取待办详情失败：${text}` };
    }
    if (!h) return { ok: false, error: "找不到该人工待办" };
    if (h.status === "canceled") return { ok: false, error: "该人工待办已取消，不能续跑" };
    if (h.status !== "completed" && h.status !== "rejected") return { ok: false, error: "该人工待办尚未结束，暂不能续跑" };
    let workspaceId = h.paseo_workspace_id?.trim() ?? "";
    const agentId = h.paseo_agent_id?.trim();
    if (!workspaceId && agentId) {
      try {
        workspaceId = (await host.refreshAgent(a, agentId))?.workspaceId?.trim() ?? "";
      } catch {
        // ignored
      }
    }
    if (!workspaceId) return { ok: false, error: "该待办未记录原 workspace，请手动新建会话处理" };
    let ws: HostWorkspace | null;
    try {
      ws = await host.refreshWorkspace(a, workspaceId);
    } catch (e) {
      const text = errorText(e);
      log(`查询原 workspace 失败（${workspaceId}）：${text}`);
      return { ok: false, error: `无法访问原 workspace：${text}` };
    }
    if (!ws) return { ok: false, error: "原 workspace 不存在或已归档，请手动新建会话" };
    const dir = ws.workspaceDirectory || ws.projectRootPath;
    const pair = await chooseProviderModel(a, h, dir);
    if (!pair) return { ok: false, error: "当前主机没有可用的 AI Provider/模型，请检查 Paseo 配置" };
    const downloads = await downloadHandoffAttachments(t, h, isExistingDir(dir) ? dir : undefined, downloadLimit, log, options);
    const prompt = formatHandoffPrompt(h, downloads, true);
    let created: { id: string };
    try {
      created = await host.createAgent(a, workspaceId, {
        provider: pair,
        title: cutChars(`续跑：${h.title}`, RESUME_TITLE_CHARS),
        prompt,
      });
    } catch (e) {
      const text = errorText(e);
      log(`在原 workspace 创建续跑会话失败（${id}）：${text}`);
      return { ok: false, error: `创建续跑会话失败：${text}` };
    }
    try {
      await report(t, id, "delivered");
    } catch (e) {
      log(`续跑会话已创建（${created.id}），但上报 delivered 回执失败：${errorText(e)}`);
    }
    return { ok: true, agentId: created.id, workspaceId };
  }

  return {
    attachPaseo(next) {
      if (stopped || !next) return;
      const first = api === undefined;
      api = next;
      if (first && started) kick();
    },
    start() {
      if (stopped || started) return;
      started = true;
      const handle = every(kick, POLL_PERIOD_MS);
      handle.unref?.();
      timer = handle;
      if (api) kick();
    },
    stop() {
      stopped = true;
      started = false;
      api = undefined;
      if (timer !== undefined) cancel(timer);
      timer = undefined;
    },
    pollOnce: () => pollOnce().catch(() => {}),
    listUndelivered: () =>
      listUndelivered().catch((e) => ({ ok: false, items: [], error: `获取待续跑列表失败：${errorText(e)}` })),
    resumeHandoff: (handoffId, a) =>
      resumeHandoff(handoffId, a).catch((e) => ({ ok: false, error: `创建续跑会话失败：${errorText(e)}` })),
  };
}
