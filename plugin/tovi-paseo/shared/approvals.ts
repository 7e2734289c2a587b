// The RPC by which the app asks the daemon for the broker's approval summary.
import { defineRpc } from "@getpaseo/plugin";
import { z } from "zod";

const count = z.number().int().min(0);

export const approvalsSummary = defineRpc({
  name: "approvals.summary",
  input: z.object({}),
  output: z.object({
    ok: z.boolean(),
    pending: count,
    pendingHandoffs: count,
    undeliveredHandoffs: count,
    url: z.string(),
  }),
});

export type ApprovalSummaryReply = z.infer<typeof approvalsSummary.output>;
export type ApprovalSummary = Omit<ApprovalSummaryReply, "ok">;

export const UNAVAILABLE_SUMMARY: ApprovalSummaryReply = {
  ok: false,
  pending: 0,
  pendingHandoffs: 0,
  undeliveredHandoffs: 0,
  url: "",
};
