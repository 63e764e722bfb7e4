export * from './commands';
export * from './shell';
export type * from './types';
export { invoke } from './invoke';
