// What the stand-in app side talks to; tests replace the two functions.
import type { RpcRecord } from "./index.ts";

export const bridge = {
  call: async (record: RpcRecord, _input: unknown): Promise<unknown> => {
    throw new Error(`no handler for ${record.name}`);
  },
  openExternalUrl: async (_url: string): Promise<void> => {},
};
