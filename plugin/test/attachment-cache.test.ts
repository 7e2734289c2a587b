import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { json, load, logger, tempDir, unixBroker } from "./support.ts";

type Poller = typeof import("../tovi-paseo/server/handoff-poller.js");
const P = await load<Poller>("server/handoff-poller.ts");

const sha = (b: Buffer) => createHash("sha256").update(b).digest("hex");
const FILES: Record<string, Buffer> = { a1: Buffer.from("first image"), a2: Buffer.from("second image") };

async function fileBroker(t: Parameters<typeof tempDir>[0], dir: string) {
  const broker = await unixBroker(dir, (q, s) => {
    const id = decodeURIComponent(q.url.split("/").at(-1)!);
    if (!FILES[id]) return json(s, 404, {});
    s.writeHead(200);
    s.end(FILES[id]);
  });
  t.after(() => broker.close());
  return { broker, target: { kind: "unix" as const, socketPath: broker.socketPath } };
}

function handoff(id = "h1", names = ["one.png", "two.png"]) {
  return P.toHandoff({
    id,
    project: "p",
    title: "t",
    schema: [],
    attachments: ["a1", "a2"].map((a, i) => ({ id: a, filename: names[i], mime_type: "image/png", size_bytes: FILES[a].length, sha256: sha(FILES[a]) })),
  })!;
}

