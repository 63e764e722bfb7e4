// What each icon draws on its 24-unit square, as the shapes' own attributes.
// Outline icons are stroked as a whole in the text colour (Icon.svelte sets
// that on the <svg>); the others colour their shapes themselves.

export interface Shape {
  tag: 'path' | 'circle' | 'rect';
  attrs: Record<string, string | number>;
}

export interface Drawing {
  outline: boolean;
  shapes: Shape[];
}

const path = (d: string, attrs: Record<string, string | number> = {}): Shape => ({ tag: 'path', attrs: { ...attrs, d } });
// A line with round ends and corners, as most icons draw.
const round = (d: string) => path(d, { 'stroke-linecap': 'round', 'stroke-linejoin': 'round' });
const outline = (...shapes: Shape[]): Drawing => ({ outline: true, shapes });

export const DRAWINGS = {
  'arrow-up': outline(round('M12 19V5m0 0l-6 6m6-6l6 6')),
  'chevron-down': outline(round('M19 9l-7 7-7-7')),
  'chevron-left': outline(round('M15 19l-7-7 7-7')),
  'chevron-right': outline(round('m9 5 7 7-7 7')),
  close: outline(round('M6 18L18 6M6 6l12 12')),
  folder: outline(round('M3 7a2 2 0 012-2h4l2 2h8a2 2 0 012 2v8a2 2 0 01-2 2H5a2 2 0 01-2-2V7z')),
  image: outline(
    { tag: 'rect', attrs: { x: 3, y: 3, width: 18, height: 18, rx: 2 } },
    { tag: 'circle', attrs: { cx: 8.5, cy: 8.5, r: 1.5 } },
    round('M21 15l-5-5L5 21'),
  ),
  moon: outline(round('M20.354 15.354A9 9 0 018.646 3.646 9.003 9.003 0 0012 21a9.003 9.003 0 008.354-5.646z')),
  pencil: outline(round('M15.232 5.232l3.536 3.536M4 20h4L18.768 9.232a2.5 2.5 0 00-3.536-3.536L4 16v4z')),
  'pencil-square': outline(
    round('M11 5H6a2 2 0 00-2 2v11a2 2 0 002 2h11a2 2 0 002-2v-5m-1.414-9.414a2 2 0 112.828 2.828L11.828 15H9v-2.828l8.586-8.586z'),
  ),
  plus: outline(round('M12 4v16m8-8H4')),
  refresh: outline(round('M4 4v5h5M20 20v-5h-5M5.1 15a7 7 0 0 0 12.9 1.9M18.9 9A7 7 0 0 0 6 7.1')),
  search: outline({ tag: 'circle', attrs: { cx: 11, cy: 11, r: 7 } }, path('m20 20-3.5-3.5', { 'stroke-linecap': 'round' })),
  // A faint ring with a bright quarter; the caller turns it.
  spinner: {
    outline: false,
    shapes: [
      { tag: 'circle', attrs: { cx: 12, cy: 12, r: 10, stroke: 'currentColor', 'stroke-width': 4, class: 'opacity-25' } },
      path('M4 12a8 8 0 0 1 8-8', { stroke: 'currentColor', 'stroke-width': 4, 'stroke-linecap': 'round', class: 'opacity-75' }),
    ],
  },
  sun: outline(
    round(
      'M12 3v1m0 16v1m9-9h-1M4 12H3m15.364 6.364l-.707-.707M6.343 6.343l-.707-.707m12.728 0l-.707.707M6.343 17.657l-.707.707M16 12a4 4 0 11-8 0 4 4 0 018 0z',
    ),
  ),
  tag: outline(
    round('M7 7h.01M3 11.5V4a1 1 0 0 1 1-1h7.5a1 1 0 0 1 .7.3l8.5 8.5a1 1 0 0 1 0 1.4l-7.5 7.5a1 1 0 0 1-1.4 0L3.3 12.2a1 1 0 0 1-.3-.7z'),
  ),
  'tag-rounded': outline(
    round('M7 7h.01M7 3h5c.512 0 1.024.195 1.414.586l7 7a2 2 0 010 2.828l-7 7a2 2 0 01-2.828 0l-7-7A1.994 1.994 0 013 12V7a4 4 0 014-4z'),
  ),
} satisfies Record<string, Drawing>;

export type IconName = keyof typeof DRAWINGS;
