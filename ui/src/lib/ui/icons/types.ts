import type { ClassValue } from 'svelte/elements';

// Size, colour and placement differ from one use to the next, so the caller
// gives them; everything else about an icon is fixed.
export type IconProps = { class: ClassValue };
