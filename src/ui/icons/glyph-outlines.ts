// Generated from tools/icons (UPDATE_OUTLINES=1 npx vitest run tools/icons); do not edit.
export const soundOffOutlines: readonly string[] = ['', ''];
export const microphoneOutline = '';
