// The normalised git remotes of the repository that holds a directory, by
// which the broker finds a project. Git metadata is read without following
// links and within size limits; anything doubtful gives no remotes.
import * as fs from "node:fs";
import * as path from "node:path";

export const POINTER_FILE_LIMIT = 4096;
export const CONFIG_FILE_LIMIT = 1048576;
export const MAX_REMOTES = 16;
export const MAX_REMOTE_BYTES = 512;

const NOFOLLOW = fs.constants.O_NOFOLLOW ?? 0;
const NONBLOCK = fs.constants.O_NONBLOCK ?? 0;

function lstatOrNone(p: string): fs.Stats | undefined {
  try {
    return fs.lstatSync(p);
  } catch {
    return undefined;
  }
}

export function isRegularFile(p: string): boolean {
  return lstatOrNone(p)?.isFile() === true;
}

export function isDirectoryNoLink(p: string): boolean {
  return lstatOrNone(p)?.isDirectory() === true;
}

// The content of a regular file (not a link) of at most limit bytes; a
// named pipe does not wait for a writer.
export function readSmallFile(p: string, limit: number): Buffer | undefined {
  let fd: number;
  try {
    fd = fs.openSync(p, fs.constants.O_RDONLY | NOFOLLOW | NONBLOCK);
  } catch {
    return undefined;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > limit) return undefined;
    const chunks: Buffer[] = [];
    let got = 0;
    for (;;) {
      const buf = Buffer.alloc(Math.min(64 * 1024, limit + 1 - got));
      const n = fs.readSync(fd, buf, 0, buf.length, null);
      if (n === 0) break;
      chunks.push(buf.subarray(0, n));
      got += n;
      if (got > limit) return undefined;
    }
    return Buffer.concat(chunks, got);
  } catch {
    return undefined;
  } finally {
    fs.closeSync(fd);
  }
}

export function firstLine(text: string): string {
  const nl = text.indexOf("\n");
  let line = nl < 0 ? text : text.slice(0, nl);
  if (line.endsWith("\r")) line = line.slice(0, -1);
  return line.trim();
}

function pointerLine(p: string): string | undefined {
  const data = readSmallFile(p, POINTER_FILE_LIMIT);
  return data === undefined ? undefined : firstLine(data.toString("utf8"));
}

function realOrNone(p: string): string | undefined {
  try {
    return fs.realpathSync(p);
  } catch {
    return undefined;
  }
}

// Two paths name the same entry: equal final names, parents whose real
// paths are equal.
export function samePath(a: string, b: string): boolean {
  const fold = process.platform === "win32" ? (s: string) => s.toLowerCase() : (s: string) => s;
  if (fold(path.basename(a)) !== fold(path.basename(b))) return false;
  const pa = realOrNone(path.dirname(a));
  const pb = realOrNone(path.dirname(b));
  return pa !== undefined && pb !== undefined && fold(pa) === fold(pb);
}

// A git directory as git decides: a regular HEAD, objects/ and refs/.
function isGitDirectory(g: string): boolean {
  return isRegularFile(path.join(g, "HEAD")) && isDirectoryNoLink(path.join(g, "objects")) &&
    isDirectoryNoLink(path.join(g, "refs"));
}

// The git directory G named by the .git file F: a linked work tree's,
// checked against its common directory and its back pointer, or, without a
// commondir, a whole git directory of its own (a submodule, a separate git
// directory) that is no other work tree's ".git"; the common directory.
function verifyLinkedGitDir(g: string, f: string): string | undefined {
  if (!isDirectoryNoLink(g)) return undefined;
  if (lstatOrNone(path.join(g, "commondir")) === undefined) {
    return path.basename(g) !== ".git" && isGitDirectory(g) ? g : undefined;
  }
  const common = pointerLine(path.join(g, "commondir"));
  if (!common) return undefined;
  const c = path.resolve(g, common);
  if (path.basename(path.dirname(g)) !== "worktrees") return undefined;
  if (!samePath(path.dirname(path.dirname(g)), c)) return undefined;
  if (!isRegularFile(path.join(g, "HEAD"))) return undefined;
  const back = pointerLine(path.join(g, "gitdir"));
  if (!back || !samePath(path.resolve(g, back), f)) return undefined;
  return c;
}

