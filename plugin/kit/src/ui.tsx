// Stand-in UI components: each renders one host element carrying its props,
// so tests can find them by title, hint and disabled state.
import * as React from "react";

export interface SidebarRowProps {
  title: string;
  icon?: string;
  active?: boolean;
  onPress?: () => void;
}
export function SidebarRow(props: SidebarRowProps) {
  return React.createElement("SidebarRow", props);
}

export interface SettingsSectionProps {
  title: string;
  children?: React.ReactNode;
}
export function SettingsSection(props: SettingsSectionProps) {
  return React.createElement("SettingsSection", props);
}

export function SettingsCard(props: { children?: React.ReactNode }) {
  return React.createElement("SettingsCard", props);
}

export interface SettingsActionProps {
  title: string;
  hint?: string;
  error?: string;
  buttonLabel: string;
  disabled?: boolean;
  onPress?: () => void;
}
export function SettingsAction(props: SettingsActionProps) {
  return React.createElement("SettingsAction", props);
}

export interface SettingsRowProps {
  title: string;
  hint?: string;
  children?: React.ReactNode;
}
export function SettingsRow(props: SettingsRowProps) {
  return React.createElement("SettingsRow", props);
}
