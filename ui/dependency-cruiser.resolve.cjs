// The import checker's resolver settings: SvelteKit's $lib and $test aliases, as
// svelte.config.js and .svelte-kit/tsconfig.json give it to the compiler.
const path = require('node:path');

module.exports = {
  resolve: {
    alias: { $lib: path.join(__dirname, 'src', 'lib'), $test: path.join(__dirname, 'test-support') },
    extensions: ['.ts', '.js', '.svelte', '.json'],
    conditionNames: ['svelte', 'import', 'default'],
    mainFields: ['svelte', 'module', 'main'],
  },
};
