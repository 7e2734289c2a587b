// The sidebar row: what waits for people on the broker's web side, and the
// answered handoffs of this host that wait for a resume.
import * as React from "react";
import { openExternalUrl, useRpc, type PluginSidebarItemProps } from "@getpaseo/plugin/client";
import { SidebarRow } from "@getpaseo/plugin/client/ui";
import { approvalsSummary, UNAVAILABLE_SUMMARY, type ApprovalSummaryReply } from "../shared/approvals.js";
import { HANDOFFS_SCREEN_ID } from "../shared/handoffs.js";

export const REFRESH_MS = 30000;

export function approvalsLabel(s: ApprovalSummaryReply): string {
  if (!s.ok) return "tovi-broker";
  if (s.undeliveredHandoffs > 0) {
    return s.pending > 0
      ? `tovi 待办 ${s.pending} · 续跑 ${s.undeliveredHandoffs}`
      : `tovi 续跑 ${s.undeliveredHandoffs}`;
  }
  return s.pending > 0 ? `tovi-broker 待办 ${s.pending}` : "tovi-broker";
}

// Only web addresses leave the app; the daemon has already kept plain http
// to a broker reached over the host socket.
export function isOpenableUrl(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:";
  } catch {
    return false;
  }
}

export function openBrokerUrl(url: string): void {
  if (!isOpenableUrl(url)) return;
  try {
    void Promise.resolve(openExternalUrl(url)).catch(() => {});
  } catch {
    // ignored
  }
}

export function ApprovalsItem(props: PluginSidebarItemProps) {
  const summary = useRpc(approvalsSummary);
  const [state, setState] = React.useState<ApprovalSummaryReply>(UNAVAILABLE_SUMMARY);
  React.useEffect(() => {
    let live = true;
    const refresh = () => {
      summary({})
        .catch(() => UNAVAILABLE_SUMMARY)
        .then((s) => {
          if (live) setState(s);
        });
    };
    refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  const onPress = () => {
    if (state.ok && state.undeliveredHandoffs > 0) props.openScreen(HANDOFFS_SCREEN_ID);
    else if (state.url !== "") openBrokerUrl(state.url);
    else props.openScreen(HANDOFFS_SCREEN_ID);
  };
  return (
    <SidebarRow
      title={approvalsLabel(state)}
      icon="ShieldCheck"
      active={props.currentScreen?.screenId === HANDOFFS_SCREEN_ID}
      onPress={onPress}
    />
  );
}
