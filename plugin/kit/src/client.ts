// Stand-in of the host kit's app-side interface. The bridge that carries RPC
// calls and outside addresses is set by the tests (./testing).
import type * as React from "react";
import type { z } from "zod";
import type { RpcRecord } from "./index.ts";
import { bridge } from "./bridge.ts";

export interface PluginSidebarItemProps {
  currentScreen?: { screenId: string };
  openScreen(screenId: string): void;
}

export interface PluginScreenProps {
  host: { id: string };
  layout: { compact: boolean };
  navigation?: { openAgent(target: { agentId: string; serverId: string }): void };
  theme: { colors: { surface0: string } };
}

export type Remover = () => void;

export interface PluginClientContext {
  addScreen(screen: { id: string; title: string; Component: React.ComponentType<PluginScreenProps> }): Remover;
  addSidebarFooterItem(item: {
    id: string;
    title: string;
    Component: React.ComponentType<PluginSidebarItemProps>;
  }): Remover;
}

export function useRpc<I extends z.ZodType, O extends z.ZodType>(
  record: RpcRecord<I, O>,
): (input: z.infer<I>) => Promise<z.infer<O>> {
  return (input) => bridge.call(record, input) as Promise<z.infer<O>>;
}

export function openExternalUrl(url: string): Promise<void> {
  return bridge.openExternalUrl(url);
}
