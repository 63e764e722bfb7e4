// The world map's shading and its sources: which shape is a country of the
// table and what class it gets from the statistics, the map file, and the
// signal that the map is on screen.
import { codeToSlug, isTableCode } from '$lib/data/countries';
import { activityLevel, isRecent, loadMapStats, vault, type MapStat } from '$lib/stores/vault.svelte';

// The class a shape gets from its statistics when the map is drawn.
export function shapeClasses(stat: MapStat | undefined, kind: 'path' | 'circle', now: number = Date.now()): string[] {
  const prefix = kind === 'path' ? 'activity-' : 'microstate-';
  if (!stat || !(stat.noteCount > 0)) return [`${prefix}none`];
  const classes = [prefix + activityLevel(stat.noteCount)];
  if (kind === 'path' && isRecent(stat.lastUpdated, now)) classes.push('fresh');
  return classes;
}

// The country a shape stands for, by the code written on it; none for a
// shape outside the table. A circle's code may also be in lower case.
export function shapeSlug(code: string, kind: 'path' | 'circle'): string | undefined {
  if (kind === 'path') return isTableCode(code) ? codeToSlug(code) : undefined;
  return code && isTableCode(code) ? (codeToSlug(code) ?? codeToSlug(code.toLowerCase())) : undefined;
}

export type Interact = (el: Element, code: string, slug: string) => void;

// Shades the countries' shapes and then the microstates' circles from `stats`,
// once, and hands each country's element to `interact`. A shape outside the
// table stays pale and inert; a circle outside it is left as it is. Without
// the countries group nothing is shaded, the circles included.
export function shadeMap(svg: ParentNode, stats: ReadonlyMap<string, MapStat>, interact: Interact): void {
  const countries = svg.querySelector('#ne_110m_admin_0_countries');
  if (!countries) {
    console.log('Countries group not found');
    return;
  }
  const paths = Array.from(countries.querySelectorAll('path[id]')).filter((p) => p.id !== '');
  console.log('Processing', paths.length, 'paths');
  let enhanced = 0;
  for (const path of paths) {
    // Two shapes come wrapped in links of their own; the map opens countries itself.
    const parent = path.parentElement;
    if (parent && parent.tagName.toLowerCase() === 'a') parent.replaceWith(path);
    const code = path.id;
    const slug = shapeSlug(code, 'path');
    if (!slug) {
      path.classList.add('activity-none');
      continue;
    }
    path.classList.add(...shapeClasses(stats.get(slug), 'path'));
    interact(path, code, slug);
    enhanced++;
  }
  console.log(`Enhanced ${enhanced} countries (paths)`);

  const microstates = svg.querySelector('#microstates');
  if (!microstates) {
    console.log('No microstates group found');
    return;
  }
  const circles = Array.from(microstates.querySelectorAll('circle[data-code]'));
  console.log('Processing', circles.length, 'microstates');
  enhanced = 0;
  for (const circle of circles) {
    const code = circle.getAttribute('data-code') ?? '';
    const slug = shapeSlug(code, 'circle');
    if (!slug) continue;
    circle.classList.add(...shapeClasses(stats.get(slug), 'circle'));
    interact(circle, code, slug);
    enhanced++;
  }
  console.log(`Enhanced ${enhanced} microstates`);
}

// The map file's text, once the statistics of an open vault are in: both are
// asked for at once, and a failure of either fails the map.
export async function loadMapSources(): Promise<string> {
  let stats: Promise<void> = Promise.resolve();
  if (vault.vaultOpened) {
    console.log('Loading map stats from vault...');
    stats = loadMapStats();
  }
  console.log('Loading SVG...');
  const text = fetchWorldSvg();
  // A failed SVG request must not go unhandled while the statistics fail first.
  text.catch(() => {});
  await stats;
  return await text;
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
