// Which folder of the interface may import which; `npm run check` runs it.
// From the bottom: the bridge (lib/api), then the shared helpers, data,
// stores and generic pieces, then one folder per feature, then the routes.
// A feature uses another only through that feature's index.ts. The test
// helpers (test-support/) and the test tools serve tests only. The rules' own
// test, test-support/import-rules/check.mjs, holds one forbidden import for
// each rule and fails when a rule lets its import through.
const path = require('node:path');

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      severity: 'error',
      comment: 'Imports run one way; a cycle hides which side is below.',
      from: {},
      to: { circular: true },
    },
    {
      name: 'api-is-the-bottom',
      severity: 'error',
      comment: 'The bridge knows nothing of the interface above it.',
      from: { path: '^src/lib/api/' },
      to: { path: '^src/(lib/(?!api/)|routes/)' },
    },
    {
      name: 'shared-stays-below-features',
      severity: 'error',
      comment: 'Shared helpers, data, stores and generic pieces never reach up into a feature or a route.',
      from: { path: '^src/lib/(shared|data|stores|ui)/' },
      to: { path: '^src/(lib/features|routes)/' },
    },
    {
      name: 'helpers-below-stores-and-pieces',
      severity: 'error',
      comment: 'Helpers and data know no store and no component.',
      from: { path: '^src/lib/(shared|data)/' },
      to: { path: '^src/lib/(stores|ui)/' },
    },
    {
      name: 'stores-below-pieces',
      severity: 'error',
      comment: 'A store never imports a component.',
      from: { path: '^src/lib/stores/' },
      to: { path: '^src/lib/ui/' },
    },
    {
      name: 'features-meet-through-their-index',
      severity: 'error',
      comment: "A feature imports another feature's index.ts, never its insides.",
      from: { path: '^src/lib/features/([^/]+)/' },
      to: {
        path: '^src/lib/features/[^/]+/',
        pathNot: ['^src/lib/features/$1/', '^src/lib/features/[^/]+/index[.]ts$'],
      },
    },
    {
      name: 'lib-never-imports-routes',
      severity: 'error',
      from: { path: '^src/lib/' },
      to: { path: '^src/routes/' },
    },
    {
      name: 'only-the-api-calls-the-bridge',
      severity: 'error',
      comment: 'Everything above the bridge goes through its command functions, never invoke itself.',
      from: { pathNot: '^src/lib/api/' },
      to: { path: '^src/lib/api/invoke[.]ts$' },
    },
    {
      name: 'product-never-imports-test-support',
      severity: 'error',
      comment: "The fake bridge and the contract support are the tests' own.",
      from: { path: '^src/', pathNot: '[.](test|bench)[.]ts$' },
      to: { path: '^test-support/' },
    },
    {
      name: 'product-never-imports-test-tools',
      severity: 'error',
      comment: 'The test runner and the TypeScript compiler are no part of the page.',
      from: { path: '^src/', pathNot: '[.](test|bench)[.]ts$' },
      to: { path: '(^|/)node_modules/(vitest|@vitest/[^/]+|typescript)/' },
    },
    {
      name: 'not-to-unresolvable',
      severity: 'error',
      comment: 'An import of our own that the checker cannot follow would escape every rule above.',
      from: {},
      to: { couldNotResolve: true, path: '^([.]|[$](lib|test)(/|$))' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '(^|/)[.]svelte-kit/' },
    tsPreCompilationDeps: true,
    // From this folder, wherever the checker runs (its test runs elsewhere).
    tsConfig: { fileName: path.join(__dirname, 'tsconfig.json') },
    // SvelteKit's aliases, in the resolver form the checker reads.
    webpackConfig: { fileName: path.join(__dirname, 'dependency-cruiser.resolve.cjs') },
    enhancedResolveOptions: {
      extensions: ['.ts', '.js', '.svelte', '.json'],
      conditionNames: ['svelte', 'import', 'default'],
      mainFields: ['svelte', 'module', 'main'],
    },
  },
};
