// A stand-in for the command bridge in tests: records every call and answers
// from a table of handlers by command name.
//
// Importing this module puts the stand-in in the bridge's place: every call of
// lib/api/invoke goes to `bridge.current`, which each test sets to a fake of
// its own. Import it before the modules under test: loaded first, they keep
// the real bridge, whose calls fail in tests ("window is not defined").
import { vi } from 'vitest';

vi.mock('$lib/api/invoke', () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => bridge.current!.invoke(cmd, args),
}));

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

export type FakeBridge = ReturnType<typeof fakeBridge>;

export const bridge: { current: FakeBridge | null } = { current: null };
