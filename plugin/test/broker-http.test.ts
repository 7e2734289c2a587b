import assert from "node:assert/strict";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { json, load, logger, makePki, tempDir, tlsBroker, unixBroker } from "./support.ts";

type Http = typeof import("../tovi-paseo/server/broker-http.js");
const http = await load<Http>("server/broker-http.ts");

test("time limit from the environment", () => {
  const cases: [Record<string, string>, number][] = [
    [{}, 5000],
    [{ TOVI_BROKER_TIMEOUT_MS: "200" }, 5000],
    [{ TOVI_BROKER_TIMEOUT_MS: "90000" }, 60000],
    [{ TOVI_BROKER_TIMEOUT_MS: "", BROKER_TIMEOUT_MS: "9000" }, 5000],
    [{ BROKER_TIMEOUT_MS: "9000" }, 9000],
    [{ TOVI_BROKER_TIMEOUT_MS: " 7000ms" }, 7000],
    [{ TOVI_BROKER_TIMEOUT_MS: "abc" }, 5000],
    [{ TOVI_BROKER_TIMEOUT_MS: "500" }, 500],
  ];
  for (const [env, want] of cases) assert.equal(http.resolveBrokerTimeoutMs(env), want, JSON.stringify(env));
});

test("configuration directory by platform", () => {
  const cases: [Record<string, string>, NodeJS.Platform, string | undefined, string | undefined][] = [
    [{ TOVI_CONFIG_DIR: " /c " }, "linux", "/h", "/c"],
    [{ XDG_CONFIG_HOME: "/x" }, "linux", "/h", path.join("/x", "tovi")],
    [{ XDG_CONFIG_HOME: "  " }, "linux", "/h", path.join("/h", ".config", "tovi")],
    [{}, "darwin", "/h", path.join("/h", "Library", "Application Support", "tovi")],
    [{ APPDATA: "/r" }, "win32", "/h", path.join("/r", "tovi")],
    [{}, "linux", "", undefined],
  ];
  for (const [env, platform, home, want] of cases) assert.equal(http.resolveToviConfigDir(env, platform, home), want);
});

function enrol(dir: string, remote: unknown, files: Record<string, string> = { "ca.pem": "ca", "cert.pem": "c", "key.pem": "k" }) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "remote.json"), typeof remote === "string" ? remote : JSON.stringify(remote));
  for (const [n, v] of Object.entries(files)) fs.writeFileSync(path.join(dir, n), v);
}

test("enrolment files and their refusals", (t) => {
  const base = tempDir(t);
  const cases: [string, unknown, Record<string, string> | undefined, string][] = [
    ["ok", { url: "https://b.example:8443/base//", host: " h1 " }, undefined, "ok"],
    ["http", { url: "http://b.example" }, undefined, "remote.json broker url must be an https URL without credentials"],
    ["user", { url: "https://me@b.example" }, undefined, "remote.json broker url must be an https URL without credentials"],
    ["nourl", { host: "x" }, undefined, "remote.json is missing broker url"],
    ["badjson", "{", undefined, "remote.json is not valid JSON"],
    ["badurl", { url: "::" }, undefined, "remote.json contains an invalid broker url"],
    ["nokey", { url: "https://b.example" }, { "ca.pem": "ca", "cert.pem": "c" }, "unable to read key.pem"],
    ["emptycert", { url: "https://b.example" }, { "ca.pem": "ca", "cert.pem": "", "key.pem": "k" }, "cert.pem is empty"],
  ];
  for (const [name, remote, files, want] of cases) {
    const dir = path.join(base, name);
    enrol(dir, remote, files);
    if (want === "ok") {
      const target = http.loadRemoteTarget(dir)!;
      assert.equal(target.url, "https://b.example:8443/base");
      assert.equal(target.host, "h1");
      assert.equal(target.key.toString(), "k");
    } else {
      assert.throws(() => http.loadRemoteTarget(dir), { message: want }, name);
    }
  }
  assert.equal(http.loadRemoteTarget(path.join(base, "absent")), undefined);
});

