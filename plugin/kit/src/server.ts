// Stand-in of the host kit's daemon-side types.
import type { z } from "zod";
import type { RpcRecord } from "./index.ts";

export interface PluginSessionOpenRequest {
  provider: string;
  cwd: string;
  env?: Record<string, string>;
  agentId: string;
  workspaceId?: string;
  purpose: string;
}

export interface HostAgent {
  id: string;
  provider: string;
  model?: string | null;
  cwd: string;
  workspaceId?: string | null;
  status?: string;
  archivedAt?: string | null;
}

export interface HostAgentEntry {
  agent: {
    id: string;
    provider: string;
    model?: string | null;
    cwd: string;
    providerUnavailable?: boolean;
  };
}

export interface HostWorkspace {
  id: string;
  workspaceDirectory?: string;
  projectRootPath: string;
}

export interface HostProviderModel {
  id: string;
  isDefault?: boolean;
  isSelectable?: boolean;
}

export interface HostProviderEntry {
  provider: string;
  enabled?: boolean;
  status?: string | { available?: boolean };
  models?: HostProviderModel[];
}

export interface HandoffPaseoApi {
  agents: {
    ref(id: string): {
      // Hosts answer with the record wrapped or with the record itself.
      refresh(): Promise<{ agent: HostAgent } | HostAgent | null>;
      send(text: string, options: { messageId: string }): Promise<unknown>;
    };
    list(filter: { includeArchived: boolean }): Promise<{ entries: HostAgentEntry[] }>;
  };
  workspaces: {
    ref(id: string): {
      refresh(): Promise<HostWorkspace | null>;
      agents: {
        create(options: { config: { provider: string; title: string; prompt: string } }): Promise<{ id: string }>;
      };
    };
  };
  providers: {
    snapshot(options?: { cwd?: string }): Promise<{ entries: HostProviderEntry[] }>;
  };
}

export interface PluginHookContext {
  paseo?: HandoffPaseoApi;
}

export type Remover = () => void;

export interface PluginServerContext {
  paseo?: HandoffPaseoApi;
  before(
    name: "agent.session_open",
    handler: (
      input: { request: PluginSessionOpenRequest },
      context: PluginHookContext,
    ) => Promise<PluginSessionOpenRequest | undefined | void>,
  ): Remover;
  on(name: "agent.created" | "agent.turn_ended", listener: (event: unknown, context: PluginHookContext) => void): Remover;
  handle<I extends z.ZodType, O extends z.ZodType>(
    record: RpcRecord<I, O>,
    handler: (input: z.infer<I>, context: PluginHookContext) => Promise<z.infer<O>>,
  ): void;
}
