// The interface's icons, one component each: `import { IconClose } from '$lib/ui/icons'`.
export { default as IconArrowUp } from './IconArrowUp.svelte';
export { default as IconChevronDown } from './IconChevronDown.svelte';
export { default as IconChevronLeft } from './IconChevronLeft.svelte';
export { default as IconChevronRight } from './IconChevronRight.svelte';
export { default as IconClose } from './IconClose.svelte';
export { default as IconFolder } from './IconFolder.svelte';
export { default as IconImage } from './IconImage.svelte';
export { default as IconMoon } from './IconMoon.svelte';
export { default as IconPencil } from './IconPencil.svelte';
export { default as IconPencilSquare } from './IconPencilSquare.svelte';
export { default as IconPlus } from './IconPlus.svelte';
export { default as IconRefresh } from './IconRefresh.svelte';
export { default as IconSearch } from './IconSearch.svelte';
export { default as IconSpinner } from './IconSpinner.svelte';
export { default as IconSun } from './IconSun.svelte';
export { default as IconTag } from './IconTag.svelte';
export { default as IconTagRounded } from './IconTagRounded.svelte';
export type { IconProps } from './types';
