// The screen that links to the broker's todo page and lists the answered
// handoffs of this host that wait for a resume, each with a button that
// resumes it in a new agent in its recorded workspace.
import * as React from "react";
import { useRpc, type PluginScreenProps } from "@getpaseo/plugin/client";
import { ScrollView, useToast } from "@getpaseo/plugin/client/react-native";
import { SettingsAction, SettingsCard, SettingsRow, SettingsSection } from "@getpaseo/plugin/client/ui";
import { approvalsSummary, UNAVAILABLE_SUMMARY, type ApprovalSummaryReply } from "../shared/approvals.js";
import { listUndeliveredHandoffs, resumeHandoff, type UndeliveredHandoffItem } from "../shared/handoffs.js";
import { openBrokerUrl } from "./approvals-item.js";

export const PREVIEW_CHARS = 140;

const STATUS_LABELS: Record<string, string> = { completed: "已通过", rejected: "已打回", canceled: "已取消" };
const KIND_LABELS: Record<string, string> = { config: "配置/密钥", qa: "验收", decision: "拍板", general: "人工待办" };

export function preview(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  if (flat.length <= PREVIEW_CHARS) return flat;
  let end = PREVIEW_CHARS - 1;
  const last = flat.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return `${flat.slice(0, end)}…`;
}

export function itemHint(item: UndeliveredHandoffItem): string {
  const parts = [
    `项目：${item.project}`,
    `状态：${STATUS_LABELS[item.status] ?? item.status}`,
    `类型：${KIND_LABELS[item.kind] ?? item.kind}`,
  ];
  if (item.decidedBy) parts.push(`处理人：${item.decidedBy}`);
  if (item.attachmentCount > 0) parts.push(`截图 ${item.attachmentCount} 张`);
  if (item.hasSecretFields) parts.push("含已入库密钥");
  const lines = [parts.join(" · ")];
  if (item.resolutionNote.trim()) lines.push(`说明：${preview(item.resolutionNote)}`);
  else if (item.resumeContext.trim()) lines.push(`续跑上下文：${preview(item.resumeContext)}`);
  return lines.join("\n");
}

function failureText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

