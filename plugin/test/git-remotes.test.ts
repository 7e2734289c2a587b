import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { load, REPO, tempDir } from "./support.ts";

type Remotes = typeof import("../tovi-paseo/server/git-remotes.js");
const git = await load<Remotes>("server/git-remotes.ts");

test("normalisation agrees with the client's shared table", () => {
  const table = JSON.parse(fs.readFileSync(path.join(REPO, "testdata", "remotes.json"), "utf8")) as {
    cases: { address: string; key: string | null }[];
  };
  assert.ok(table.cases.length > 30);
  for (const c of table.cases) assert.equal(git.normalizeRemote(c.address) ?? null, c.key, c.address);
});

test("remotes of a configuration text", () => {
  const cases: [string, [string, string[]][]][] = [
    ['[remote "up"]\n\turl = https://a.io/x/y\n[remote "origin"]\n\turl = git@a.io:o/r.git\n\turl = https://a.io/o/r2\n', [["up", ["https://a.io/x/y"]], ["origin", ["git@a.io:o/r.git", "https://a.io/o/r2"]]]],
    ['[Remote "q\\"x"] url = "a b" # note\n', [['q"x', ["a b"]]]],
    ['[remote ""]\nurl = x\n[core]\nurl = y\n', []],
    ['[remote "r"]\nURL=  p\\tq ; c\nurlx = no\nurl\n', [["r", ["p\tq"]]]],
    ['[remote "r" junk]\nurl = z\n', []],
    ['[remote "r"]\nurl = end\\\n', [["r", ["end\\"]]]],
  ];
  for (const [text, want] of cases) assert.deepEqual([...git.parseGitConfigRemotes(text)], want, text);
});

function sh(cwd: string, ...args: string[]) {
  execFileSync("git", args, { cwd, stdio: "ignore", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: cwd } });
}

test("repositories read through real git: origin first, linked work trees, refusals", (t) => {
  const base = tempDir(t);
  const repo = path.join(base, "repo");
  fs.mkdirSync(repo);
  sh(repo, "init", "-q");
  sh(repo, "remote", "add", "zeta", "https://Host.io/Z/z.git");
  sh(repo, "remote", "add", "origin", "git@host.io:o/r.git");
  sh(repo, "config", "--add", "remote.origin.url", "https://host.io/o/r");
  sh(repo, "config", "--add", "remote.origin.url", "https://host.io/o/second");
  sh(repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x");
  sh(repo, "worktree", "add", "-q", path.join(base, "wt"));
  sh(repo, "worktree", "add", "-q", path.join(base, "wt2"));
  fs.mkdirSync(path.join(repo, "deep", "er"), { recursive: true });

  const want = ["host.io/o/r", "host.io/o/second", "host.io/z/z"];
  assert.deepEqual(git.readGitRemotes(path.join(repo, "deep", "er")), want);
  assert.deepEqual(git.readGitRemotes(path.join(base, "wt")), want);

  // A .git file that names another work tree's git directory.
  const stolen = path.join(base, "stolen");
  fs.mkdirSync(stolen);
  fs.writeFileSync(path.join(stolen, ".git"), `gitdir: ${path.join(repo, ".git", "worktrees", "wt2")}\n`);
  assert.deepEqual(git.readGitRemotes(stolen), []);

  const linked = path.join(base, "linked");
  fs.mkdirSync(linked);
  fs.symlinkSync(path.join(repo, ".git"), path.join(linked, ".git"));
  assert.deepEqual(git.readGitRemotes(linked), []);

  const big = path.join(base, "big");
  fs.mkdirSync(path.join(big, ".git"), { recursive: true });
  fs.writeFileSync(path.join(big, ".git", "HEAD"), "ref: refs/heads/main\n");
  fs.writeFileSync(path.join(big, ".git", "config"), '[remote "origin"]\nurl = https://h.io/a/b\n' + "#".repeat(1048576));
  assert.deepEqual(git.readGitRemotes(big), []);
  assert.deepEqual(git.readGitRemotes(""), []);
});
