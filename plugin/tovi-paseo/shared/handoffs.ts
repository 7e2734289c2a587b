// The RPCs of the resume screen: the answered handoffs that wait for a
// resume, and the resume of one of them.
import { defineRpc } from "@getpaseo/plugin";
import { z } from "zod";

export const HANDOFFS_SCREEN_ID = "tovi-handoffs";

export const undeliveredHandoffItem = z.object({
  id: z.string(),
  project: z.string(),
  workId: z.string(),
  kind: z.string(),
  title: z.string(),
  status: z.string(),
  deliveryState: z.string(),
  decidedBy: z.string(),
  decidedAt: z.string().nullable(),
  resolutionNote: z.string(),
  attachmentCount: z.number().int().min(0),
  hasSecretFields: z.boolean(),
  paseoWorkspaceId: z.string(),
  paseoAgentId: z.string(),
  resumeContext: z.string(),
  url: z.string(),
});

export type UndeliveredHandoffItem = z.infer<typeof undeliveredHandoffItem>;

export const listUndeliveredHandoffs = defineRpc({
  name: "handoffs.list_undelivered",
  input: z.object({}),
  output: z.object({
    ok: z.boolean(),
    items: z.array(undeliveredHandoffItem),
    error: z.string().optional(),
  }),
});

export type ListUndeliveredReply = z.infer<typeof listUndeliveredHandoffs.output>;

export const resumeHandoff = defineRpc({
  name: "handoffs.resume",
  input: z.object({ handoffId: z.string().min(1).max(128) }),
  output: z.object({
    ok: z.boolean(),
    agentId: z.string().optional(),
    workspaceId: z.string().optional(),
    error: z.string().optional(),
  }),
});

export type ResumeReply = z.infer<typeof resumeHandoff.output>;
