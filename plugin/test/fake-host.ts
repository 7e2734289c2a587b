// A host of the test's own: the agent, workspace and provider API the poller
// calls, and a server context that records registrations and runs RPCs
// through their schemas as the host does.
import type { RpcRecord } from "@getpaseo/plugin";
import type {
  HandoffPaseoApi,
  HostAgent,
  HostAgentEntry,
  HostProviderEntry,
  HostWorkspace,
  PluginHookContext,
  PluginServerContext,
} from "@getpaseo/plugin/server";

export interface FakeApi extends HandoffPaseoApi {
  calls: string[];
  agents_: Map<string, HostAgent>;
  workspaces_: Map<string, HostWorkspace>;
  entries: HostAgentEntry[];
  providerEntries: HostProviderEntry[];
  sent: { agentId: string; text: string; messageId: string }[];
  created: { workspaceId: string; config: { provider: string; title: string; prompt: string } }[];
  failRefresh?: string;
  // Answer a refresh with the agent record itself, not wrapped.
  flatRefresh?: boolean;
  failSend?: string;
  failCreate?: string;
}

export function createFakePaseoApi(): FakeApi {
  const api: FakeApi = {
    calls: [],
    agents_: new Map(),
    workspaces_: new Map(),
    entries: [],
    providerEntries: [],
    sent: [],
    created: [],
    agents: {
      ref: (id) => ({
        refresh: async () => {
          api.calls.push(`agents.ref(${id}).refresh`);
          if (api.failRefresh) throw new Error(api.failRefresh);
          const a = api.agents_.get(id);
          if (!a) return null;
          return api.flatRefresh ? a : { agent: a };
        },
        send: async (text, { messageId }) => {
          api.calls.push(`agents.ref(${id}).send`);
          if (api.failSend) throw new Error(api.failSend);
          api.sent.push({ agentId: id, text, messageId });
        },
      }),
      list: async () => {
        api.calls.push("agents.list");
        return { entries: api.entries };
      },
    },
    workspaces: {
      ref: (id) => ({
        refresh: async () => {
          api.calls.push(`workspaces.ref(${id}).refresh`);
          return api.workspaces_.get(id) ?? null;
        },
        agents: {
          create: async ({ config }) => {
            api.calls.push(`workspaces.ref(${id}).agents.create`);
            if (api.failCreate) throw new Error(api.failCreate);
            api.created.push({ workspaceId: id, config });
            return { id: `new-${api.created.length}` };
          },
        },
      }),
    },
    providers: {
      snapshot: async (options) => {
        api.calls.push(`providers.snapshot(${options?.cwd ?? ""})`);
        return { entries: api.providerEntries };
      },
    },
  };
  return api;
}

type Handler = (input: unknown, ctx: PluginHookContext) => Promise<unknown>;

export interface FakeServerContext extends PluginServerContext {
  log: string[];
  hooks: Map<string, Handler>;
  listeners: Map<string, (event: unknown, ctx: PluginHookContext) => void>;
  rpcs: Map<string, { record: RpcRecord; handler: Handler }>;
  fire(name: string, input: unknown, ctx?: PluginHookContext): Promise<unknown>;
  emit(name: string, ctx?: PluginHookContext): void;
  callRpc(name: string, input: unknown, ctx?: PluginHookContext): Promise<unknown>;
}

export function createFakeServerContext(paseo?: HandoffPaseoApi): FakeServerContext {
  const ctx: FakeServerContext = {
    paseo,
    log: [],
    hooks: new Map(),
    listeners: new Map(),
    rpcs: new Map(),
    before(name, handler) {
      ctx.log.push(`before ${name}`);
      ctx.hooks.set(name, handler as Handler);
      return () => {
        ctx.log.push(`remove before ${name}`);
        ctx.hooks.delete(name);
      };
    },
    on(name, listener) {
      ctx.log.push(`on ${name}`);
      ctx.listeners.set(name, listener);
      return () => {
        ctx.log.push(`remove on ${name}`);
        ctx.listeners.delete(name);
      };
    },
    handle(record, handler) {
      ctx.log.push(`handle ${record.name}`);
      ctx.rpcs.set(record.name, { record, handler: handler as Handler });
    },
    fire: (name, input, c = {}) => ctx.hooks.get(name)!(input, c),
    emit: (name, c = {}) => ctx.listeners.get(name)!({}, c),
    async callRpc(name, input, c = {}) {
      const { record, handler } = ctx.rpcs.get(name)!;
      return record.output.parse(await handler(record.input.parse(input), c));
    },
  };
  return ctx;
}