export interface GitDirs {
  gitDir: string;
  commonDir: string;
}

// The git directory and the common git directory of the repository that
// holds dir, found upward from it.
export function findGitDirs(dir: string): GitDirs | undefined {
  let level = path.resolve(dir);
  for (;;) {
    const dotGit = path.join(level, ".git");
    const st = lstatOrNone(dotGit);
    if (st?.isSymbolicLink()) return undefined;
    if (st?.isDirectory()) {
      return isRegularFile(path.join(dotGit, "HEAD")) ? { gitDir: dotGit, commonDir: dotGit } : undefined;
    }
    if (st?.isFile()) {
      const line = pointerLine(dotGit);
      if (line !== undefined && line.startsWith("gitdir:")) {
        const g = path.resolve(level, line.slice("gitdir:".length).trim());
        const common = verifyLinkedGitDir(g, dotGit);
        return common ? { gitDir: g, commonDir: common } : undefined;
      }
    }
    const up = path.dirname(level);
    if (up === level) return undefined;
    level = up;
  }
}

interface SectionHeader {
  remote?: string;
  rest: string;
}

function isBlank(c: string | undefined): boolean {
  return c === " " || c === "\t";
}

function parseSectionHeader(line: string): SectionHeader {
  let i = 1;
  let name = "";
  while (i < line.length && !"] \t\"".includes(line[i])) name += line[i++];
  while (isBlank(line[i])) i++;
  let sub = "";
  if (line[i] === '"') {
    i++;
    let closed = false;
    while (i < line.length) {
      const c = line[i++];
      if (c === "\\" && i < line.length) {
        sub += line[i++];
      } else if (c === '"') {
        closed = true;
        break;
      } else {
        sub += c;
      }
    }
    if (!closed) return { rest: "" };
    while (isBlank(line[i])) i++;
  }
  if (line[i] !== "]") return { rest: "" };
  const rest = line.slice(i + 1);
  const remote = name.toLowerCase() === "remote" && sub !== "" ? sub : undefined;
  return { ...(remote !== undefined ? { remote } : {}), rest };
}

function parseKeyValue(line: string): { key: string; value: string } | undefined {
  let i = 0;
  while (i < line.length && line[i] !== "=" && !isBlank(line[i])) i++;
  const key = line.slice(0, i);
  if (key === "") return undefined;
  while (isBlank(line[i])) i++;
  if (line[i] !== "=") return undefined;
  i++;
  let value = "";
  let quoted = false;
  let started = false;
  let pendingBlanks = "";
  for (; i < line.length; i++) {
    const c = line[i];
    if (c === "\\") {
      if (i + 1 >= line.length) {
        value += pendingBlanks + c;
        pendingBlanks = "";
        started = true;
        break;
      }
      const n = line[++i];
      value += pendingBlanks + (n === "n" ? "\n" : n === "t" ? "\t" : n === "b" ? "\b" : n);
      pendingBlanks = "";
      started = true;
      continue;
    }
    if (c === '"') {
      quoted = !quoted;
      started = true;
      continue;
    }
    if (!quoted && (c === "#" || c === ";")) break;
    if (!quoted && isBlank(c)) {
      if (started) pendingBlanks += c;
      continue;
    }
    value += pendingBlanks + c;
    pendingBlanks = "";
    started = true;
  }
  return { key, value };
}

