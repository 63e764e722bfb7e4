// A stand-in for the command bridge in tests: records every call and answers
// from a table of handlers by command name.
import { vi } from 'vitest';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export function fakeBridge() {
  const calls: Call[] = [];
  const handlers = new Map<string, Handler>();
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers.get(cmd);
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  });
  return {
    calls,
    invoke,
    on(cmd: string, h: Handler) {
      handlers.set(cmd, h);
      return this;
    },
    fail(cmd: string, text: string) {
      handlers.set(cmd, () => {
        throw text;
      });
      return this;
    },
    names: () => calls.map((c) => c.cmd),
  };
}
