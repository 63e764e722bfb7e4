import { describe, expect, it } from 'vitest';
import { isTopDialog, popDialog, pushDialog } from './dialog-stack';

describe('dialog stack', () => {
  it('gives Escape to the window opened last, then to the one below', () => {
    const search = pushDialog();
    const edit = pushDialog();
    expect(isTopDialog(edit)).toBe(true);
    expect(isTopDialog(search)).toBe(false);
    popDialog(edit);
    expect(isTopDialog(search)).toBe(true);
    popDialog(search);
    expect(isTopDialog(search)).toBe(false);
  });

  it('lets a window below close first without disturbing the top one', () => {
    const a = pushDialog();
    const b = pushDialog();
    popDialog(a);
    expect(isTopDialog(b)).toBe(true);
    popDialog(b);
  });
});