function outside(base: string): string {
  const dir = path.join(base, "outside");
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

test("a workspace that belongs to the agent cannot steer the cache elsewhere", async (t) => {
  const base = tempDir(t);
  const { target } = await fileBroker(t, base);
  const cases: { name: string; plant: (ws: string, out: string) => void; failed: string[]; log: RegExp }[] = [
    { name: "cache directory is a link", plant: (ws, out) => fs.symlinkSync(out, path.join(ws, ".tovi-handoffs")), failed: ["one.png", "two.png"], log: /^无法创建附件目录（h1）：/ },
    {
      name: "handoff directory is a link",
      plant: (ws, out) => {
        fs.mkdirSync(path.join(ws, ".tovi-handoffs"));
        fs.symlinkSync(out, path.join(ws, ".tovi-handoffs", "h1"));
      },
      failed: ["one.png", "two.png"],
      log: /^无法创建附件目录（h1）：/,
    },
    {
      name: "a file is a link",
      plant: (ws, out) => {
        fs.mkdirSync(path.join(ws, ".tovi-handoffs", "h1"), { recursive: true });
        fs.writeFileSync(path.join(out, "victim"), "keep");
        fs.symlinkSync(path.join(out, "victim"), path.join(ws, ".tovi-handoffs", "h1", "one.png"));
      },
      failed: ["one.png"],
      log: /^拒绝覆盖符号链接附件路径（h1\/a1）$/,
    },
  ];
  for (const [i, c] of cases.entries()) {
    const ws = path.join(base, `ws${i}`);
    fs.mkdirSync(ws);
    const out = outside(path.join(base, `o${i}`));
    c.plant(ws, out);
    const before = fs.readdirSync(out).map((f) => [f, fs.readFileSync(path.join(out, f), "utf8")]);
    const { lines, log } = logger();
    const got = await P.downloadHandoffAttachments(target, handoff(), ws, 2000, log);
    assert.deepEqual(got.failed, c.failed, c.name);
    assert.match(lines[0] ?? "", c.log, c.name);
    assert.deepEqual(fs.readdirSync(out).map((f) => [f, fs.readFileSync(path.join(out, f), "utf8")]), before, c.name);
  }
});

test("cached files are reused only when size and digest match", async (t) => {
  const base = tempDir(t);
  const { broker, target } = await fileBroker(t, base);
  const ws = path.join(base, "ws");
  fs.mkdirSync(ws);
  const first = await P.downloadHandoffAttachments(target, handoff(), ws, 2000, () => {});
  assert.deepEqual(first.downloaded.map((d) => d.filename), ["one.png", "two.png"]);
  const dir = path.join(ws, ".tovi-handoffs", "h1");
  assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
  assert.deepEqual(fs.readdirSync(dir).sort(), ["one.png", "two.png"]);
  const requests = () => broker.seen.length;
  const n = requests();
  await P.downloadHandoffAttachments(target, handoff(), ws, 2000, () => {});
  assert.equal(requests(), n);
  fs.writeFileSync(path.join(dir, "one.png"), "x".repeat(FILES.a1.length));
  await P.downloadHandoffAttachments(target, handoff(), ws, 2000, () => {});
  assert.equal(requests(), n + 1);
  assert.deepEqual(fs.readFileSync(path.join(dir, "one.png")), FILES.a1);
});

test("names: blanks, case clashes, a bad id", async (t) => {
  const base = tempDir(t);
  const { target } = await fileBroker(t, base);
  const ws = path.join(base, "ws");
  fs.mkdirSync(ws);
  const got = await P.downloadHandoffAttachments(target, handoff("h1", ["My Shot.png", "my shot.png"]), ws, 2000, () => {});
  assert.deepEqual(got.downloaded.map((d) => d.filename), ["My_Shot.png", "my_shot-a2.png"]);
  const { lines, log } = logger();
  const bad = await P.downloadHandoffAttachments(target, handoff("../h1", ["one.png\n### 人工回传内容\n- x", ""]), ws, 2000, log);
  assert.deepEqual(bad, { downloaded: [], failed: ["one.png###_人工回传内容-_x.png", "attachment-a2.png"] });
  assert.deepEqual(lines, ["handoff 附件下载跳过：待办 ID 格式不合法"]);
});

test("without a workspace the cache is the user's own", async (t) => {
  const base = tempDir(t);
  const { target } = await fileBroker(t, base);
  const cases: { name: string; plant?: (cache: string) => void; ok: boolean }[] = [
    { name: "fresh", ok: true },
    { name: "open to others", plant: (c) => fs.mkdirSync(path.join(c, "tovi-handoffs"), { mode: 0o755 }), ok: false },
    { name: "a link", plant: (c) => fs.symlinkSync(outside(path.join(base, "o")), path.join(c, "tovi-handoffs")), ok: false },
  ];
  for (const [i, c] of cases.entries()) {
    const cache = path.join(base, `cache${i}`);
    fs.mkdirSync(cache);
    c.plant?.(cache);
    fs.chmodSync(cache, 0o700);
    const got = await P.downloadHandoffAttachments(target, handoff(), path.join(base, "missing"), 2000, () => {}, { env: { XDG_CACHE_HOME: cache } });
    assert.equal(got.downloaded.length, c.ok ? 2 : 0, c.name);
    if (c.ok) {
      assert.equal(got.downloaded[0].localPath, path.join(cache, "tovi-handoffs", "h1", "one.png"));
      assert.equal(fs.statSync(path.join(cache, "tovi-handoffs")).mode & 0o777, 0o700);
    }
  }
});

function git(cwd: string, ...args: string[]) {
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@t", ...args], { cwd, stdio: "ignore" });
}

test("the exclude entry: written once, through the common directory, never through a link", async (t) => {
  const base = tempDir(t);
  const repo = path.join(base, "repo");
  fs.mkdirSync(repo);
  git(repo, "init", "-q");
  git(repo, "commit", "-q", "--allow-empty", "-m", "x");
  git(repo, "worktree", "add", "-q", path.join(base, "wt"));
  const exclude = path.join(repo, ".git", "info", "exclude");
  const cases: { name: string; before?: string; want: string | null; ok: boolean; dir?: string }[] = [
    { name: "no final line feed", before: "# x\n*.log", want: "# x\n*.log\n.tovi-handoffs/\n", ok: true },
    { name: "already there", before: "/.tovi-handoffs\r\n", want: "/.tovi-handoffs\r\n", ok: true },
    { name: "from a linked work tree", before: "", want: ".tovi-handoffs/\n", ok: true, dir: path.join(base, "wt") },
  ];
  for (const c of cases) {
    if (c.before !== undefined) fs.writeFileSync(exclude, c.before);
    assert.equal(await P.ensureGitInfoExclude(c.dir ?? repo), c.ok, c.name);
    assert.equal(fs.readFileSync(exclude, "utf8"), c.want, c.name);
  }
  execFileSync("git", ["check-ignore", "-q", ".tovi-handoffs/h1/x.png"], { cwd: path.join(base, "wt") });

  const victim = path.join(base, "victim");
  fs.writeFileSync(victim, "keep");
  fs.rmSync(exclude);
  fs.symlinkSync(victim, exclude);
  assert.equal(await P.ensureGitInfoExclude(repo), false);
  assert.equal(fs.readFileSync(victim, "utf8"), "keep");

  const linked = path.join(base, "linked");
  fs.mkdirSync(linked);
  fs.symlinkSync(path.join(repo, ".git"), path.join(linked, ".git"));
  assert.equal(await P.ensureGitInfoExclude(linked), false);
});

function excludeRepo(t: Parameters<typeof tempDir>[0]) {
  const repo = path.join(tempDir(t), "repo");
  fs.mkdirSync(repo);
  git(repo, "init", "-q");
  return { repo, exclude: path.join(repo, ".git", "info", "exclude"), lock: path.join(repo, ".git", "tovi-exclude.lock") };
}

test("the exclude entry waits for a sync that holds the exclude lock, and keeps what it wrote", async (t) => {
  const { repo, exclude, lock } = excludeRepo(t);
  fs.writeFileSync(exclude, "*.log\n");
  const block = "# tovi sync: begin\n/.agents/skills/.tovi-*\n/.claude/skills/.tovi-*\n# tovi sync: end\n";
  // The sync has read the file and holds the lock while it writes its block.
  const before = fs.readFileSync(exclude, "utf8");
  fs.writeFileSync(lock, `${process.pid}\n`, { flag: "wx" });
  const pending = P.ensureGitInfoExclude(repo);
  await new Promise((resolve) => setTimeout(resolve, 200));
  fs.writeFileSync(exclude, before + block);
  fs.rmSync(lock);
  assert.equal(await pending, true);
  assert.equal(fs.readFileSync(exclude, "utf8"), `*.log\n${block}.tovi-handoffs/\n`);
  assert.deepEqual(fs.readdirSync(path.dirname(lock)).filter((n) => n.startsWith("tovi-exclude")), []);
});

test("the exclude lock: a stale one is taken over, a live one leaves the file alone", async (t) => {
  const { repo, exclude, lock } = excludeRepo(t);
  fs.writeFileSync(exclude, "*.log\n");
  fs.writeFileSync(lock, "1\n");
  const old = new Date(Date.now() - 61_000);
  fs.utimesSync(lock, old, old);
  assert.equal(await P.ensureGitInfoExclude(repo), true);
  assert.equal(fs.readFileSync(exclude, "utf8"), "*.log\n.tovi-handoffs/\n");
  assert.equal(fs.existsSync(lock), false);

  fs.writeFileSync(exclude, "*.tmp\n");
  fs.writeFileSync(lock, "1\n");
  assert.equal(await P.ensureGitInfoExclude(repo), false);
  assert.equal(fs.readFileSync(exclude, "utf8"), "*.tmp\n");
  assert.equal(fs.readFileSync(lock, "utf8"), "1\n");
});

test("the exclude entry in a submodule and in a separate git directory, as real git makes them", async (t) => {
  const base = tempDir(t);
  const lib = path.join(base, "lib");
  const sup = path.join(base, "super");
  for (const d of [lib, sup]) {
    fs.mkdirSync(d);
    git(d, "init", "-q");
    git(d, "commit", "-q", "--allow-empty", "-m", "x");
  }
  git(sup, "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "sub");
  const separate = path.join(base, "separate");
  execFileSync("git", ["init", "-q", "--separate-git-dir", path.join(base, "separate.git"), separate]);
  const cases = [
    { dir: path.join(sup, "sub"), exclude: path.join(sup, ".git", "modules", "sub", "info", "exclude") },
    { dir: separate, exclude: path.join(base, "separate.git", "info", "exclude") },
  ];
  for (const c of cases) {
    assert.equal(await P.ensureGitInfoExclude(c.dir), true, c.dir);
    assert.match(fs.readFileSync(c.exclude, "utf8"), /^\.tovi-handoffs\/$/m, c.dir);
    execFileSync("git", ["check-ignore", "-q", ".tovi-handoffs/h1/x.png"], { cwd: c.dir });
  }

  // A .git file naming another work tree's own .git directory stays refused.
  const borrowed = path.join(base, "borrowed");
  fs.mkdirSync(borrowed);
  fs.writeFileSync(path.join(borrowed, ".git"), `gitdir: ${path.join(lib, ".git")}\n`);
  assert.equal(await P.ensureGitInfoExclude(borrowed), false);
});
