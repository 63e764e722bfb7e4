export * from './commands';
export * from './refusals';
export * from './shell';
export type * from './types';
export { NOTE_KEYS } from './types';
