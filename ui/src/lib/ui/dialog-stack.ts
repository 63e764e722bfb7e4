// The open modal windows, topmost last: Escape and focus belong to the top one
// only, so one Escape closes one window.
const stack: symbol[] = [];

export function pushDialog(): symbol {
  const id = Symbol('dialog');
  stack.push(id);
  return id;
}

export function popDialog(id: symbol): void {
  const i = stack.indexOf(id);
  if (i >= 0) stack.splice(i, 1);
}

export function isTopDialog(id: symbol): boolean {
  return stack.length > 0 && stack[stack.length - 1] === id;
}

// The elements inside `root` that take the keyboard focus, in tab order.
export function focusable(root: HTMLElement): HTMLElement[] {
  const sel = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  return Array.from(root.querySelectorAll<HTMLElement>(sel)).filter((el) => !el.hidden && el.getClientRects().length > 0);
}
