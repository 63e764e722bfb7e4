import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipState } from './tooltipState.svelte';

const W = 1400;
const H = 900;

// What the tooltip draws from: `null` while nothing is shown.
const shown = (tip: TooltipState) =>
  tip.tooltipVisible && tip.hoveredCode ? `${tip.hoveredCode}${tip.fadingOut ? ' fading' : ''}` : null;

describe('the tooltip over the map', () => {
  let tip: TooltipState;
  beforeEach(() => {
    vi.useFakeTimers();
    tip = new TooltipState();
  });
  afterEach(() => vi.useRealTimers());
  const wait = (ms: number) => vi.advanceTimersByTime(ms);
  const enter = (code: string) => tip.enterCountry(code, 300, 100, W, H);
  // The pointer has rested on the country until its tooltip opened.
  const opened = (code: string) => {
    enter(code);
    wait(200);
  };

  it('opens 200 ms after the pointer enters, placed by the pointer, then switches country at once', () => {
    tip.enterCountry('DE', 1000, 700, W, H);
    expect(tip).toMatchObject({ hoveredCode: 'DE', tooltipLeft: 625, tooltipTop: 365, placement: 'top', arrowSide: 'right' });
    wait(199);
    expect(shown(tip)).toBeNull();
    wait(1);
    expect(shown(tip)).toBe('DE');
    tip.leaveCountry();
    tip.enterCountry('FR', 300, 100, W, H);
    expect(shown(tip)).toBe('FR');
    expect(tip).toMatchObject({ tooltipLeft: 315, tooltipTop: 115, placement: 'bottom', arrowSide: 'left' });
    // The hide of the country left behind was cancelled by the enter.
    wait(1000);
    expect(shown(tip)).toBe('FR');
  });

  it('never opens for a pointer that passes through in under 200 ms', () => {
    enter('DE');
    wait(150);
    tip.leaveCountry();
    wait(1000);
    expect(shown(tip)).toBeNull();
  });

  it('fades 150 ms after the pointer leaves and is gone 150 ms later; an enter during the fade keeps it', () => {
    opened('DE');
    tip.leaveCountry();
    wait(149);
    expect(shown(tip)).toBe('DE');
    wait(1);
    expect(shown(tip)).toBe('DE fading');
    wait(150);
    expect(shown(tip)).toBeNull();
    expect(tip.hoveredCode).toBeNull();

    opened('DE');
    tip.leaveCountry();
    wait(200);
    expect(shown(tip)).toBe('DE fading');
    enter('AT');
    wait(1000);
    expect(shown(tip)).toBe('AT');
  });

  it('stays while the pointer is on the tooltip, and hides once it leaves it', () => {
    opened('DE');
    tip.leaveCountry();
    wait(100);
    tip.enterTooltip();
    wait(1000);
    expect(shown(tip)).toBe('DE');
    tip.leaveTooltip();
    wait(150);
    expect(shown(tip)).toBe('DE fading');
    wait(150);
    expect(shown(tip)).toBeNull();
  });

  it('a shape entered from the tooltip counts the pointer as off the tooltip', () => {
    // The tooltip is rebuilt for the new country and never sees the pointer leave it.
    opened('DE');
    tip.enterTooltip();
    enter('AT');
    tip.leaveCountry();
    wait(300);
    expect(shown(tip)).toBeNull();
  });

  it('hides at once, and for good, when the map is left by a click or a key', () => {
    enter('DE');
    tip.hideNow();
    wait(1000);
    expect(tip.hoveredCode).toBeNull();
    expect(shown(tip)).toBeNull();

    opened('DE');
    tip.enterTooltip();
    tip.hideNow();
    expect(shown(tip)).toBeNull();
    // Nothing of the old hover lingers: the next country waits its 200 ms again.
    enter('AT');
    expect(shown(tip)).toBeNull();
    wait(200);
    expect(shown(tip)).toBe('AT');
  });
});
