// The session-environment requests: the host socket's POST /v1/session-env,
// and on an enrolled machine the project resolution and GET /v1/env.
import {
  brokerRequest,
  BrokerHttpError,
  isHeaderSafe,
  isObject,
  parseReply,
  type Env,
  type Logger,
  type RemoteBrokerTarget,
  type ResolvedBrokerTarget,
} from "./broker-http.js";
import { readGitRemotes } from "./git-remotes.js";

export const PROJECT_NAME_RULE = /^[a-z0-9][a-z0-9-]{0,62}$/;

export interface SessionEnvResponse {
  identity: string;
  env: Record<string, string>;
  forward: string[];
}

export interface ProjectMatch {
  project: string;
  remote: string;
}

const SHAPE = "broker reply has an unexpected shape";

function isTextMap(v: unknown): v is Record<string, string> {
  return isObject(v) && Object.values(v).every((x) => typeof x === "string");
}

export async function fetchSessionEnv(
  target: ResolvedBrokerTarget,
  body: { provider: string; cwd: string },
  timeoutMs: number,
): Promise<SessionEnvResponse> {
  const reply = parseReply(
    await brokerRequest(target, { method: "POST", path: "/v1/session-env", body: { provider: body.provider, cwd: body.cwd } }, timeoutMs),
  );
  if (
    !isObject(reply) ||
    typeof reply.identity !== "string" ||
    !isTextMap(reply.env) ||
    !Array.isArray(reply.forward) ||
    !reply.forward.every((x) => typeof x === "string")
  ) {
    throw new Error(SHAPE);
  }
  return { identity: reply.identity, env: reply.env, forward: reply.forward as string[] };
}

export async function fetchProjectResolve(
  target: ResolvedBrokerTarget,
  remotes: string[],
  timeoutMs: number,
): Promise<ProjectMatch[]> {
  const reply = parseReply(
    await brokerRequest(target, { method: "POST", path: "/v1/project/resolve", body: { remotes } }, timeoutMs),
  );
  if (!isObject(reply) || !Array.isArray(reply.matches)) throw new Error(SHAPE);
  const matches: ProjectMatch[] = [];
  for (const m of reply.matches) {
    if (isObject(m) && typeof m.project === "string" && typeof m.remote === "string") {
      matches.push({ project: m.project, remote: m.remote });
    }
  }
  return matches;
}

export async function fetchEnv(
  target: ResolvedBrokerTarget,
  headers: Record<string, string>,
  timeoutMs: number,
): Promise<Record<string, string>> {
  const reply = parseReply(await brokerRequest(target, { method: "GET", path: "/v1/env", headers }, timeoutMs));
  if (!isObject(reply) || !isTextMap(reply.env)) throw new Error(SHAPE);
  return reply.env;
}

interface ChosenProject {
  name: string;
  fromRepo: boolean;
}

async function chooseProject(
  target: RemoteBrokerTarget,
  request: { cwd: string; env?: Record<string, string> },
  processEnv: Env,
  timeoutMs: number,
  log: Logger,
): Promise<ChosenProject | undefined> {
  const own = request.env?.TOVI_PROJECT?.trim();
  const named = own ? own : processEnv.TOVI_PROJECT?.trim();
  if (named && PROJECT_NAME_RULE.test(named)) return { name: named, fromRepo: false };
  const remotes = readGitRemotes(request.cwd);
  if (remotes.length === 0) return undefined;
  let matches: ProjectMatch[];
  try {
    matches = await fetchProjectResolve(target, remotes, timeoutMs);
  } catch (e) {
    if (e instanceof BrokerHttpError && [400, 404, 405].includes(e.status)) return undefined;
    throw e;
  }
  const names = [...new Set(matches.map((m) => m.project).filter((p) => PROJECT_NAME_RULE.test(p)))];
  if (names.length === 1) return { name: names[0], fromRepo: true };
  if (names.length > 1) log(`仓库远程地址匹配到多个项目（${names.join(", ")}），未自动选择项目`);
  return undefined;
}

export async function fetchRemoteSessionEnv(
  target: RemoteBrokerTarget,
  request: { cwd: string; env?: Record<string, string> },
  processEnv: Env,
  timeoutMs: number,
  log: Logger,
): Promise<SessionEnvResponse> {
  const project = await chooseProject(target, request, processEnv, timeoutMs, log);
  const headers: Record<string, string> = {};
  if (request.cwd && isHeaderSafe(request.cwd)) headers["x-tovi-cwd"] = request.cwd;
  if (project) {
    headers["x-tovi-project"] = project.name;
    if (project.fromRepo) headers["x-tovi-project-source"] = "repo";
  }
  const env = await fetchEnv(target, headers, timeoutMs);
  return { identity: target.host ?? "remote", env, forward: [] };
}
