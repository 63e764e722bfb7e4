// Pacing of long renders in the page: a note of megabytes is rendered and put
// into the page a piece at a time, with frames drawn in between, so that
// nothing else on the page waits long for it.

// How long a stretch of render work may run before the page gets a frame.
const WORK_MS = 8;

// When the current stretch of work began; cleared once the task that runs it
// has ended (a timer of 0 runs after it).
let stretch: number | null = null;

/**
 * Settles after the next frame has been drawn (or after 100 ms, for a window
 * that draws none while it is hidden).
 */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      resolve();
    };
    requestAnimationFrame(() => setTimeout(go, 0));
    setTimeout(go, 100);
  });
}

/**
 * A render's pause: goes on at once while the work of the current task is
 * short, and after the next frame once it has run for a few milliseconds.
 */
export async function framePause(): Promise<void> {
  const now = performance.now();
  if (stretch === null) {
    stretch = now;
    setTimeout(() => (stretch = null), 0);
  }
  if (now - stretch < WORK_MS) return;
  stretch = null;
  await nextFrame();
}

// How much HTML goes into the page before the next frame, in characters. The
// parse is quick; what the next frame pays is the layout of what was put in,
// and, whatever the amount, a repaint of the page around it. So the share
// grows while frames stay short and shrinks only when one runs long. Learnt
// across renders.
const SHARE_MIN = 16 * 1024;
const SHARE_MAX = 1 << 20;
let share = 64 * 1024;

/**
 * Puts slices of rendered HTML into `box` in their order, in place of what it
 * held: all at once when there is one, otherwise a share per frame, as long
 * as `current()` holds. Each slice is read by the parser on its own (see
 * `htmlSlices`), in the context of `box`.
 */
export async function putSlices(box: HTMLElement, slices: string[], current: () => boolean): Promise<void> {
  if (slices.length === 1) {
    box.innerHTML = slices[0];
    return;
  }
  box.replaceChildren();
  let i = 0;
  for (;;) {
    let used = 0;
    while (i < slices.length && (used === 0 || used + slices[i].length <= share)) {
      // Parsed straight into the box: a slice can hold more nodes than a
      // call can take as arguments.
      box.insertAdjacentHTML('beforeend', slices[i]);
      used += slices[i].length;
      i++;
    }
    if (i === slices.length) return;
    const put = performance.now();
    await nextFrame();
    if (!current()) return;
    const took = performance.now() - put;
    if (took < 50) share = Math.min(SHARE_MAX, Math.round(share * 1.5));
    else if (took > 120) share = Math.max(SHARE_MIN, Math.round(share / 2));
  }
}
