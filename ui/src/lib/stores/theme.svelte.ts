// Light and dark theme: the class `dark` on the root element, remembered in
// local storage so that the system preference decides only on the first start.
export type Theme = 'light' | 'dark';

const KEY = 'verdalis-theme';

class ThemeState {
  theme = $state<Theme>('light');
}

export const themeState = new ThemeState();

export function initialTheme(): Theme {
  const stored = localStorage.getItem(KEY);
  if (stored === 'light' || stored === 'dark') return stored;
  return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
  localStorage.setItem(KEY, theme);
  themeState.theme = theme;
}

export function toggleTheme(): void {
  applyTheme(themeState.theme === 'light' ? 'dark' : 'light');
}