test("discovery: the socket wins, the first look and switches are logged, repeated errors once", (t) => {
  const base = tempDir(t);
  const cfg = path.join(base, "cfg");
  let socket = false;
  const { lines, log } = logger();
  const resolve = http.makeBrokerDiscovery("/sock", { TOVI_CONFIG_DIR: cfg }, () => socket, log);
  assert.equal(resolve(), undefined);
  enrol(cfg, { url: "https://b.example" }, { "ca.pem": "ca", "cert.pem": "c" });
  assert.equal(resolve(), undefined);
  assert.equal(resolve(), undefined);
  fs.writeFileSync(path.join(cfg, "key.pem"), "k");
  assert.equal(resolve()?.kind, "mtls");
  assert.equal(resolve()?.kind, "mtls");
  socket = true;
  assert.deepEqual(resolve(), { kind: "unix", socketPath: "/sock" });
  socket = false;
  fs.rmSync(cfg, { recursive: true });
  assert.equal(resolve(), undefined);
  assert.deepEqual(lines, [
    "没有 broker 的本机 socket 或远端 mTLS 配置：仅尝试同步 skill 和 wiki",
    "无法加载远端 mTLS 配置：unable to read key.pem",
    "使用远端 mTLS 连接 tovi-broker",
    "broker 的本机 socket 出现了：切换回本机 socket 模式",
    "没有 broker 的本机 socket 或远端 mTLS 配置：仅尝试同步 skill 和 wiki",
  ]);
  const throwing = http.makeBrokerDiscovery("/sock", { TOVI_CONFIG_DIR: cfg }, () => { throw new Error("x"); }, () => { throw new Error("y"); });
  assert.equal(throwing(), undefined);
});

test("replies over the socket: statuses, error codes, caps", async (t) => {
  const dir = tempDir(t);
  const broker = await unixBroker(dir, () => {});
  t.after(() => broker.close());
  const target = { kind: "unix" as const, socketPath: broker.socketPath };
  const cases: { name: string; route: Parameters<typeof unixBroker>[1]; binaryCap?: number; want: string | RegExp }[] = [
    { name: "200", route: (_q, s) => json(s, 200, { ok: 1 }), want: '{"ok":1}' },
    { name: "201 fails", route: (_q, s) => json(s, 201, {}), want: /^broker returned HTTP 201$/ },
    { name: "409 code", route: (_q, s) => json(s, 409, { error: { code: "locked.x_1", message: "secret detail" } }), want: /^broker returned HTTP 409 \(locked\.x_1\)$/ },
    { name: "capital code", route: (_q, s) => json(s, 409, { error: { code: "Locked" } }), want: /^broker returned HTTP 409$/ },
    { name: "long code", route: (_q, s) => json(s, 400, { error: { code: "a".repeat(41) } }), want: /^broker returned HTTP 400$/ },
    { name: "cut short", route: (_q, s) => { s.writeHead(200, { "content-length": "100" }); s.write("{"); setTimeout(() => s.socket?.destroy(), 20); }, want: /^broker closed the connection before replying in full$/ },
    { name: "at cap", route: (_q, s) => s.end(Buffer.alloc(64, 1)), binaryCap: 64, want: "64 bytes" },
    { name: "over cap", route: (_q, s) => s.end(Buffer.alloc(65, 1)), binaryCap: 64, want: /^broker response exceeded 64 bytes$/ },
  ];
  for (const c of cases) {
    broker.route = c.route;
    const run = c.binaryCap
      ? http.brokerRequestBuffer(target, { method: "GET", path: "/x" }, 2000, c.binaryCap).then((b) => `${b.length} bytes`)
      : http.brokerRequest(target, { method: "GET", path: "/x" }, 2000);
    if (typeof c.want === "string") assert.equal(await run, c.want, c.name);
    else await assert.rejects(run, { message: c.want }, c.name);
  }
});

test("a text reply without end is capped, and a silent broker times out", async (t) => {
  const dir = tempDir(t);
  const broker = await unixBroker(dir, (_q, s) => {
    s.writeHead(200);
    const chunk = Buffer.alloc(64 * 1024, 0x20);
    const pump = () => { while (s.write(chunk)); };
    s.on("drain", pump);
    pump();
  });
  t.after(() => broker.close());
  const target = { kind: "unix" as const, socketPath: broker.socketPath };
  await assert.rejects(http.brokerRequest(target, { method: "GET", path: "/" }, 10000, 1024 * 1024), { message: "broker response exceeded 1048576 bytes" });
  broker.route = () => {};
  await assert.rejects(http.brokerRequest(target, { method: "GET", path: "/" }, 500), { message: "broker did not reply within 500ms" });
});

