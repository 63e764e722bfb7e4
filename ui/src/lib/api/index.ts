export * from './commands';
export * from './shell';
export type * from './types';
