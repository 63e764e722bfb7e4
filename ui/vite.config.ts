/// <reference types="vitest/config" />
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';
import { configDefaults } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  build: {
    // The files are packed into the program; a size warning says nothing there.
    chunkSizeWarningLimit: 2000,
    reportCompressedSize: false,
  },
  test: {
    // The import rules' fixture holds a test file that is only ever read.
    exclude: [...configDefaults.exclude, 'test-support/import-rules/fixture/**'],
  },
});
