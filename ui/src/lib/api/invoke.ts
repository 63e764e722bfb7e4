// The command bridge: the page names a command, passes one object of named
// arguments, and gets the command's JSON result or its failure text.
//
// The request travels as JSON text: a script object handed to the shell as a
// value would reach the back end with its keys reordered. The reply arrives
// as the bytes of the back end's JSON text (UTF-8), decoded and parsed here,
// so the page sees it exactly as written; bytes cross between the processes
// far faster than a string value, which is copied and converted on the way.

interface Bridge {
  postMessage(message: string): Promise<Uint8Array>;
}

declare global {
  interface Window {
    verdalisBridge?: Bridge;
  }
}

const decoder = new TextDecoder();

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.verdalisBridge;
  if (!bridge) throw 'The command bridge is not available';
  let reply: Uint8Array;
  try {
    reply = await bridge.postMessage(JSON.stringify({ cmd, args }));
  } catch (e) {
    // The shell rejects with the failure text; should a script error come
    // instead, the page still expects the text itself.
    throw e instanceof Error ? e.message : e;
  }
  return JSON.parse(decoder.decode(reply)) as T;
}
