// Shared test tooling: where the tree under test lies, a broker of the
// test's own on a Unix socket or on loopback TLS, temporary directories.
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import * as http from "node:http";
import * as https from "node:https";
import type { AddressInfo } from "node:net";
import * as os from "node:os";
import * as path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

// The tree under test: ./tovi-paseo, or the copy that `tovi plugin` wrote.
export const ROOT = path.resolve(process.env.PLUGIN_ROOT ?? fileURLToPath(new URL("../tovi-paseo", import.meta.url)));
export const REPO = fileURLToPath(new URL("../..", import.meta.url));

export function load<T>(rel: string): Promise<T> {
  return import(pathToFileURL(path.join(ROOT, rel)).href) as Promise<T>;
}

export function tempDir(t: { after: (fn: () => void) => void }): string {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "tovi-paseo-test-")));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export interface Seen {
  method: string;
  url: string;
  headers: http.IncomingHttpHeaders;
  rawHeaders: Buffer;
  body: string;
}

export type Route = (req: Seen, res: http.ServerResponse) => void;

function attachRoutes(server: http.Server, route: Route, seen: Seen[]) {
  server.on("request", (req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const raw = Buffer.from(req.rawHeaders.join("\n"), "latin1");
      const s: Seen = { method: req.method ?? "", url: req.url ?? "", headers: req.headers, rawHeaders: raw, body: Buffer.concat(chunks).toString("utf8") };
      seen.push(s);
      route(s, res);
    });
  });
}

export interface TestBroker {
  seen: Seen[];
  route: Route;
  close(): Promise<void>;
}

export function json(res: http.ServerResponse, status: number, body: unknown) {
  const text = JSON.stringify(body);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

// A broker on a Unix socket in dir; route may be replaced while it runs.
export async function unixBroker(dir: string, route: Route): Promise<TestBroker & { socketPath: string }> {
  const socketPath = path.join(dir, "broker.sock");
  const seen: Seen[] = [];
  const server = http.createServer();
  const broker = { seen, route, socketPath, close: () => new Promise<void>((r) => server.close(() => r())) };
  attachRoutes(server, (req, res) => broker.route(req, res), seen);
  await new Promise<void>((r) => server.listen(socketPath, r));
  return broker;
}

export interface Pki {
  ca: Buffer;
  cert: Buffer;
  key: Buffer;
  serverCert: Buffer;
  serverKey: Buffer;
  otherCa: Buffer;
}

function openssl(dir: string, args: string[]) {
  execFileSync("openssl", args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
}

// A CA, a server certificate for 127.0.0.1, ::1 and localhost, a client
// certificate, and an unrelated CA.
export function makePki(dir: string): Pki {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  for (const name of ["ca", "other"]) {
    openssl(dir, ["req", "-x509", ...ec, "-keyout", `${name}.key`, "-out", `${name}.pem`, "-days", "2", "-subj", `/CN=${name}`]);
  }
  fs.writeFileSync(path.join(dir, "san.ext"), "subjectAltName=IP:127.0.0.1,IP:0:0:0:0:0:0:0:1,DNS:localhost\n");
  for (const [name, ext] of [["server", ["-extfile", "san.ext"]], ["client", []]] as const) {
    openssl(dir, ["req", ...ec, "-keyout", `${name}.key`, "-out", `${name}.csr`, "-subj", `/CN=${name}`]);
    openssl(dir, ["x509", "-req", "-in", `${name}.csr`, "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", `${name}.pem`, "-days", "2", ...ext]);
  }
  const read = (f: string) => fs.readFileSync(path.join(dir, f));
  return { ca: read("ca.pem"), cert: read("client.pem"), key: read("client.key"), serverCert: read("server.pem"), serverKey: read("server.key"), otherCa: read("other.pem") };
}

// A mutual-TLS broker on loopback that asks for a client certificate of pki's CA.
export async function tlsBroker(pki: Pki, host: string, route: Route): Promise<TestBroker & { port: number; clientNames: string[] }> {
  const seen: Seen[] = [];
  const clientNames: string[] = [];
  const server = https.createServer({ key: pki.serverKey, cert: pki.serverCert, ca: pki.ca, requestCert: true, rejectUnauthorized: true });
  server.on("secureConnection", (s) => clientNames.push(String(s.getPeerCertificate().subject?.CN ?? "")));
  const broker = { seen, route, clientNames, port: 0, close: () => new Promise<void>((r) => server.close(() => r())) };
  attachRoutes(server, (req, res) => broker.route(req, res), seen);
  await new Promise<void>((r) => server.listen(0, host, r));
  broker.port = (server.address() as AddressInfo).port;
  return broker;
}

export function logger(): { lines: string[]; log: (m: string) => void } {
  const lines: string[] = [];
  return { lines, log: (m: string) => void lines.push(m) };
}
