// The import checker's resolver settings: SvelteKit's $lib alias, as
// svelte.config.js and .svelte-kit/tsconfig.json give it to the compiler.
const path = require('node:path');

module.exports = {
  resolve: {
    alias: { $lib: path.join(__dirname, 'src', 'lib') },
    extensions: ['.ts', '.js', '.svelte', '.json'],
    conditionNames: ['svelte', 'import', 'default'],
    mainFields: ['svelte', 'module', 'main'],
  },
};