// The url values of every [remote "name"] section, by remote, in the order
// of each remote's first header.
export function parseGitConfigRemotes(text: string): Map<string, string[]> {
  const remotes = new Map<string, string[]>();
  let current: string | undefined;
  const readLine = (raw: string) => {
    let line = raw.trim();
    while (line.startsWith("[")) {
      const header = parseSectionHeader(line);
      current = header.remote;
      if (current !== undefined && !remotes.has(current)) remotes.set(current, []);
      line = header.rest.trim();
    }
    if (current === undefined || line === "") return;
    const kv = parseKeyValue(line);
    if (kv && kv.key.toLowerCase() === "url") remotes.get(current)!.push(kv.value);
  };
  for (const raw of text.split("\n")) readLine(raw);
  return remotes;
}

// Lowers each character by its own simple mapping, so the result matches
// the client's (a final sigma stays σ, a dotted capital I becomes i).
function lowerSimple(s: string): string {
  let out = "";
  for (const ch of s) {
    const lowered = ch.toLowerCase();
    out += [...lowered].length === 1 ? lowered : ch === "\u0130" ? "i" : ch;
  }
  return out;
}

function afterUser(host: string): string {
  const at = host.lastIndexOf("@");
  return at < 0 ? host : host.slice(at + 1);
}

const SCHEMES = new Set(["https", "http", "ssh", "git"]);

export function normalizeRemote(address: string): string | undefined {
  const addr = address.trim();
  if (addr === "") return undefined;
  let host: string;
  let rest: string;
  const sep = addr.indexOf("://");
  if (sep >= 0) {
    if (!SCHEMES.has(lowerSimple(addr.slice(0, sep)))) return undefined;
    const tail = addr.slice(sep + 3);
    const slash = tail.indexOf("/");
    let authority = afterUser(slash < 0 ? tail : tail.slice(0, slash));
    const colon = authority.lastIndexOf(":");
    if (colon >= 0) authority = authority.slice(0, colon);
    host = authority;
    rest = slash < 0 ? "" : tail.slice(slash + 1);
  } else if (addr.includes(":")) {
    const colon = addr.indexOf(":");
    const before = addr.slice(0, colon);
    if (before.includes("/") || before.includes("\\")) return undefined;
    host = afterUser(before);
    rest = addr.slice(colon + 1);
  } else {
    if (addr.includes("\\") || addr.startsWith("/") || addr.startsWith(".")) return undefined;
    const slash = addr.indexOf("/");
    if (slash < 0) return undefined;
    host = afterUser(addr.slice(0, slash));
    rest = addr.slice(slash + 1);
  }
  host = lowerSimple(host);
  let p = lowerSimple(rest);
  for (;;) {
    const before = p;
    p = p.replace(/^\/+|\/+$/g, "");
    if (p.endsWith(".git")) p = p.slice(0, -4);
    if (p === before) break;
  }
  if (Buffer.byteLength(host, "utf8") < 2 || host.startsWith(".") || /[ :\\]/.test(host)) return undefined;
  if (p === "" || /[:\\]/.test(p)) return undefined;
  return `${host}/${p}`;
}

export function readGitRemotes(dir: string): string[] {
  if (!dir) return [];
  try {
    const dirs = findGitDirs(dir);
    if (!dirs) return [];
    const config = readSmallFile(path.join(dirs.commonDir, "config"), CONFIG_FILE_LIMIT);
    if (!config) return [];
    const remotes = parseGitConfigRemotes(config.toString("utf8"));
    const ordered = [...(remotes.has("origin") ? [remotes.get("origin")!] : [])];
    for (const [name, urls] of remotes) if (name !== "origin") ordered.push(urls);
    const out: string[] = [];
    for (const url of ordered.flat()) {
      const key = normalizeRemote(url);
      if (!key || out.includes(key) || Buffer.byteLength(key, "utf8") > MAX_REMOTE_BYTES) continue;
      out.push(key);
      if (out.length >= MAX_REMOTES) break;
    }
    return out;
  } catch {
    return [];
  }
}
