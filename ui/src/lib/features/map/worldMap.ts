// The world map's arithmetic and texts, apart from the DOM: zoom and pan in map
// units, the tooltip's placement and wording, and the classes of a shape.
import { activityLevel, isRecent, type MapStat } from '$lib/stores/vault.svelte';

export const MAP_WIDTH = 800;
export const MAP_HEIGHT = 387;
export const ZOOM_FACTOR = 1.15;
export const MIN_SCALE = 1;
export const MAX_SCALE = 10;

export interface Transform {
  scale: number;
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const IDENTITY: Transform = { scale: 1, x: 0, y: 0 };

// The group's transform attribute; String() gives each number's shortest form.
export function transformAttr(t: Transform): string {
  return `translate(${String(t.x)}, ${String(t.y)}) scale(${String(t.scale)})`;
}

// The reset button is offered whenever the view is not the initial one: a map
// dragged at scale 1 would otherwise stay offset with no way back.
export function isMoved(t: Transform): boolean {
  return t.scale !== 1 || t.x !== 0 || t.y !== 0;
}

// One wheel step around the pointer: the map point under it stays put.
export function wheelZoom(t: Transform, deltaY: number, pointerX: number, pointerY: number, rect: Rect): Transform {
  const factor = deltaY < 0 ? ZOOM_FACTOR : 1 / ZOOM_FACTOR;
  const scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, t.scale * factor));
  const mx = ((pointerX - rect.left) / rect.width) * MAP_WIDTH;
  const my = ((pointerY - rect.top) / rect.height) * MAP_HEIGHT;
  const ratio = scale / t.scale;
  return { scale, x: mx - (mx - t.x) * ratio, y: my - (my - t.y) * ratio };
}

export interface DragStart {
  x: number;
  y: number;
  transformX: number;
  transformY: number;
}

// Panning follows the pointer in map units, unlimited and not divided by the scale.
export function dragTo(t: Transform, start: DragStart, pointerX: number, pointerY: number, rect: Rect): Transform {
  return {
    scale: t.scale,
    x: start.transformX + ((pointerX - start.x) / rect.width) * MAP_WIDTH,
    y: start.transformY + ((pointerY - start.y) / rect.height) * MAP_HEIGHT,
  };
}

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

// The class a shape gets from its statistics when the map is drawn.
export function shapeClasses(stat: MapStat | undefined, kind: 'path' | 'circle', now: number = Date.now()): string[] {
  const prefix = kind === 'path' ? 'activity-' : 'microstate-';
  if (!stat || !(stat.noteCount > 0)) return [`${prefix}none`];
  const classes = [prefix + activityLevel(stat.noteCount)];
  if (kind === 'path' && isRecent(stat.lastUpdated, now)) classes.push('fresh');
  return classes;
}

// The canvas a flag is drawn on to be sampled: its natural size, where sizes of
// 0 (an SVG without its own) count as 100 by 60. A flag whose natural size is
// only its view box (5 by 3 for Germany) is drawn larger, in proportion, so the
// sampled pixel lies inside a stripe rather than on an antialiased edge.
export function flagCanvasSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const w = naturalWidth || 100;
  const h = naturalHeight || 60;
  const scale = w < 100 ? 100 / w : 1;
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

// The pixel whose colour the arrow takes: near the top, towards the arrow's side.
export function flagSamplePoint(width: number, height: number, side: ArrowSide): { x: number; y: number } {
  const at = side === 'left' ? 0.1 : side === 'right' ? 0.9 : 0.5;
  return { x: Math.floor(width * at), y: Math.floor(Math.min(10, height * 0.15)) };
}

let svgText: string | null = null;

// The map file, requested once per page life.
export async function fetchWorldSvg(): Promise<string> {
  if (svgText !== null) {
    console.log('Using cached SVG');
    return svgText;
  }
  console.log('Fetching SVG from server...');
  const response = await fetch('/maps/world.svg');
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  svgText = await response.text();
  console.log('SVG fetched and cached, size:', svgText.length);
  return svgText;
}

// Whether the map of the latest mount has been drawn (or has failed). Commands
// run one at a time and the window paints only between them, so the dashboard
// holds its slow activity request until the map is on screen.
let drawn: Promise<void> = Promise.resolve();
let markDrawn: () => void = () => {};

export function mapDrawing(): void {
  drawn = new Promise<void>((resolve) => (markDrawn = resolve));
}

export function mapDrawn(): void {
  markDrawn();
}

// Settles once the current map is drawn, or after `limitMs` at the latest.
export function whenMapDrawn(limitMs = 3000): Promise<void> {
  return Promise.race([drawn, new Promise<void>((resolve) => setTimeout(resolve, limitMs))]);
}
