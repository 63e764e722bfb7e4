import { beforeEach, describe, expect, it } from 'vitest';
import { applyTheme, initialTheme, themeState, toggleTheme } from './theme.svelte';

let stored: Record<string, string>;
let prefersDark: boolean;
let classes: Set<string>;

beforeEach(() => {
  stored = {};
  prefersDark = false;
  classes = new Set();
  Object.assign(globalThis, {
    localStorage: { getItem: (k: string) => stored[k] ?? null, setItem: (k: string, v: string) => (stored[k] = v) },
    window: { matchMedia: (q: string) => ({ matches: q === '(prefers-color-scheme: dark)' && prefersDark }) },
    document: { documentElement: { classList: { toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c)) } } },
  });
});

describe('theme', () => {
  it.each([
    [undefined, true, 'dark'],
    [undefined, false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['blue', true, 'dark'],
    ['Dark', false, 'light'],
  ])('stored %s with the system dark=%s starts %s', (value, dark, want) => {
    if (value !== undefined) stored['verdalis-theme'] = value;
    prefersDark = dark;
    expect(initialTheme()).toBe(want);
  });

  it('applies, stores and toggles', () => {
    applyTheme('dark');
    expect(classes.has('dark')).toBe(true);
    expect(stored['verdalis-theme']).toBe('dark');
    toggleTheme();
    expect(themeState.theme).toBe('light');
    expect(classes.has('dark')).toBe(false);
    expect(stored['verdalis-theme']).toBe('light');
  });
});
