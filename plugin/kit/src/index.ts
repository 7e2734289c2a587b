// Stand-in of the host kit's root module: RPC records.
import type { z } from "zod";

export interface RpcRecord<I extends z.ZodType = z.ZodType, O extends z.ZodType = z.ZodType> {
  readonly name: string;
  readonly input: I;
  readonly output: O;
}

export function defineRpc<I extends z.ZodType, O extends z.ZodType>(record: {
  name: string;
  input: I;
  output: O;
}): RpcRecord<I, O> {
  return { name: record.name, input: record.input, output: record.output };
}
