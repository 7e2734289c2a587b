// The app side: the resume screen and the sidebar item.
import type { PluginClientContext } from "@getpaseo/plugin/client";
import { ApprovalsItem } from "./client/approvals-item.js";
import { HandoffResumeScreen } from "./client/handoff-resume-screen.js";
import { HANDOFFS_SCREEN_ID } from "./shared/handoffs.js";

export default function contribute(ctx: PluginClientContext): () => void {
  const removeScreen = ctx.addScreen({ id: HANDOFFS_SCREEN_ID, title: "tovi 待办与续跑", Component: HandoffResumeScreen });
  const removeItem = ctx.addSidebarFooterItem({ id: "approvals", title: "tovi-broker 审批", Component: ApprovalsItem });
  return () => {
    removeItem();
    removeScreen();
  };
}
