// The broker's approval summary behind the RPC "approvals.summary".
import { UNAVAILABLE_SUMMARY, type ApprovalSummary, type ApprovalSummaryReply } from "../shared/approvals.js";
import {
  brokerRequest,
  errorText,
  isObject,
  openableBrokerUrl,
  parseReply,
  type Logger,
  type ResolvedBrokerTarget,
} from "./broker-http.js";

function isCount(v: unknown): v is number {
  return typeof v === "number" && Number.isInteger(v) && v >= 0;
}

export async function fetchApprovalSummary(
  target: ResolvedBrokerTarget,
  timeoutMs: number,
  hostId: string,
): Promise<ApprovalSummary> {
  const host = hostId.trim();
  const query = host ? `?paseo_host=${encodeURIComponent(host)}` : "";
  const reply = parseReply(
    await brokerRequest(target, { method: "GET", path: `/v1/approvals/summary${query}` }, timeoutMs),
  );
  if (
    !isObject(reply) ||
    !isCount(reply.pending) ||
    typeof reply.url !== "string" ||
    (reply.pending_handoffs !== undefined && !isCount(reply.pending_handoffs)) ||
    (reply.undelivered_handoffs !== undefined && !isCount(reply.undelivered_handoffs))
  ) {
    throw new Error("broker reply has an unexpected shape");
  }
  return {
    pending: reply.pending,
    pendingHandoffs: (reply.pending_handoffs as number | undefined) ?? 0,
    undeliveredHandoffs: (reply.undelivered_handoffs as number | undefined) ?? 0,
    url: reply.url,
  };
}

export function makeSummaryHandler(
  fetchSummary: typeof fetchApprovalSummary,
  resolveTarget: () => ResolvedBrokerTarget | undefined,
  hostId: string,
  timeoutMs: number,
  log: Logger,
): () => Promise<ApprovalSummaryReply> {
  return async () => {
    try {
      const target = resolveTarget();
      if (!target) return { ...UNAVAILABLE_SUMMARY };
      const summary = await fetchSummary(target, timeoutMs, hostId);
      return { ok: true, ...summary, url: openableBrokerUrl(summary.url, target) };
    } catch (e) {
      log(`approval summary unavailable: ${errorText(e)}`);
      return { ...UNAVAILABLE_SUMMARY };
    }
  };
}
