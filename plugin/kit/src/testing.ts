// Test hooks of the stand-in kit; the plugin never imports this module.
export { bridge } from "./bridge.ts";
export { toasts } from "./react-native.tsx";