test("headers: UTF-8 bytes, unsafe values dropped, the body as compact JSON", async (t) => {
  const dir = tempDir(t);
  const broker = await unixBroker(dir, (_q, s) => json(s, 200, {}));
  t.after(() => broker.close());
  await http.brokerRequest(
    { kind: "unix", socketPath: broker.socketPath },
    { method: "POST", path: "/v1/x?a=1", body: { b: "名", a: 1 }, headers: { "X-Tovi-Cwd": "/work/项目", "x-bad": "a\nb", "x-empty": "" } },
    2000,
  );
  const [seen] = broker.seen;
  assert.equal(seen.url, "/v1/x?a=1");
  assert.equal(seen.body, '{"b":"名","a":1}');
  assert.equal(seen.headers["content-length"], String(Buffer.byteLength('{"b":"名","a":1}')));
  assert.equal(seen.headers["x-tovi-plugin-version"], "tovi-paseo/2.0.0");
  assert.equal(seen.headers.accept, "application/json");
  assert.equal(Buffer.from(seen.headers["x-tovi-cwd"] as string, "latin1").toString("utf8"), "/work/项目");
  assert.ok(seen.rawHeaders.includes(Buffer.from("/work/项目", "utf8")));
  assert.equal(seen.headers["x-bad"], undefined);
  assert.equal(seen.headers["x-empty"], undefined);
});

test("mutual TLS: pinned CA, client certificate, base path, IPv6 identity", async (t) => {
  const dir = tempDir(t);
  const pki = makePki(dir);
  for (const host of ["127.0.0.1", "::1"]) {
    const broker = await tlsBroker(pki, host, (q, s) => json(s, 200, { path: q.url }));
    t.after(() => broker.close());
    const shown = host.includes(":") ? `[${host}]` : host;
    const target = { kind: "mtls" as const, url: `https://${shown}:${broker.port}/base`, ca: pki.ca, cert: pki.cert, key: pki.key };
    assert.equal(await http.brokerRequest(target, { method: "GET", path: "v1/env" }, 3000), '{"path":"/base/v1/env"}');
    assert.deepEqual(broker.clientNames, ["client"]);
    await assert.rejects(http.brokerRequest({ ...target, ca: pki.otherCa }, { method: "GET", path: "/" }, 3000));
  }
  await assert.rejects(
    http.brokerRequest({ kind: "mtls", url: "http://127.0.0.1:1", ca: pki.ca, cert: pki.cert, key: pki.key }, { method: "GET", path: "/" }, 1000),
    /broker url must use https/,
  );
  const cases: [string, string, string | undefined][] = [
    ["::1", "IP Address:0:0:0:0:0:0:0:1", undefined],
    ["0:0::1", "DNS:x, IP Address:::1", undefined],
    ["::2", "IP Address:::1", "IP: ::2 is not in the cert's altnames"],
    ["1.2.3.4", "IP Address:1.2.3.4", "invalid IPv6 target: 1.2.3.4"],
  ];
  for (const [target, san, want] of cases) {
    assert.equal(http.checkIPv6ServerIdentity(target, { subjectaltname: san })?.message, want, target);
  }
});

test("which broker addresses the app may open", () => {
  const unix = { kind: "unix" as const, socketPath: "/s" };
  const mtls = { kind: "mtls" as const, url: "https://b", ca: Buffer.alloc(0), cert: Buffer.alloc(0), key: Buffer.alloc(0) };
  const cases: [string, typeof unix | typeof mtls, string][] = [
    ["https://b.example/todo", mtls, "https://b.example/todo"],
    ["http://b.example/todo", mtls, ""],
    ["http://host.local:8080/todo", unix, "http://host.local:8080/todo"],
    ["javascript:alert(1)", unix, ""],
    ["file:///etc/passwd", unix, ""],
    ["not a url", mtls, ""],
  ];
  for (const [url, target, want] of cases) assert.equal(http.openableBrokerUrl(url, target), want, url);
});
