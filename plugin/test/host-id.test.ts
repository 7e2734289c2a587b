import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { load, logger, ROOT, tempDir } from "./support.ts";

type HostId = typeof import("../tovi-paseo/server/host-id.js");
const ids = await load<HostId>("server/host-id.ts");

test("the host id: from the environment, the file, or new and stored", (t) => {
  const base = tempDir(t);
  const state = path.join(base, "state");
  const file = path.join(state, "tovi-paseo", "host-id");
  const { lines, log } = logger();

  assert.equal(ids.resolvePaseoHostId({ TOVI_PASEO_HOST_ID: " host:a.1 ", XDG_STATE_HOME: state }, log), "host:a.1");
  assert.equal(fs.existsSync(file), false);

  const made = ids.resolvePaseoHostId({ TOVI_PASEO_HOST_ID: "-bad", XDG_STATE_HOME: state }, log);
  assert.match(made, /^paseo_[0-9a-f]{16}$/);
  assert.equal(fs.readFileSync(file, "utf8"), `${made}\n`);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal(fs.statSync(path.dirname(file)).mode & 0o777, 0o700);
  assert.deepEqual(fs.readdirSync(path.dirname(file)), ["host-id"]);
  assert.equal(ids.resolvePaseoHostId({ XDG_STATE_HOME: state }, log), made);
  assert.deepEqual(lines, ["环境变量 TOVI_PASEO_HOST_ID 格式不合法，已回退到本机持久化标识"]);

  fs.writeFileSync(file, "not valid!\n");
  const replaced = ids.resolvePaseoHostId({ XDG_STATE_HOME: state }, log);
  assert.notEqual(replaced, made);
  assert.equal(fs.readFileSync(file, "utf8"), `${replaced}\n`);

  const home = path.join(base, "home");
  const inHome = ids.resolvePaseoHostId({ HOME: home, XDG_STATE_HOME: " " }, log);
  assert.equal(fs.readFileSync(path.join(home, ".paseo", "tovi-paseo-host-id"), "utf8"), `${inHome}\n`);

  const blocked = path.join(base, "blocked");
  fs.writeFileSync(blocked, "a file where the directory should be");
  const memory = ids.resolvePaseoHostId({ XDG_STATE_HOME: blocked }, log);
  assert.match(memory, /^paseo_/);
  assert.match(lines.at(-1)!, /^无法持久化 Paseo 主机标识，暂使用内存标识：/);
});

test("daemons that start together keep one id", async (t) => {
  const state = tempDir(t);
  const url = pathToFileURL(path.join(ROOT, "server", "host-id.ts")).href;
  const script = `const m = await import(${JSON.stringify(url)}); process.stdout.write(m.resolvePaseoHostId(process.env, () => {}));`;
  const runs = Array.from({ length: 6 }, () =>
    new Promise<string>((resolve, reject) => {
      const child = spawn(process.execPath, ["--import", "tsx", "--input-type=module", "-e", script], {
        env: { ...process.env, XDG_STATE_HOME: state, TOVI_PASEO_HOST_ID: "" },
        stdio: ["ignore", "pipe", "inherit"],
      });
      let out = "";
      child.stdout.on("data", (d) => (out += d));
      child.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`exit ${code}`))));
    }),
  );
  const got = await Promise.all(runs);
  assert.equal(new Set(got).size, 1, got.join(" "));
  assert.equal(fs.readFileSync(path.join(state, "tovi-paseo", "host-id"), "utf8"), `${got[0]}\n`);
});
