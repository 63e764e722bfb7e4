// The command bridge: the page names a command, passes one object of named
// arguments, and gets the command's JSON result or its failure text.
//
// The request travels as JSON text: a script object handed to the shell as a
// value would reach the back end with its keys reordered. The reply is the
// back end's JSON text, parsed here, so the page sees it exactly as written.

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  }
}

const BRIDGE = 'verdalis';

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.[BRIDGE];
  if (!handler) throw 'The command bridge is not available';
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (e) {
    // The shell rejects with a script error carrying the failure text; the
    // page expects the text itself.
    throw e instanceof Error ? e.message : e;
  }
  return JSON.parse(reply as string) as T;
}
