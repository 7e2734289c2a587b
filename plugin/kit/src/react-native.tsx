// Stand-in native views: a scrolling container and toasts the tests can read.
import * as React from "react";

export interface ScrollViewProps {
  style?: Record<string, unknown>;
  contentContainerStyle?: Record<string, unknown>;
  children?: React.ReactNode;
}
export function ScrollView(props: ScrollViewProps) {
  return React.createElement("ScrollView", props);
}

export const toasts: { kind: "error" | "success"; text: string }[] = [];

export function useToast() {
  return {
    error: (text: string) => void toasts.push({ kind: "error", text }),
    show: (text: string, options?: { variant?: "success" }) =>
      void toasts.push({ kind: options?.variant === "success" ? "success" : "error", text }),
  };
}
