// The interface's icons: `import { IconClose } from '$lib/ui/icons'`. Each is
// the one Icon component with its drawing named; its props reach Icon as
// getters, as the compiler hands them on, so a changing class still applies.
import type { Component } from 'svelte';
import Icon from './Icon.svelte';
import type { IconName } from './drawings';
import type { IconProps } from './types';

function named<Extra = object>(name: IconName): Component<IconProps & Extra> {
  return (internals, props) =>
    Icon(internals, {
      name,
      get class() {
        return props.class;
      },
      get strokeWidth() {
        return (props as { strokeWidth?: number }).strokeWidth;
      },
    });
}

export const IconArrowUp = named('arrow-up');
export const IconChevronDown = named('chevron-down');
export const IconChevronLeft = named('chevron-left');
export const IconChevronRight = named('chevron-right');
export const IconClose = named('close');
export const IconFolder = named('folder');
export const IconImage = named('image');
export const IconMoon = named('moon');
export const IconPencil = named('pencil');
export const IconPencilSquare = named('pencil-square');
export const IconPlus = named('plus');
export const IconRefresh = named('refresh');
// Drawn thinner where it stands large.
export const IconSearch = named<{ strokeWidth?: number }>('search');
export const IconSpinner = named('spinner');
export const IconSun = named('sun');
export const IconTag = named('tag');
export const IconTagRounded = named('tag-rounded');
export type { IconProps } from './types';
