// The tooltip's placement beside the pointer and its wording.
import { isRecent, type MapStat } from '$lib/stores/vault.svelte';

export type Placement = 'bottom' | 'top';
export type ArrowSide = 'left' | 'right' | 'center';

export interface TooltipPlace {
  left: number;
  top: number;
  placement: Placement;
  arrowSide: ArrowSide;
}

const TIP_WIDTH = 360;
const TIP_HEIGHT = 320;
const TIP_GAP = 15;

// Where the tooltip opens for a pointer at (px, py) in a window of w by h.
export function placeTooltip(px: number, py: number, w: number, h: number): TooltipPlace {
  const roomLeft = px;
  const roomRight = w - px;
  const side = TIP_WIDTH + TIP_GAP;
  let left: number;
  let arrowSide: ArrowSide;
  if (roomLeft > roomRight && roomLeft > side) {
    left = px - side;
    arrowSide = 'right';
  } else if (roomRight > side) {
    left = px + TIP_GAP;
    arrowSide = 'left';
  } else {
    left = Math.max(Math.min(px - TIP_WIDTH / 2, w - TIP_WIDTH - 10), 10);
    arrowSide = 'center';
  }
  const tall = TIP_HEIGHT + TIP_GAP;
  let top: number;
  let placement: Placement;
  if (h - py > tall) {
    top = py + TIP_GAP;
    placement = 'bottom';
  } else if (py > tall) {
    top = py - tall;
    placement = 'top';
  } else {
    top = py + TIP_GAP;
    placement = 'bottom';
  }
  return { left, top, placement, arrowSide };
}

export interface CountLine {
  count: number;
  unit: ' note' | ' notes';
  fresh: boolean;
  updated: string | null;
}

// The tooltip's count row, or null for "No notes yet".
export function countLine(stat: MapStat | undefined, now: number = Date.now()): CountLine | null {
  if (!stat) return null;
  return {
    count: stat.noteCount,
    unit: stat.noteCount === 1 ? ' note' : ' notes',
    fresh: isRecent(stat.lastUpdated, now),
    updated: stat.lastUpdated ? stat.lastUpdated : null,
  };
}

// The summary after the bold name: a summary that begins with the name (as
// Australia's does) loses that much, then one comma and any white space.
export function summaryRest(name: string, summary: string): string {
  if (!summary.toLowerCase().startsWith(name.toLowerCase())) return summary;
  return summary.slice(name.length).replace(/^,?\s*/, '');
}