export function HandoffResumeScreen(props: PluginScreenProps) {
  const summaryRpc = useRpc(approvalsSummary);
  const listRpc = useRpc(listUndeliveredHandoffs);
  const resumeRpc = useRpc(resumeHandoff);
  const toast = useToast();
  const [summary, setSummary] = React.useState<ApprovalSummaryReply>(UNAVAILABLE_SUMMARY);
  const [items, setItems] = React.useState<UndeliveredHandoffItem[]>([]);
  const [loading, setLoading] = React.useState(true);
  const [loadError, setLoadError] = React.useState<string | undefined>();
  const [resumingId, setResumingId] = React.useState<string | undefined>();
  const [itemErrors, setItemErrors] = React.useState<Record<string, string>>({});
  const [lastResume, setLastResume] = React.useState<{ title: string; agentId: string } | undefined>();
  const resuming = React.useRef(false);
  const live = React.useRef(true);

  const refresh = React.useCallback(async () => {
    setLoading(true);
    setLoadError(undefined);
    const [s, list] = await Promise.allSettled([summaryRpc({}).catch(() => UNAVAILABLE_SUMMARY), listRpc({})]);
    if (!live.current) return;
    if (list.status === "fulfilled") {
      setSummary(s.status === "fulfilled" ? s.value : UNAVAILABLE_SUMMARY);
      if (list.value.ok) {
        setItems(list.value.items);
      } else {
        setItems([]);
        setLoadError(list.value.error || "无法获取待续跑结果");
      }
    } else {
      setLoadError(failureText(list.reason, "刷新失败"));
    }
    setLoading(false);
  }, []);

  React.useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, []);

  const openAgent = (agentId: string) => props.navigation?.openAgent({ agentId, serverId: props.host.id });

  const resume = async (item: UndeliveredHandoffItem) => {
    if (resuming.current) return;
    resuming.current = true;
    setResumingId(item.id);
    setItemErrors((e) => ({ ...e, [item.id]: "" }));
    try {
      const reply = await resumeRpc({ handoffId: item.id });
      if (!reply.ok) {
        const text = reply.error || "一键续跑失败";
        setItemErrors((e) => ({ ...e, [item.id]: text }));
        toast.error(text);
      } else {
        setItems((list) => list.filter((i) => i.id !== item.id));
        if (reply.agentId) {
          setLastResume({ title: item.title, agentId: reply.agentId });
          toast.show(`已在原 workspace 创建续跑会话：${item.title}`, { variant: "success" });
          if (props.navigation) openAgent(reply.agentId);
        } else {
          toast.show(`已续跑：${item.title}`, { variant: "success" });
        }
        void refresh();
      }
    } catch (e) {
      const text = failureText(e, "一键续跑失败");
      setItemErrors((errors) => ({ ...errors, [item.id]: text }));
      toast.error(text);
    } finally {
      resuming.current = false;
      setResumingId(undefined);
    }
  };

  const compact = props.layout.compact;
  const backlogHint = !summary.ok
    ? "暂未连接到 tovi-broker"
    : summary.pending > 0
      ? `当前共有 ${summary.pending} 项待处理（其中人工待办 ${summary.pendingHandoffs} 项）`
      : "当前后台暂无待审批或待处理人工待办";

  let listSection: React.ReactNode;
  if (loading && items.length === 0) {
    listSection = <SettingsRow title="正在加载待续跑结果..." />;
  } else if (loadError) {
    listSection = <SettingsRow title="加载待续跑列表失败" hint={loadError} />;
  } else if (items.length === 0) {
    listSection = (
      <SettingsRow
        title="暂无待续跑的人工结果"
        hint="当原 Paseo 会话已关闭且人工在后台提交了结果时，会展示在这里供一键在原 workspace 新开会话续跑。"
      />
    );
  } else {
    listSection = items.map((item) => (
      <SettingsCard key={item.id}>
        <SettingsAction
          title={`[${item.project}] ${item.title}`}
          hint={itemHint(item)}
          error={itemErrors[item.id] || undefined}
          buttonLabel={resumingId === item.id ? "续跑中..." : "一键在原 workspace 续跑"}
          disabled={resumingId !== undefined}
          onPress={() => void resume(item)}
        />
        {item.url ? (
          <SettingsAction title="查看后台详情" hint={item.id} buttonLabel="打开链接" onPress={() => openBrokerUrl(item.url)} />
        ) : null}
      </SettingsCard>
    ));
  }

  return (
    <ScrollView
      style={{ backgroundColor: props.theme.colors.surface0 }}
      contentContainerStyle={{ padding: compact ? 16 : 24, gap: compact ? 12 : 16 }}
    >
      <SettingsSection title="tovi 后台待办">
        <SettingsCard>
          <SettingsAction
            title="打开 tovi 后台待办页"
            hint={backlogHint}
            buttonLabel="打开后台"
            disabled={summary.url === ""}
            onPress={() => openBrokerUrl(summary.url)}
          />
          <SettingsAction
            title="待续跑人工结果"
            hint={items.length > 0 ? `共有 ${items.length} 条原会话已关闭的人工结果等待续跑` : "暂无待续跑结果"}
            buttonLabel={loading ? "刷新中..." : "刷新"}
            disabled={loading}
            onPress={() => void refresh()}
          />
        </SettingsCard>
      </SettingsSection>
      {lastResume ? (
        <SettingsSection title="最近续跑">
          <SettingsCard>
            <SettingsAction
              title={lastResume.title}
              hint={`已创建新会话（${lastResume.agentId}）`}
              buttonLabel="打开会话"
              disabled={!props.navigation}
              onPress={() => openAgent(lastResume.agentId)}
            />
          </SettingsCard>
        </SettingsSection>
      ) : null}
      <SettingsSection title="待续跑清单">{listSection}</SettingsSection>
    </ScrollView>
  );
}
