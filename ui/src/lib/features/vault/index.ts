// The vault wizard as the first screen composes it: its state and sequences,
// and its three steps.
export { VaultWizardState } from './wizardState.svelte';
export { default as WelcomeStep } from './WelcomeStep.svelte';
export { default as NameStep } from './NameStep.svelte';
export { default as LocationStep } from './LocationStep.svelte';
