import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The CMake build passes its own folders, so that several build folders can
// share this source tree: VD_UI_OUT receives the built files, VD_UI_ASSETS
// holds the generated static files (map, flags, page icon).
const out = process.env.VD_UI_OUT ?? 'build';
const assets = process.env.VD_UI_ASSETS ?? 'static';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // Single-page mode: nothing is rendered ahead of time; every path that is
    // not a file is answered with index.html, which starts the router.
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
    files: { assets },
    // The tests' own helpers live outside src, apart from the product; the
    // type check reads them with the tests (their fixtures stay unchecked).
    alias: { $test: 'test-support' },
    typescript: {
      config: (config) => ({ ...config, include: [...config.include, '../test-support/*.ts'] }),
    },
    // The window shows nothing but the embedded files.
    version: { pollInterval: 0 },
    // The page's own files only: scripts from the app (the start-up script by
    // its hash), images from the app and data: URLs (stored note images), no
    // request to anywhere else, no plug-ins, frames or remote fonts. Styles
    // may be inline: Svelte and the start page set style attributes, and a
    // style reaches nothing outside the app while the rest holds.
    csp: {
      mode: 'hash',
      directives: {
        'default-src': ['self'],
        'script-src': ['self'],
        'style-src': ['self', 'unsafe-inline'],
        'img-src': ['self', 'data:'],
        'font-src': ['self'],
        'connect-src': ['self'],
        'media-src': ['none'],
        'object-src': ['none'],
        'frame-src': ['none'],
        'worker-src': ['none'],
        'base-uri': ['none'],
        'form-action': ['none'],
      },
    },
  },
};
